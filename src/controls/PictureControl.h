// SPDX-License-Identifier: GPL-3.0-or-later
// TPictureControl: a fixed picture on a window (a command button's icon,
// the footer's decorations). It draws its picture with a transparent
// background and, when it has a handler, acts on a single left click.
#pragma once

#include <QPixmap>
#include <QWidget>

namespace lumivance {

class TPictureControl : public QWidget {
    Q_OBJECT
public:
    // resource: an SVG or bitmap picture, drawn at the control's size.
    TPictureControl(const QString& resource, const QRect& bounds, QWidget* parent = nullptr);

    // The hint text is stored; a tooltip shows it only when ShowHint is on.
    void SetHint(const QString& hint, bool showHint);
    const QString& Hint() const { return hint_; }
    const QPixmap& Picture() const { return picture_; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPixmap picture_;
    QString hint_;
    bool pressed_ = false;
};

// Renders a picture resource at a size (SVG scaled, bitmaps as they are).
QPixmap RenderPicture(const QString& resource, const QSize& size);

}  // namespace lumivance
