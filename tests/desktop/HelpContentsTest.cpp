// SPDX-License-Identifier: GPL-3.0-or-later
// The help tells the truth about what exists: every option the twin's
// --help lists and every window of the program has its place in the pages,
// every page is in the viewer's index, and every link leads to a page.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTextDocumentFragment>

#include "ScriptedServices.h"
#include "app/Lumivance.h"
#include "app/Programme.h"
#include "desktop/HelpViewer.h"
#include "windows/Icones.h"
#include "windows/Informations.h"
#include "windows/Lots.h"
#include "windows/Propos.h"
#include "windows/Zooms.h"

namespace lumivance {
namespace {

// Checks the help pages built into the program's resources against the program itself. ReadHelp
// loads the pages once per test, as source for the link checks and as plain text for the searches.
// The tests then compare them with the viewer's index, with the titles of the real windows and,
// when the build names the converter, with the options its --help prints.
struct HelpPages {
    QMap<QString, QString> html;  // page name → its source
    QString text;                 // every page as plain text
};

HelpPages ReadHelp() {
    HelpPages pages;
    for (const QString& name : QDir(":/help").entryList({"*.html"}, QDir::Files)) {
        QFile f(":/help/" + name);
        // A page that cannot be opened fails the test but does not stop the reading. It stays in
        // the map with an empty source.
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        const QString source = QString::fromUtf8(f.readAll());
        pages.html.insert(name, source);
        // Plain text has no tags and its entities are decoded, so a search meets the words as the
        // reader sees them. The line break keeps the end of one page from joining the start of the
        // next.
        pages.text += QTextDocumentFragment::fromHtml(source).toPlainText() + "\n";
    }
    return pages;
}

TEST(HelpContents, EveryPageIsIndexedAndEveryLinkLeadsToAPage) {
    const HelpPages pages = ReadHelp();
    // Without this floor an empty help resource would let the loops below pass with nothing to
    // check.
    ASSERT_GE(pages.html.size(), 10);
    QSet<QString> topics;
    // Context numbers may have gaps: an empty answer means no page and is skipped. The set merges
    // numbers that lead to the same page.
    for (int context = 0; context < 100; ++context)
        if (const QString page = THelpViewer::TopicPage(context); !page.isEmpty()) topics.insert(page);
    // The class shuts out a colon, so web addresses are not followed, and .html must come right
    // before the closing quote, so a link with an anchor is not matched. The re delimiter is
    // needed because the pattern itself contains )".
    const QRegularExpression link(R"re(href="([^"#:]+\.html)")re");
    for (auto it = pages.html.begin(); it != pages.html.end(); ++it) {
        EXPECT_TRUE(topics.contains(it.key())) << it.key().toStdString() << " is missing from the viewer's index";
        EXPECT_TRUE(it.key() == "index.html" || pages.html["index.html"].contains("href=\"" + it.key() + "\""))
            << it.key().toStdString() << " is not linked from the contents";
        for (const auto& m : link.globalMatch(it.value()))
            EXPECT_TRUE(pages.html.contains(m.captured(1)))
                << it.key().toStdString() << " links to " << m.captured(1).toStdString();
    }
    // The opposite direction: a page named by the viewer's index must exist in the resources.
    for (const QString& t : topics) EXPECT_TRUE(pages.html.contains(t)) << t.toStdString();
}

TEST(HelpContents, EveryWindowHasItsPlace) {
    // Declared before the windows, so it is destroyed after them.
    test::TScriptedServices services;
    auto windows = CreateWindows(services, "/opt/lumivance/bin");
    const HelpPages pages = ReadHelp();
    const QWidget* all[] = {windows->ProgramForm.get(), windows->InformationForm.get(), windows->ProposForm.get(),
                            windows->ViewForm.get(), windows->IconForm.get(), windows->LotsForm.get()};
    for (const QWidget* w : all) {
        ASSERT_NE(w, nullptr);
        // Titles can begin with a space, as " Icones" does. Trimmed, it is looked for as « Icones
        // ».
        const QString title = w->windowTitle().trimmed();
        EXPECT_TRUE(pages.text.contains(QString::fromUtf8("« ") + title + QString::fromUtf8(" »")))
            << "no page names the window « " << title.toStdString() << " »";
    }
}

#ifdef LUMIVANCE_CONVERT
TEST(HelpContents, EveryOptionOfTheTwinIsDescribed) {
    QProcess twin;
    twin.start(LUMIVANCE_CONVERT, {"--help"});
    // Returns false when the program cannot be started as well as when it runs past 10 seconds.
    ASSERT_TRUE(twin.waitForFinished(10000));
    ASSERT_EQ(twin.exitCode(), 0);
    const QString usage = QString::fromUtf8(twin.readAllStandardOutput());
    // The look-around on both sides takes an option whole and keeps a hyphen inside a word from
    // starting one. -0 is the one short option accepted.
    const QRegularExpression option(R"((?<![\w-])(--[a-z][a-z0-9-]*|-0)(?![\w-]))");
    QSet<QString> options;
    for (const auto& m : option.globalMatch(usage)) options.insert(m.captured(1));
    // Guards against a usage text the pattern no longer fits, which would leave too few options to
    // check.
    ASSERT_GE(options.size(), 30) << usage.toStdString();
    const HelpPages pages = ReadHelp();
    for (const QString& o : options) {
        // The same boundaries apply in the pages: a longer option that merely begins with this one
        // does not count as its description.
        const QRegularExpression inText("(?<![\\w-])" + QRegularExpression::escape(o) + "(?![\\w-])");
        EXPECT_TRUE(inText.match(pages.text).hasMatch()) << o.toStdString() << " is not in the help";
    }
}
#endif

}  // namespace
}  // namespace lumivance
