// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/PictureControl.h"

#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>

namespace lumivance {

// Renders a picture once and shows it as a clickable widget. The constructor passes the size of
// its bounds to RenderPicture and keeps the pixmap, which paintEvent copies unscaled to the top
// left corner. Press and release share pressed_ to recognise a left click.
QPixmap RenderPicture(const QString& resource, const QSize& size) {
    if (resource.endsWith(".svg", Qt::CaseInsensitive)) {
        QSvgRenderer renderer(resource);
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised pixels, so they are cleared before the SVG is drawn
        // over them.
        image.fill(Qt::transparent);
        QPainter p(&image);
        renderer.render(&p);
        p.end();
        return QPixmap::fromImage(image);
    }
    return QPixmap(resource);
}

TPictureControl::TPictureControl(const QString& resource, const QRect& bounds, QWidget* parent)
    : QWidget(parent), picture_(RenderPicture(resource, bounds.size())) {
    setGeometry(bounds);
    setAttribute(Qt::WA_Hover, true);
}

void TPictureControl::SetHint(const QString& hint, bool showHint) {
    hint_ = hint;
    setToolTip(showHint ? hint : QString());
}

void TPictureControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, picture_);
}

// QWidget's default double click handler calls this too, so a double click emits clicked twice.
void TPictureControl::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) pressed_ = true;
    event->accept();
}

void TPictureControl::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = event->button() == Qt::LeftButton && pressed_ && rect().contains(event->position().toPoint());
    if (event->button() == Qt::LeftButton) pressed_ = false;
    event->accept();
    if (click) emit clicked();
}

}  // namespace lumivance
