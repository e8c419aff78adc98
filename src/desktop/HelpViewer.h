// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own help viewer: a window with the index of the help pages
// on the left and the page on the right. The pages are French HTML shipped
// inside the program; a help file name picks the help set by its base name.
// The index follows the page shown, whichever way it was reached; Alt+Left
// and Alt+Right (or the two buttons) go back and forward; Escape closes.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

class QListWidget;
class QTextBrowser;
class QToolButton;
class QUrl;

namespace lumivance {

class THelpViewer : public QWidget {
    Q_OBJECT
public:
    explicit THelpViewer(QWidget* parent = nullptr);

    // Whether a help file name ("Lumivance.chm", with or without folder)
    // names the shipped help.
    static bool KnowsHelpFile(const QString& helpFile);
    // The page of a numbered topic; topic 0 is the index page.
    static QString TopicPage(int context);

    void ShowIndex();
    // False when the topic has no page (the viewer then says so).
    bool ShowTopic(int context);
    QString CurrentPage() const;
    // The title highlighted in the index.
    QString CurrentTitle() const;

    void Back();
    void Forward();
    bool CanGoBack() const;
    bool CanGoForward() const;

    // Web and mail links of the pages leave through this (the desktop services).
    std::function<void(const std::string& url)> OpenExternalUrl;

    QListWidget* Index() const { return index_; }
    QTextBrowser* Browser() const { return browser_; }

private:
    void showPage(const QString& page);
    void followLink(const QUrl& url);
    void pageShown();

    QListWidget* index_;
    QTextBrowser* browser_;
    QToolButton* back_;
    QToolButton* forward_;
};

}  // namespace lumivance
