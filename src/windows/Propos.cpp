// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/Propos.h"

#include <QLabel>
#include <QVBoxLayout>

namespace lumivance {

TProposForm::TProposForm(TDesktopServices& services, QWidget* parent)
    : TSideWindow(services, QString::fromUtf8("À propos de Lumivance"), QSize(360, 160), parent) {
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(QString::fromUtf8("<b>LUMIVANCE 1.2</b><br>Convertisseur d'images"), this);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
}

}  // namespace lumivance
