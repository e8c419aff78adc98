// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/TextFader.h"

#include <QPainter>
#include <algorithm>

namespace lumivance {

namespace {
// Cycles through text lines on a timer and cross-fades each one into the next. Tick moves index_,
// progress_ and the two texts forward, then its repaint runs paintEvent and so Frame. During a
// fade, Frame draws each text on its own copy of one Background, and MixFadeImages blends the
// copies by progress_. At 100 no fade is running and the next tick picks a line.
constexpr int kStartDelay = 5;  // milliseconds from loading to the first line
}

QImage MixFadeImages(const QImage& current, const QImage& previous, int progress) {
    QImage out(current.size(), QImage::Format_RGB32);
    // One 32-bit format lets both scan lines be read as QRgb; previous must be at least as large
    // as current.
    const QImage a = current.convertToFormat(QImage::Format_RGB32);
    const QImage b = previous.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        const QRgb* ca = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const QRgb* cb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        QRgb* o = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            o[x] = qRgb(MixFadeChannel(qRed(ca[x]), qRed(cb[x]), progress),
                        MixFadeChannel(qGreen(ca[x]), qGreen(cb[x]), progress),
                        MixFadeChannel(qBlue(ca[x]), qBlue(cb[x]), progress));
    }
    return out;
}

TTextFader::TTextFader(QWidget* parent) : QWidget(parent) {
    connect(&timer_, &QTimer::timeout, this, &TTextFader::Tick);
}

void TTextFader::SetActive(bool active) {
    if (!active) {
        timer_.stop();
        return;
    }
    // Makes the first tick pick a line; index_ is kept, so a restart goes on after the last line
    // shown.
    progress_ = 100;
    timer_.start(kStartDelay);
}

void TTextFader::Tick() {
    if (lines_.isEmpty()) return;
    if (progress_ >= 100) {
        if (index_ >= lines_.size() - 1) {
            // Counted after the last line's hold: with 3 lines and RepeatCount 2, the tick after
            // the sixth line stops the timer and that line stays visible.
            ++cycles_;
            if (RepeatCount > 0 && cycles_ >= RepeatCount) {
                timer_.stop();
                return;
            }
            index_ = 0;
        } else {
            ++index_;
        }
        previous_ = current_;
        current_ = lines_.at(index_);
        progress_ = 0;
        timer_.setInterval(FadeDelay);
    }
    // The tick that picks a line also takes the first step, so a FadeStep of 4 reaches 100 in 25
    // ticks.
    progress_ = std::min(progress_ + FadeStep, 100);
    repaint();
    if (progress_ >= 100) timer_.setInterval(LineDelay);
}

QImage TTextFader::Background() const {
    QImage image(size(), QImage::Format_RGB32);
    image.fill(Color);
    QWidget* parent = parentWidget();
    if (!Transparent || parent == nullptr) return image;
    QPainter painter(&image);
    // The window's own background and painting under the control...
    parent->render(&painter, QPoint(0, 0), QRegion(geometry()), QWidget::DrawWindowBackground);
    // ...then every visible element behind the control that overlaps it.
    for (QObject* child : parent->children()) {
        // Stopping here also keeps the control from rendering itself, which would call Background
        // again without end.
        if (child == this) break;  // later siblings lie in front
        auto* w = qobject_cast<QWidget*>(child);
        if (w == nullptr || w->isWindow() || !w->isVisible()) continue;
        const QRect overlap = w->geometry() & geometry();
        if (overlap.isEmpty()) continue;
        // The target is relative to this control, the region to the sibling: with the control at
        // (100,40) and a larger sibling at (50,20), the sibling's pixels from (50,20) land at
        // (0,0).
        w->render(&painter, overlap.topLeft() - pos(), QRegion(overlap.translated(-w->pos())),
                  QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    return image;
}

void TTextFader::drawText(QImage& image, const QString& text) const {
    QPainter painter(&image);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    // Wrapped at the control's width, centred; "&" shows as itself.
    const int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
    const QRect measured = painter.boundingRect(QRect(0, 0, width(), height()), flags, text);
    const int top = (height() - measured.height()) / 2;
    painter.drawText(QRect(0, top, width(), measured.height()), flags, text);
}

QImage TTextFader::Frame() const {
    const QImage background = Background();
    QImage current = background;
    drawText(current, current_);
    if (progress_ >= 100) return current;
    QImage previous = background;
    drawText(previous, previous_);
    return MixFadeImages(current, previous, progress_);
}

void TTextFader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(0, 0, Frame());
}

}  // namespace lumivance
