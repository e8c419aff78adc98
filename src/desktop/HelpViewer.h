// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own help viewer: a window with the index of the help pages
// on the left and the page on the right. The pages are French HTML shipped
// inside the program; a help file name picks the help set by its base name.
#pragma once

#include <QWidget>

class QListWidget;
class QTextBrowser;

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

private:
    void showPage(const QString& page);

    QListWidget* index_;
    QTextBrowser* browser_;
};

}  // namespace lumivance
