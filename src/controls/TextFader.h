// SPDX-License-Identifier: GPL-3.0-or-later
// TTextFader: a line of text that cycles through its lines, cross-fading
// each new line in over the previous one, then holding it. With
// transparency on, its background is whatever lies behind it on the window.
#pragma once

#include <QImage>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <cstdint>

namespace lumivance {

// One channel of the cross-fade at progress percent: the new text's copy
// weighs progress, the old one the rest; each division truncates.
constexpr uint8_t MixFadeChannel(int current, int previous, int progress) {
    return static_cast<uint8_t>(current * progress / 100 + previous * (100 - progress) / 100);
}
// The same over two images of one size (32-bit RGB).
QImage MixFadeImages(const QImage& current, const QImage& previous, int progress);

class TTextFader : public QWidget {
    Q_OBJECT
public:
    explicit TTextFader(QWidget* parent = nullptr);

    void SetLines(const QStringList& lines) { lines_ = lines; }
    const QStringList& Lines() const { return lines_; }
    int LineDelay = 1250;  // milliseconds a line stays once faded in
    int FadeDelay = 30;    // milliseconds between fade steps
    int FadeStep = 4;      // percent per step
    int RepeatCount = 0;   // completed cycles before stopping; 0 cycles forever
    bool Transparent = true;
    QColor Color = Qt::black;  // the background without transparency

    // Starts the timer (5 milliseconds to the first line) or stops it.
    void SetActive(bool active);
    bool Active() const { return timer_.isActive(); }

    // One timer tick: the next line when the last fade is complete, then a
    // fade step and an immediate repaint.
    void Tick();

    int LineIndex() const { return index_; }
    int Progress() const { return progress_; }
    int Cycles() const { return cycles_; }
    const QString& CurrentText() const { return current_; }
    const QString& PreviousText() const { return previous_; }
    int Interval() const { return timer_.interval(); }

    // What the control shows now: the background with the texts mixed in.
    QImage Frame() const;
    // The window and the non-windowed elements behind the control.
    QImage Background() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void drawText(QImage& image, const QString& text) const;

    QStringList lines_;
    QTimer timer_;
    int index_ = -1;
    int progress_ = 100;
    int cycles_ = 0;
    QString previous_, current_;
};

}  // namespace lumivance
