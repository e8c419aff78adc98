// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/Lots.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>

#include "codecs/Export.h"
#include "codecs/FormatTable.h"
#include "desktop/DesktopServices.h"
#include "runtime/FileNames.h"

namespace lumivance {

namespace {

QLabel* label(QWidget* parent, const char* name, const QString& text, int left, int top, int width) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setGeometry(left, top, width, 16);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    l->setPalette(pal);
    return l;
}


QString statusText(const TBatchItem& item) {
    switch (item.status) {
        case TItemStatus::Pending: return QString::fromUtf8("en attente");
        case TItemStatus::Running: return QString::fromUtf8("en cours…");
        case TItemStatus::Ok: return QString::fromUtf8("convertie → ") + QString::fromStdString(ExtractFileName(item.output));
        case TItemStatus::Skipped: return QString::fromUtf8("ignorée, existe déjà");
        case TItemStatus::Failed: return QString::fromUtf8("échec : ") + QString::fromStdString(item.message);
    }
    return {};
}

// The second button stops a run while one goes on, and closes the window otherwise.
constexpr const char* kCancelCaption = "Annuler";
constexpr const char* kCloseCaption = "Fermer";

}  // namespace

TLotsForm::TLotsForm(TDesktopServices& services, QWidget* parent)
    : TSideWindow(services, QString::fromUtf8(" Conversion par lots"), QSize(560, 420), QColor(80, 40, 0), parent) {
    setModal(false);
    ListeIMAGES = new QListWidget(this);
    ListeIMAGES->setObjectName("ListeIMAGES");
    ListeIMAGES->setGeometry(8, 8, 544, 220);

    LabelLUMINOSITE = label(this, "LabelLUMINOSITE", {}, 8, 238, 170);
    LabelCONTRASTE = label(this, "LabelCONTRASTE", {}, 190, 238, 170);
    LabelSATURATION = label(this, "LabelSATURATION", {}, 372, 238, 170);

    label(this, "LabelFORMAT", QString::fromUtf8("Format de sortie :"), 8, 266, 130);
    ComboFORMAT = new QComboBox(this);
    ComboFORMAT->setObjectName("ComboFORMAT");
    // Every writable format of the format table, in its order.
    for (const TFormatRow* row : WritableFormats()) {
        ComboFORMAT->addItem(QString::fromUtf8(row->listLabel), int(row->id));
        if (row->id == TExportKind::PNG) ComboFORMAT->setCurrentIndex(ComboFORMAT->count() - 1);
    }
    ComboFORMAT->setGeometry(150, 262, 180, 24);

    label(this, "LabelDOSSIER", QString::fromUtf8("Dossier de sortie :"), 8, 298, 130);
    EditDOSSIER = new QLineEdit(this);
    EditDOSSIER->setObjectName("EditDOSSIER");
    EditDOSSIER->setPlaceholderText(QString::fromUtf8("à côté de chaque image"));
    EditDOSSIER->setGeometry(150, 294, 402, 24);

    label(this, "LabelEXISTANT", QString::fromUtf8("Fichier existant :"), 8, 330, 130);
    ComboEXISTANT = new QComboBox(this);
    ComboEXISTANT->setObjectName("ComboEXISTANT");
    ComboEXISTANT->addItem(QString::fromUtf8("Ignorer"));
    ComboEXISTANT->addItem(QString::fromUtf8("Renommer (nom-1, nom-2…)"));
    ComboEXISTANT->addItem(QString::fromUtf8("Remplacer"));
    ComboEXISTANT->setGeometry(150, 326, 220, 24);

    BarreAVANCEMENT = new QProgressBar(this);
    BarreAVANCEMENT->setObjectName("BarreAVANCEMENT");
    BarreAVANCEMENT->setGeometry(8, 360, 544, 20);
    BarreAVANCEMENT->setRange(0, 1);
    BarreAVANCEMENT->setValue(0);

    LabelETAT = label(this, "LabelETAT", {}, 8, 383, 356);
    // Two lines: the counts, and what was merged or refused beside them.
    LabelETAT->setGeometry(8, 383, 356, 34);
    LabelETAT->setWordWrap(true);
    LabelETAT->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ButtonCONVERTIR = new QPushButton(QString::fromUtf8("Convertir"), this);
    ButtonCONVERTIR->setObjectName("ButtonCONVERTIR");
    ButtonCONVERTIR->setGeometry(372, 388, 86, 26);
    ButtonANNULER = new QPushButton(QString::fromUtf8(kCloseCaption), this);
    ButtonANNULER->setObjectName("ButtonANNULER");
    ButtonANNULER->setGeometry(466, 388, 86, 26);
    connect(ButtonCONVERTIR, &QPushButton::clicked, this, [this] { Dispatch([this] { ButtonCONVERTIRClick(); }); });
    connect(ButtonANNULER, &QPushButton::clicked, this, [this] { Dispatch([this] { ButtonANNULERClick(); }); });
    SetSliders(0, 0, 0);
}

