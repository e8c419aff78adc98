// SPDX-License-Identifier: GPL-3.0-or-later
// TImageHost: the widget that shows an image-control model of imaging/.
// It paints the model through a TQtCanvas and forwards mouse, enter/leave
// and click; it holds no picture logic. It draws over its parent without a
// background of its own.
#pragma once

#include <QWidget>

namespace lumivance {

class TGraphicControlModel;

class TImageHost : public QWidget {
    Q_OBJECT
public:
    // The model outlives the host; the host follows its bounds.
    explicit TImageHost(TGraphicControlModel& model, QWidget* parent = nullptr);
    ~TImageHost() override;

    TGraphicControlModel& Model() const { return model_; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    TGraphicControlModel& model_;
    bool pressed_ = false;
};

}  // namespace lumivance
