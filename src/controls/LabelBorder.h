// SPDX-License-Identifier: GPL-3.0-or-later
// TLabelBorder: a label drawn as a filled band with a one-pixel outline.
#pragma once

#include <QColor>
#include <QLabel>

namespace lumivance {

class TLabelBorder : public QLabel {
    Q_OBJECT
public:
    explicit TLabelBorder(QWidget* parent = nullptr) : QLabel(parent) {}

    QColor Color = Qt::white;        // the fill
    QColor BorderColor = Qt::black;  // the solid outline
    int BorderWidth = 1;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace lumivance