TLotsForm::~TLotsForm() {
    if (run_) run_->Cancel();
    if (worker_.joinable()) worker_.join();
}

void TLotsForm::SetSliders(int luminosity, int contrast, int saturation) {
    luminosity_ = luminosity;
    contrast_ = contrast;
    saturation_ = saturation;
    LabelLUMINOSITE->setText(QString::fromUtf8("Luminosité : ") + QString::number(luminosity));
    LabelCONTRASTE->setText(QString::fromUtf8("Contraste : ") + QString::number(contrast));
    LabelSATURATION->setText(QString::fromUtf8("Saturation : ") + QString::number(saturation));
}

void TLotsForm::SetInputs(const std::vector<std::string>& paths) {
    if (running_) return;
    std::vector<std::string> errors;
    size_t merged = 0;
    inputs_ = CollectInputs(paths, /*recursive=*/true, errors, {}, nullptr, &merged);
    // Names of one file on disk (hard links, or a file dropped twice) are
    // converted once; the window says how many were set aside and why.
    mergedNote_.clear();
    if (merged > 0)
        mergedNote_ = QString::fromUtf8(" ; ") + QString::number(merged) +
                      QString::fromUtf8(merged == 1 ? " nom réuni à un autre" : " noms réunis à d'autres") +
                      QString::fromUtf8(" (même fichier : lien physique ou doublon)");
    items_.clear();
    for (const auto& input : inputs_) {
        TBatchItem item;
        item.input = input;
        items_.push_back(item);
    }
    ListeIMAGES->clear();
    for (size_t i = 0; i < items_.size(); ++i) {
        ListeIMAGES->addItem(QString());
        showItem(i);
    }
    BarreAVANCEMENT->setRange(0, std::max<int>(1, static_cast<int>(items_.size())));
    BarreAVANCEMENT->setValue(0);
    const QString count = QString::number(items_.size()) + QString::fromUtf8(items_.size() == 1 ? " image" : " images");
    LabelETAT->setText(count + mergedNote_);
}

void TLotsForm::RefuseDrop(size_t count) {
    // A drop does not change a batch under way: it is refused, in words,
    // rather than taken and forgotten.
    services_.ShowError(std::string("Une conversion par lots est en cours : ") +
                        (count == 1 ? "l'élément déposé n'a pas été ajouté"
                                    : std::to_string(count) + " éléments déposés n'ont pas été ajoutés") +
                        ". Déposez-les de nouveau quand elle sera terminée.");
}

void TLotsForm::ShowBeside() {
    show();
    raise();
    activateWindow();
}

TBatchSettings TLotsForm::Settings() const {
    TBatchSettings s;
    // The main window's order: luminosity, contrast, saturation.
    s.effects = {{TEffectKind::Brightness, luminosity_},
                 {TEffectKind::Contrast, contrast_},
                 {TEffectKind::Saturation, saturation_}};
    s.kind = static_cast<TExportKind>(ComboFORMAT->currentData().toInt());
    s.outputDir = EditDOSSIER->text().trimmed().toStdString();
    const int policy = ComboEXISTANT->currentIndex();
    s.onExists = policy == 1 ? TExistingPolicy::Rename : policy == 2 ? TExistingPolicy::Overwrite : TExistingPolicy::Skip;
    s.recursive = true;
    return s;
}

