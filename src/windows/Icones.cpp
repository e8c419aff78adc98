// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/Icones.h"

#include "controls/ImageHost.h"

namespace lumivance {

TIconForm::TIconForm(TDesktopServices& services, QWidget* parent)
    : TSideWindow(services, QString::fromUtf8("Icône"), QSize(400, 340), parent) {
    Image1.SetBounds(40, 10, 320, 320);
    image1Host_ = new TImageHost(Image1, this);
}

TIconForm::~TIconForm() { delete image1Host_; }

}  // namespace lumivance
