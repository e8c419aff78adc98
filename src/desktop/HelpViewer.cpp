// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/HelpViewer.h"

#include <QFileInfo>
#include <algorithm>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QListWidget>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStyle>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumivance {

namespace {
// The numbered topics, in the order of the index page (the numbers stay
// as they were given, new topics taking the next ones).
struct Topic {
    // Must stay unique: TopicPage returns the first row that matches.
    int context;
    // A bare file name without folder, since showPage appends it to kHelpRoot and pageShown
    // compares it with the file name of the page shown.
    const char* page;
    const char* title;
};
constexpr Topic kTopics[] = {
    {0, "index.html", "Sommaire"},
    {1, "ouvrir.html", "Ouvrir une image"},
    {2, "reglages.html", "Régler luminosité, contraste et saturation"},
    {12, "comparer.html", "Comparer avant et après"},
    {3, "convertir.html", "Convertir"},
    {4, "exporter.html", "Exporter et tailles prévues"},
    {13, "exporter-sous.html", "Exporter sous…"},
    {14, "copier-commande.html", "Copier la commande"},
    {5, "presse-papiers.html", "Effacer, couper, copier, coller"},
    {6, "imprimer.html", "Imprimer"},
    {15, "clavier.html", "Raccourcis clavier"},
    {7, "informations.html", "La fenêtre Informations"},
    {8, "agrandir.html", "La fenêtre Agrandir"},
    {9, "icones.html", "La fenêtre Icône"},
    {10, "apropos.html", "La fenêtre À propos"},
    {16, "lots.html", "La fenêtre Conversion par lots"},
    {17, "gestionnaires.html", "Depuis le gestionnaire de fichiers"},
    {11, "ligne-de-commande.html", "lumivance-convert en ligne de commande"},
    {18, "lots-ligne-de-commande.html", "lumivance-convert par lots"},
    {19, "taille-et-noms.html", "Taille, noms et préréglages"},
};
// The trailing slash matters: page names are appended to it directly.
constexpr const char* kHelpRoot = "qrc:/help/";
}  // namespace

THelpViewer::THelpViewer(QWidget* parent)
    : QWidget(parent, Qt::Window),
      index_(new QListWidget),
      browser_(new QTextBrowser),
      back_(new QToolButton),
      forward_(new QToolButton) {
    setWindowTitle(QString::fromUtf8("Aide de Lumivance"));
    setObjectName("HelpViewer");
    index_->setObjectName("HelpIndex");
    browser_->setObjectName("HelpPage");

    back_->setObjectName("HelpBack");
    back_->setText(QString::fromUtf8("Précédent"));
    back_->setToolTip(QString::fromUtf8("Page précédente (Alt+Gauche)"));
    back_->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    forward_->setObjectName("HelpForward");
    forward_->setText(QString::fromUtf8("Suivant"));
    forward_->setToolTip(QString::fromUtf8("Page suivante (Alt+Droite)"));
    forward_->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
    // Both start disabled because nothing has been shown yet; pageShown then sets them from the
    // browser's history.
    for (QToolButton* b : {back_, forward_}) {
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setEnabled(false);
    }
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(6, 4, 6, 0);
    buttons->addWidget(back_);
    buttons->addWidget(forward_);
    buttons->addStretch(1);

    for (const Topic& t : kTopics) {
        auto* item = new QListWidgetItem(QString::fromUtf8(t.title), index_);
        // The page name travels with the item, so clicks and highlighting work without going back
        // to kTopics.
        item->setData(Qt::UserRole, QString::fromUtf8(t.page));
    }
    // Every title shows whole: the list is as wide as its longest title and
    // never scrolls sideways.
    index_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    index_->setTextElideMode(Qt::ElideNone);
    // Measured only after the list is filled, as the column's hint comes from its items. The frame
    // counts on both sides, and room is kept for the vertical scroll bar.
    const int indexWidth = index_->sizeHintForColumn(0) + 2 * index_->frameWidth() +
                           index_->verticalScrollBar()->sizeHint().width() + 8;
    index_->setMinimumWidth(indexWidth);

    auto* splitter = new QSplitter;
    splitter->addWidget(index_);
    splitter->addWidget(browser_);
    splitter->setCollapsible(0, false);
    splitter->setStretchFactor(1, 1);
    // The page gets at least 600 pixels beside the index: an index of 200 gives a window of 820,
    // one of 300 gives 900.
    resize(std::max(820, indexWidth + 600), 600);
    splitter->setSizes({indexWidth, width() - indexWidth});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(buttons);
    layout->addWidget(splitter, 1);

    // With its own link opening off, the browser only reports clicks, and followLink decides
    // between a help page and an outside address.
    browser_->setOpenLinks(false);
    browser_->setSearchPaths({":/help"});
    connect(browser_, &QTextBrowser::anchorClicked, this, &THelpViewer::followLink);
    // Page and history changes come as separate signals, so pageShown may run more than once for
    // one page; repeating it changes nothing.
    connect(browser_, &QTextBrowser::sourceChanged, this, [this] { pageShown(); });
    connect(browser_, &QTextBrowser::historyChanged, this, [this] { pageShown(); });
    // A click shows its page even when its title is already highlighted.
    connect(index_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { showPage(item->data(Qt::UserRole).toString()); });
    // Covers moves by keyboard. A click on another title raises this signal as well as
    // itemClicked, and the second showPage then finds its page already set. The item is null when
    // the list has no current row.
    connect(index_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (item != nullptr) showPage(item->data(Qt::UserRole).toString());
    });
    connect(back_, &QToolButton::clicked, this, &THelpViewer::Back);
    connect(forward_, &QToolButton::clicked, this, &THelpViewer::Forward);
    auto shortcut = [this](const QKeySequence& keys, void (THelpViewer::*action)()) {
        auto* s = new QShortcut(keys, this);
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, action);
    };
    shortcut(QKeySequence(Qt::ALT | Qt::Key_Left), &THelpViewer::Back);
    shortcut(QKeySequence(Qt::ALT | Qt::Key_Right), &THelpViewer::Forward);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
}