void TLotsForm::showItem(size_t index) {
    if (index >= items_.size() || static_cast<int>(index) >= ListeIMAGES->count()) return;
    const TBatchItem& item = items_[index];
    ListeIMAGES->item(static_cast<int>(index))
        ->setText(QString::fromStdString(item.input.layout) + QString::fromUtf8("  —  ") + statusText(item));
}

void TLotsForm::setEditable(bool editable) {
    ComboFORMAT->setEnabled(editable);
    EditDOSSIER->setEnabled(editable);
    ComboEXISTANT->setEnabled(editable);
    ButtonCONVERTIR->setEnabled(editable);
    ButtonANNULER->setText(QString::fromUtf8(editable ? kCloseCaption : kCancelCaption));
}

void TLotsForm::ButtonCONVERTIRClick() {
    if (running_ || inputs_.empty()) return;
    if (worker_.joinable()) worker_.join();
    const TBatchSettings settings = Settings();
    items_ = PlanBatch(inputs_, settings);
    done_ = 0;
    for (size_t i = 0; i < items_.size(); ++i) {
        showItem(i);
        done_ += items_[i].status == TItemStatus::Failed;  // refused before the run
    }
    BarreAVANCEMENT->setValue(done_);
    run_ = std::make_unique<TBatchRun>(items_, settings);
    // The engine reports on its threads; the list is updated on this one.
    run_->OnItemStart = [this](const TBatchItem& item, size_t index) {
        QMetaObject::invokeMethod(this, [this, item, index] { itemDone(item, index); }, Qt::QueuedConnection);
    };
    run_->OnItemDone = run_->OnItemStart;
    running_ = true;
    setEditable(false);
    LabelETAT->setText(QString::fromUtf8("Conversion…"));
    TBatchRun* run = run_.get();
    worker_ = std::thread([this, run] {
        run->Run();
        QMetaObject::invokeMethod(this, [this] { finished(); }, Qt::QueuedConnection);
    });
}

void TLotsForm::itemDone(const TBatchItem& item, size_t index) {
    // After the end the run's own list has been shown; late reports are stale.
    if (!running_ || index >= items_.size()) return;
    auto ended = [](const TBatchItem& i) {
        return i.status == TItemStatus::Ok || i.status == TItemStatus::Skipped || i.status == TItemStatus::Failed;
    };
    done_ += static_cast<int>(ended(item)) - static_cast<int>(ended(items_[index]));
    items_[index] = item;
    showItem(index);
    BarreAVANCEMENT->setValue(done_);
}

void TLotsForm::finished() {
    if (!running_) return;
    if (worker_.joinable()) worker_.join();
    // The run's own list is final: every status as the engine left it.
    items_ = run_->Items();
    for (size_t i = 0; i < items_.size(); ++i) showItem(i);
    const TBatchCounts c = run_->Counts();
    BarreAVANCEMENT->setValue(c.done);
    QString state = QString::number(c.ok) + QString::fromUtf8(" converties, ") + QString::number(c.skipped) +
                    QString::fromUtf8(" ignorées, ") + QString::number(c.failed) + QString::fromUtf8(" en échec");
    if (run_->Cancelled()) state += QString::fromUtf8(" (annulé)");
    state += mergedNote_;
    LabelETAT->setText(state);
    running_ = false;
    setEditable(true);
}

void TLotsForm::WaitUntilDone() {
    if (worker_.joinable()) worker_.join();
    finished();
}

void TLotsForm::ButtonANNULERClick() {
    if (running_ && run_) {
        run_->Cancel();
        LabelETAT->setText(QString::fromUtf8("Annulation…"));
        return;
    }
    close();
}

void TLotsForm::FormClose() {
    // Closing stops starting pictures; those in flight end in the background.
    if (running_ && run_) run_->Cancel();
}

}  // namespace lumivance
