// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/HelpViewer.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QListWidget>
#include <QSplitter>
#include <QTextBrowser>

namespace lumivance {

namespace {
// The numbered topics, in the order of the index.
struct Topic {
    int context;
    const char* page;
    const char* title;
};
constexpr Topic kTopics[] = {
    {0, "index.html", "Sommaire"},
    {1, "ouvrir.html", "Ouvrir une image"},
    {2, "reglages.html", "Régler luminosité, contraste et saturation"},
    {3, "convertir.html", "Convertir"},
    {4, "exporter.html", "Exporter"},
    {5, "presse-papiers.html", "Effacer, couper, copier, coller"},
    {6, "imprimer.html", "Imprimer"},
    {7, "informations.html", "La fenêtre Informations"},
    {8, "agrandir.html", "La fenêtre Agrandir"},
    {9, "icones.html", "La fenêtre Icône"},
    {10, "apropos.html", "La fenêtre À propos"},
    {11, "ligne-de-commande.html", "lumivance-convert en ligne de commande"},
};
constexpr const char* kHelpRoot = "qrc:/help/";
}  // namespace

THelpViewer::THelpViewer(QWidget* parent)
    : QWidget(parent, Qt::Window), index_(new QListWidget), browser_(new QTextBrowser) {
    setWindowTitle(QString::fromUtf8("Aide de Lumivance"));
    setObjectName("HelpViewer");
    resize(820, 600);
    auto* splitter = new QSplitter;
    splitter->addWidget(index_);
    splitter->addWidget(browser_);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({220, 600});
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter);
    browser_->setOpenExternalLinks(true);
    browser_->setSearchPaths({":/help"});
    for (const Topic& t : kTopics) {
        auto* item = new QListWidgetItem(QString::fromUtf8(t.title), index_);
        item->setData(Qt::UserRole, QString::fromUtf8(t.page));
    }
    connect(index_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (item != nullptr) showPage(item->data(Qt::UserRole).toString());
    });
}

bool THelpViewer::KnowsHelpFile(const QString& helpFile) {
    return QFileInfo(helpFile).completeBaseName().compare("Lumivance", Qt::CaseInsensitive) == 0;
}

QString THelpViewer::TopicPage(int context) {
    for (const Topic& t : kTopics)
        if (t.context == context) return QString::fromUtf8(t.page);
    return {};
}

void THelpViewer::showPage(const QString& page) { browser_->setSource(QUrl(QString(kHelpRoot) + page)); }

QString THelpViewer::CurrentPage() const { return browser_->source().fileName(); }

void THelpViewer::ShowIndex() {
    index_->setCurrentRow(0);
    showPage(TopicPage(0));
    show();
    raise();
    activateWindow();
}

bool THelpViewer::ShowTopic(int context) {
    const QString page = TopicPage(context);
    if (page.isEmpty()) return false;
    for (int i = 0; i < index_->count(); ++i)
        if (index_->item(i)->data(Qt::UserRole).toString() == page) index_->setCurrentRow(i);
    showPage(page);
    show();
    raise();
    activateWindow();
    return true;
}

}  // namespace lumivance
