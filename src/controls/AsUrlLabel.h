// SPDX-License-Identifier: GPL-3.0-or-later
// TAsUrlLabel: a link label. It shows its caption, switches to its hover
// caption, font and colour while the pointer is over it, and opens its
// address with the desktop's default handler when clicked.
#pragma once

#include <QFont>
#include <QLabel>
#include <functional>
#include <string>

namespace lumivance {

class TAsUrlLabel : public QLabel {
    Q_OBJECT
public:
    explicit TAsUrlLabel(QWidget* parent = nullptr);

    void SetCaption(const QString& caption);
    void SetHoverCaption(const QString& caption) { hoverCaption_ = caption; }
    void SetUrl(const std::string& url) { url_ = url; }
    const std::string& Url() const { return url_; }
    void SetNormalLook(const QFont& font, const QColor& color);
    void SetHoverLook(const QFont& font, const QColor& color);

    // How the address is opened (the desktop services' open-URL).
    std::function<void(const std::string&)> OpenUrl;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void applyLook();

    QString caption_;
    QString hoverCaption_;
    std::string url_;
    QFont normalFont_, hoverFont_;
    QColor normalColor_, hoverColor_;
    bool hovered_ = false;
};

}  // namespace lumivance