// Links without a scheme or with qrc stay in the viewer, resolved against the current page: from
// qrc:/help/index.html, "icones.html" becomes qrc:/help/icones.html. Everything else goes to
// OpenExternalUrl.
void THelpViewer::followLink(const QUrl& url) {
    const QString scheme = url.scheme();
    if (scheme.isEmpty() || scheme == "qrc") {
        browser_->setSource(browser_->source().resolved(url));
        return;
    }
    // Calling an empty std::function would throw, so without a handler the link does nothing.
    if (OpenExternalUrl) OpenExternalUrl(url.toString().toStdString());
}

void THelpViewer::pageShown() {
    // Only the file name counts, so a link to an anchor inside a page still highlights that page's
    // title.
    const QString page = CurrentPage();
    // The highlight follows the page without showing it a second time.
    const QSignalBlocker blocker(index_);
    // A page that has no entry in the index leaves the highlight where it was.
    for (int i = 0; i < index_->count(); ++i)
        if (index_->item(i)->data(Qt::UserRole).toString() == page) index_->setCurrentRow(i);
    back_->setEnabled(browser_->isBackwardAvailable());
    forward_->setEnabled(browser_->isForwardAvailable());
}

void THelpViewer::Back() { browser_->backward(); }
void THelpViewer::Forward() { browser_->forward(); }
bool THelpViewer::CanGoBack() const { return browser_->isBackwardAvailable(); }
bool THelpViewer::CanGoForward() const { return browser_->isForwardAvailable(); }

// Empty as long as no row of the index is current.
QString THelpViewer::CurrentTitle() const {
    const QListWidgetItem* item = index_->currentItem();
    return item != nullptr ? item->text() : QString();
}

// Only the last suffix is dropped and case is ignored: "lumivance.CHM" matches, "Lumivance.fr.chm"
// does not.
bool THelpViewer::KnowsHelpFile(const QString& helpFile) {
    return QFileInfo(helpFile).completeBaseName().compare("Lumivance", Qt::CaseInsensitive) == 0;
}

// Searches by number, not by position: topic 12 is the fourth row. An unknown number gives an
// empty string, which ShowTopic relies on.
QString THelpViewer::TopicPage(int context) {
    for (const Topic& t : kTopics)
        if (t.context == context) return QString::fromUtf8(t.page);
    return {};
}

void THelpViewer::showPage(const QString& page) {
    const QUrl url(QString(kHelpRoot) + page);
    // Setting the source again would reload the page already shown; the test also ends the loop
    // between the index's signals and the browser's. A page open at an anchor has a different URL,
    // so choosing its title goes back to the page itself.
    if (browser_->source() != url) browser_->setSource(url);
}

QString THelpViewer::CurrentPage() const { return browser_->source().fileName(); }

void THelpViewer::ShowIndex() {
    showPage(TopicPage(0));
    show();
    // show() alone does not bring forward a window that is already open behind others.
    raise();
    activateWindow();
}

bool THelpViewer::ShowTopic(int context) {
    const QString page = TopicPage(context);
    // Checked before anything is touched, so an unknown topic neither opens the window nor changes
    // its page.
    if (page.isEmpty()) return false;
    showPage(page);
    show();
    raise();
    activateWindow();
    return true;
}

}  // namespace lumivance
