// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/Lots.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaObject>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/Convert.h"
#include "codecs/Export.h"
#include "codecs/FormatTable.h"
#include "codecs/meta/Photo.h"
#include "convert/NamePattern.h"
#include "desktop/DesktopServices.h"
#include "desktop/QtDesktopServices.h"
#include "imaging/Bitmap.h"
#include "imaging/Picture.h"
#include "runtime/Exception.h"
#include "runtime/FileNames.h"
#include "windows/OutputControls.h"

namespace lumivance {

namespace {

// The parent owns the label, so nobody deletes it by hand. Text is white because the window's
// background is the dark brown passed to the base class.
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
    // Reached only by a status value outside the cases above, which then shows as empty text.
    return {};
}

// The second button stops a run while one goes on, and closes the window otherwise.
constexpr const char* kCancelCaption = "Annuler";
constexpr const char* kCloseCaption = "Fermer";

}  // namespace

TLotsForm::TLotsForm(TDesktopServices& services, QWidget* parent)
    : TSideWindow(services, QString::fromUtf8(" Conversion par lots"), QSize(760, 560), QColor(80, 40, 0), parent) {
    setModal(false);
    ListeIMAGES = new QListWidget(this);
    ListeIMAGES->setObjectName("ListeIMAGES");
    ListeIMAGES->setGeometry(8, 8, 744, 140);

    LabelLUMINOSITE = label(this, "LabelLUMINOSITE", {}, 8, 156, 170);
    LabelCONTRASTE = label(this, "LabelCONTRASTE", {}, 190, 156, 170);
    LabelSATURATION = label(this, "LabelSATURATION", {}, 372, 156, 170);

    label(this, "LabelPRESET", QString::fromUtf8("Préréglage :"), 8, 184, 130);
    ComboPRESET = new QComboBox(this);
    ComboPRESET->setObjectName("ComboPRESET");
    ComboPRESET->setGeometry(150, 180, 200, 24);
    ButtonPRESET = new QPushButton(QString::fromUtf8("Enregistrer comme préréglage…"), this);
    ButtonPRESET->setObjectName("ButtonPRESET");
    ButtonPRESET->setGeometry(358, 180, 190, 24);

    label(this, "LabelTAILLE", QString::fromUtf8("Taille :"), 8, 214, 130);
    ComboTAILLE = MakeSizeCombo(this);
    ComboTAILLE->setGeometry(150, 210, 150, 24);
    EditLARGEUR = MakeSideSpin(this, "EditLARGEUR", 2048);
    EditLARGEUR->setGeometry(306, 210, 66, 24);
    EditHAUTEUR = MakeSideSpin(this, "EditHAUTEUR", 1536);
    EditHAUTEUR->setGeometry(388, 210, 66, 24);
    label(this, "LabelFOIS", QString::fromUtf8("×"), 376, 214, 12);
    CheckAGRANDIR = new QCheckBox(QString::fromUtf8("sans agrandir"), this);
    CheckAGRANDIR->setObjectName("CheckAGRANDIR");
    CheckAGRANDIR->setGeometry(460, 210, 100, 24);
    CheckAGRANDIR->setChecked(true);

    label(this, "LabelROTATION", QString::fromUtf8("Rotation :"), 8, 244, 130);
    ComboROTATION = new QComboBox(this);
    ComboROTATION->setObjectName("ComboROTATION");
    ComboROTATION->addItem(QString::fromUtf8("Aucune"), 0);
    ComboROTATION->addItem(QString::fromUtf8("90° à droite"), 90);
    ComboROTATION->addItem(QString::fromUtf8("180°"), 180);
    ComboROTATION->addItem(QString::fromUtf8("90° à gauche"), 270);
    ComboROTATION->setGeometry(150, 240, 150, 24);

    label(this, "LabelFORMAT", QString::fromUtf8("Format de sortie :"), 8, 274, 130);
    ComboFORMAT = new QComboBox(this);
    ComboFORMAT->setObjectName("ComboFORMAT");
    // Every writable format of the format table, in its order.
    for (const TFormatRow* row : WritableFormats()) {
        ComboFORMAT->addItem(QString::fromUtf8(row->listLabel), int(row->id));
        if (row->id == TExportKind::PNG) ComboFORMAT->setCurrentIndex(ComboFORMAT->count() - 1);
    }
    ComboFORMAT->setGeometry(150, 270, 150, 24);
    PanelOPTIONS = new QWidget(this);
    PanelOPTIONS->setObjectName("PanelOPTIONS");
    PanelOPTIONS->setGeometry(306, 268, 250, 28);

    label(this, "LabelMETADONNEES", QString::fromUtf8("Métadonnées :"), 8, 304, 130);
    ComboMETADONNEES = MakeMetadataCombo(this);
    ComboMETADONNEES->setGeometry(150, 300, 220, 24);

    label(this, "LabelNOM", QString::fromUtf8("Nom des fichiers :"), 8, 334, 130);
    EditNOM = new QLineEdit(this);
    EditNOM->setObjectName("EditNOM");
    EditNOM->setPlaceholderText(QString::fromUtf8("{name} : le nom de chaque image"));
    EditNOM->setToolTip(QString::fromUtf8("{name}, {ext}, {n}, {n:4}, {width}, {height}, {date}, "
                                          "{date:%Y-%m-%d}, {dir}, {format}"));
    EditNOM->setGeometry(150, 330, 220, 24);
    LabelEXEMPLE = label(this, "LabelEXEMPLE", {}, 378, 334, 178);

    label(this, "LabelDOSSIER", QString::fromUtf8("Dossier de sortie :"), 8, 364, 130);
    EditDOSSIER = new QLineEdit(this);
    EditDOSSIER->setObjectName("EditDOSSIER");
    EditDOSSIER->setPlaceholderText(QString::fromUtf8("à côté de chaque image"));
    EditDOSSIER->setGeometry(150, 360, 306, 24);
    ButtonPARCOURIR = new QPushButton(QString::fromUtf8("Parcourir…"), this);
    ButtonPARCOURIR->setObjectName("ButtonPARCOURIR");
    ButtonPARCOURIR->setGeometry(462, 360, 94, 24);

    label(this, "LabelEXISTANT", QString::fromUtf8("Fichier existant :"), 8, 394, 130);
    ComboEXISTANT = new QComboBox(this);
    ComboEXISTANT->setObjectName("ComboEXISTANT");
    ComboEXISTANT->addItem(QString::fromUtf8("Ignorer"));
    ComboEXISTANT->addItem(QString::fromUtf8("Renommer (nom-1, nom-2…)"));
    ComboEXISTANT->addItem(QString::fromUtf8("Remplacer"));
    ComboEXISTANT->setGeometry(150, 390, 220, 24);

    LabelAUTRES = label(this, "LabelAUTRES", {}, 8, 422, 548);
    LabelAUTRES->setWordWrap(true);
    LabelAUTRES->setGeometry(8, 420, 548, 34);

    // The first picture before and after, and what its output would weigh.
    label(this, "LabelAVANT", QString::fromUtf8("Avant :"), 566, 164, 186);
    ImageAVANT = new QLabel(this);
    ImageAVANT->setObjectName("ImageAVANT");
    ImageAVANT->setGeometry(566, 182, 186, 110);
    ImageAVANT->setAlignment(Qt::AlignCenter);
    label(this, "LabelAPRES", QString::fromUtf8("Après :"), 566, 298, 186);
    ImageAPRES = new QLabel(this);
    ImageAPRES->setObjectName("ImageAPRES");
    ImageAPRES->setGeometry(566, 316, 186, 110);
    ImageAPRES->setAlignment(Qt::AlignCenter);
    LabelPREDICTION = label(this, "LabelPREDICTION", {}, 566, 430, 186);
    LabelPREDICTION->setGeometry(566, 430, 186, 34);
    LabelPREDICTION->setWordWrap(true);

    BarreAVANCEMENT = new QProgressBar(this);
    BarreAVANCEMENT->setObjectName("BarreAVANCEMENT");
    BarreAVANCEMENT->setGeometry(8, 474, 744, 20);
    BarreAVANCEMENT->setRange(0, 1);
    BarreAVANCEMENT->setValue(0);

    LabelETAT = label(this, "LabelETAT", {}, 8, 497, 400);
    // Two lines: the counts, and what was merged or refused beside them.
    LabelETAT->setGeometry(8, 497, 400, 34);
    LabelETAT->setWordWrap(true);
    LabelETAT->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ButtonCOPIER = new QPushButton(QString::fromUtf8("Copier la commande"), this);
    ButtonCOPIER->setObjectName("ButtonCOPIER");
    ButtonCOPIER->setGeometry(416, 528, 148, 26);
    ButtonCONVERTIR = new QPushButton(QString::fromUtf8("Convertir"), this);
    ButtonCONVERTIR->setObjectName("ButtonCONVERTIR");
    ButtonCONVERTIR->setGeometry(572, 528, 86, 26);
    ButtonANNULER = new QPushButton(QString::fromUtf8(kCloseCaption), this);
    ButtonANNULER->setObjectName("ButtonANNULER");
    ButtonANNULER->setGeometry(666, 528, 86, 26);
    for (QWidget* w : std::initializer_list<QWidget*>{CheckAGRANDIR}) {
        QPalette pal = w->palette();
        pal.setColor(QPalette::WindowText, Qt::white);
        w->setPalette(pal);
    }
    connect(ButtonCONVERTIR, &QPushButton::clicked, this, [this] { Dispatch([this] { ButtonCONVERTIRClick(); }); });
    connect(ButtonANNULER, &QPushButton::clicked, this, [this] { Dispatch([this] { ButtonANNULERClick(); }); });
    connect(ButtonCOPIER, &QPushButton::clicked, this, [this] { Dispatch([this] { ButtonCOPIERClick(); }); });
    connect(ButtonPRESET, &QPushButton::clicked, this, [this] { Dispatch([this] { ButtonPRESETClick(); }); });
    connect(ButtonPARCOURIR, &QPushButton::clicked, this, [this] { Dispatch([this] { ButtonPARCOURIRClick(); }); });
    connect(ComboPRESET, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        if (index <= 0) return;
        const std::string name = ComboPRESET->itemData(index).toString().toStdString();
        Dispatch([this, name] {
            if (auto preset = FindPreset(name, ConvertFlagOptions())) ApplyPreset(*preset);
        });
    });

    // Any change of a setting refreshes the name example at once and the
    // preview a moment later (typing a number does not start one per key).
    previewTimer_ = new QTimer(this);
    previewTimer_->setSingleShot(true);
    previewTimer_->setInterval(200);
    connect(previewTimer_, &QTimer::timeout, this, [this] { startPreview(); });
    auto changed = [this] { settingsChanged(); };
    connect(ComboTAILLE, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] {
        sizeModeChanged();
        settingsChanged();
    });
    connect(ComboFORMAT, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] {
        buildFormatOptions();
        settingsChanged();
    });
    connect(ComboROTATION, qOverload<int>(&QComboBox::currentIndexChanged), this, changed);
    connect(ComboMETADONNEES, qOverload<int>(&QComboBox::currentIndexChanged), this, changed);
    connect(EditLARGEUR, qOverload<int>(&QSpinBox::valueChanged), this, changed);
    connect(EditHAUTEUR, qOverload<int>(&QSpinBox::valueChanged), this, changed);
    connect(CheckAGRANDIR, &QCheckBox::toggled, this, changed);
    connect(EditNOM, &QLineEdit::textChanged, this, changed);
    connect(EditDOSSIER, &QLineEdit::textChanged, this, [this] { updateExample(); });

    fillPresets();
    buildFormatOptions();
    sizeModeChanged();
    SetSliders(0, 0, 0);
}

// Cancel comes before join so that the wait covers only pictures already in flight. The join
// cannot be left out: the worker uses this form and the run, and destroying a joinable std::thread
// ends the program.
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
    settingsChanged();
}

void TLotsForm::SetInputs(const std::vector<std::string>& paths) {
    if (running_) return;
    std::vector<std::string> errors;
    size_t merged = 0;
    paths_ = paths;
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
    outWidth_ = outHeight_ = 0;
    taken_.reset();
    settingsChanged();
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

std::vector<std::string> TLotsForm::Options() const {
    std::vector<std::string> o;
    // The main window's order: luminosity, contrast, saturation; 0 is
    // every effect's default, so it is left out.
    const std::pair<const char*, int> sliders[] = {
        {"--brightness", luminosity_}, {"--contrast", contrast_}, {"--saturation", saturation_}};
    for (const auto& [option, value] : sliders)
        if (value != 0) o.insert(o.end(), {option, std::to_string(value)});
    AppendSizeOptions(o, {ComboTAILLE, EditLARGEUR, EditHAUTEUR, CheckAGRANDIR});
    if (const int degrees = ComboROTATION->currentData().toInt(); degrees != 0)
        o.insert(o.end(), {"--rotate", std::to_string(degrees)});
    o.insert(o.end(), extra_.begin(), extra_.end());
    const TFormatRow& format = FormatOf(static_cast<TExportKind>(ComboFORMAT->currentData().toInt()));
    o.insert(o.end(), {"--to", format.extensions.front()});
    // Every option the format's row offers, as the controls show it: what
    // the window shows is what is written.
    for (const TOptionControl& c : optionControls_) {
        if (c.spin != nullptr) o.insert(o.end(), {c.option, std::to_string(c.spin->value())});
        else if (c.field == "dither") o.insert(o.end(), {c.option, c.check->isChecked() ? "fs" : "none"});
        else if (c.check->isChecked()) o.push_back(c.option);
    }
    AppendMetadataOptions(o, ComboMETADONNEES);
    if (const std::string pattern = EditNOM->text().toStdString(); !pattern.empty())
        o.insert(o.end(), {"--name", pattern});
    return o;
}

std::vector<std::string> TLotsForm::RunOptions() const {
    std::vector<std::string> o;
    if (const std::string dir = EditDOSSIER->text().trimmed().toStdString(); !dir.empty())
        o.insert(o.end(), {"--output-dir", dir});
    static const char* const policies[] = {"skip", "rename", "overwrite"};
    const int policy = std::clamp(ComboEXISTANT->currentIndex(), 0, 2);
    // "skip" is the twin's default: said only when another is chosen.
    if (policy != 0) o.insert(o.end(), {"--on-exists", policies[policy]});
    o.push_back("--recursive");
    return o;
}

TBatchSettings TLotsForm::Settings() const {
    std::vector<std::string> args = Options();
    const std::vector<std::string> run = RunOptions();
    args.insert(args.end(), run.begin(), run.end());
    // The parser wants an input; the window's are collected by the window.
    args.insert(args.end(), {"--", "entrée"});
    TConvertArguments parsed;
    std::string error;
    if (!ParseConvertArguments(args, parsed, error)) throw EConvertError(error);
    return parsed.batch;
}

std::string TLotsForm::CommandLine() const {
    if (paths_.empty()) return {};
    std::string line = "lumivance-convert";
    for (const auto& part : {Options(), RunOptions()})
        for (const std::string& word : part) line += " " + ShellQuote(word);
    // The inputs after "--", so a name starting with "-" stays a file.
    line += " --";
    for (const std::string& path : paths_) line += " " + ShellQuote(path);
    return line;
}

void TLotsForm::ButtonCOPIERClick() {
    const std::string line = CommandLine();
    if (!line.empty()) services_.SetClipboardText(line);
}

void TLotsForm::fillPresets(const std::string& select) {
    ComboPRESET->blockSignals(true);
    ComboPRESET->clear();
    ComboPRESET->addItem(QString::fromUtf8("Choisir…"), QString());
    std::vector<std::string> warnings;
    for (const TPreset& p : ListPresets(ConvertFlagOptions(), &warnings)) {
        ComboPRESET->addItem(QString::fromStdString(p.name), QString::fromStdString(p.name));
        ComboPRESET->setItemData(ComboPRESET->count() - 1, QString::fromStdString(p.description), Qt::ToolTipRole);
        if (p.name == select) ComboPRESET->setCurrentIndex(ComboPRESET->count() - 1);
    }
    ComboPRESET->blockSignals(false);
}

void TLotsForm::ApplyPreset(const TPreset& preset) {
    applying_ = true;
    ComboTAILLE->setCurrentIndex(int(TSizeMode::None));
    CheckAGRANDIR->setChecked(false);
    ComboROTATION->setCurrentIndex(0);
    ComboMETADONNEES->setCurrentIndex(0);
    EditNOM->clear();
    extra_.clear();
    const std::vector<std::string> flags = ConvertFlagOptions();
    const auto& a = preset.arguments;
    // The format first: its options' controls must exist to be set.
    for (size_t i = 0; i + 1 < a.size(); ++i)
        if (a[i] == "--to")
            if (const TFormatRow* row = FindExportFormat(a[i + 1])) {
                const int index = ComboFORMAT->findData(int(row->id));
                if (index >= 0) ComboFORMAT->setCurrentIndex(index);
            }
    auto digits = [](const std::string& t) {
        return !t.empty() && t.size() <= 5 && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    auto setSpin = [&](QSpinBox* spin, const std::string& t) {
        if (!digits(t) || std::stoi(t) < spin->minimum() || std::stoi(t) > spin->maximum()) return false;
        spin->setValue(std::stoi(t));
        return true;
    };
    bool sized = false;
    for (size_t i = 0; i < a.size(); ++i) {
        const std::string& option = a[i];
        const bool takes = option.find('=') == std::string::npos &&
                           std::find(flags.begin(), flags.end(), option) == flags.end();
        const std::string value = takes && i + 1 < a.size() ? a[i + 1] : std::string();
        bool shown = false;
        if (option == "--to") {
            shown = true;
        } else if (option == "--long-edge" && !sized && setSpin(EditLARGEUR, value)) {
            ComboTAILLE->setCurrentIndex(int(TSizeMode::LongEdge));
            shown = sized = true;
        } else if (option == "--resize" && !sized && value.size() > 1 && value.back() == '%' &&
                   setSpin(EditLARGEUR, value.substr(0, value.size() - 1))) {
            ComboTAILLE->setCurrentIndex(int(TSizeMode::Percent));
            shown = sized = true;
        } else if (option == "--resize" && !sized && value.find('x') != std::string::npos &&
                   digits(value.substr(0, value.find('x'))) && digits(value.substr(value.find('x') + 1))) {
            shown = sized = setSpin(EditLARGEUR, value.substr(0, value.find('x'))) &&
                            setSpin(EditHAUTEUR, value.substr(value.find('x') + 1));
            if (shown) ComboTAILLE->setCurrentIndex(int(TSizeMode::FitBox));
        } else if (option == "--shrink-only") {
            CheckAGRANDIR->setChecked(true);
            shown = true;
        } else if (option == "--rotate") {
            const int index = ComboROTATION->findData(digits(value) ? std::stoi(value) : -1);
            if (index > 0) ComboROTATION->setCurrentIndex(index);
            shown = index > 0;
        } else if (option == "--strip") {
            ComboMETADONNEES->setCurrentIndex(1);
            shown = true;
        } else if (option == "--strip-gps") {
            if (ComboMETADONNEES->currentIndex() != 1) ComboMETADONNEES->setCurrentIndex(2);
            shown = true;
        } else if (option == "--name") {
            EditNOM->setText(QString::fromStdString(value));
            shown = true;
        } else {
            for (TOptionControl& c : optionControls_) {
                if (c.option != option) continue;
                if (c.spin != nullptr) shown = setSpin(c.spin, value);
                else if (c.field == "dither") {
                    shown = value == "fs" || value == "none";
                    if (shown) c.check->setChecked(value == "fs");
                } else {
                    c.check->setChecked(true);
                    shown = true;
                }
            }
        }
        // An option no control shows goes along as it stands.
        if (!shown) {
            extra_.push_back(option);
            if (takes && i + 1 < a.size()) extra_.push_back(a[i + 1]);
        }
        if (takes) ++i;
    }
    // A size no control shows (a cover, an exact size) keeps its own
    // "--shrink-only" with it.
    if (!sized && CheckAGRANDIR->isChecked() &&
        std::find(a.begin(), a.end(), "--shrink-only") != a.end())
        extra_.push_back("--shrink-only");
    applying_ = false;
    std::string shownExtra;
    for (const std::string& word : extra_) shownExtra += (shownExtra.empty() ? "" : " ") + ShellQuote(word);
    LabelAUTRES->setText(extra_.empty() ? QString()
                                        : QString::fromUtf8("Autres options du préréglage : ") +
                                              QString::fromStdString(shownExtra));
    fillPresets(preset.name);
    settingsChanged();
}

void TLotsForm::ButtonPRESETClick() {
    const auto answer = services_.AskText("Enregistrer comme préréglage", "Nom du préréglage :", {});
    if (!answer) return;
    const std::string name = QString::fromStdString(*answer).trimmed().toStdString();
    if (!ValidPresetName(name))
        throw EConvertError("Nom de préréglage incorrect « " + name + " » (ni « / », ni « . » au début)");
    const std::vector<std::string> flags = ConvertFlagOptions();
    TPreset preset{name, {}, Options(), false};
    if (auto old = FindPreset(name, flags)) {
        if (!old->builtIn &&
            services_.ShowConfirmation("Le préréglage « " + name + " » existe déjà. Le remplacer ?") != mrYes)
            return;
        preset.description = old->description;
    }
    SavePreset(preset, flags);
    fillPresets(name);
}

void TLotsForm::ButtonPARCOURIRClick() {
    std::string start = EditDOSSIER->text().trimmed().toStdString();
    if (start.empty() && !inputs_.empty()) start = ExtractFileDir(inputs_.front().path);
    const auto chosen = services_.ChooseFolderDialog(start);
    if (chosen) EditDOSSIER->setText(QString::fromStdString(*chosen));
}

void TLotsForm::buildFormatOptions() {
    // Deleted at once (not later): the panel then holds only the new row's controls.
    qDeleteAll(PanelOPTIONS->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    optionControls_.clear();
    const TFormatRow& row = FormatOf(static_cast<TExportKind>(ComboFORMAT->currentData().toInt()));
    int left = 0;
    for (const TFormatOption& o : row.options) {
        // Options only the windows set (the icon's size) have no twin option.
        if (std::string(o.option).empty()) continue;
        TOptionControl c{o.option, o.field};
        const std::string field = o.field;
        const bool flag = o.low == 0 && o.high == 1;
        if (flag) {
            const char* text = field == "lossless" ? "sans perte" : field == "interlace" ? "entrelacé"
                             : field == "dither"   ? "diffusion"  : o.field;
            c.check = new QCheckBox(QString::fromUtf8(text), PanelOPTIONS);
            c.check->setObjectName(QString::fromUtf8(("Check" + field).c_str()));
            c.check->setChecked(o.defaultValue != 0);
            QPalette pal = c.check->palette();
            pal.setColor(QPalette::WindowText, Qt::white);
            c.check->setPalette(pal);
            c.check->setGeometry(left, 2, 84, 24);
            connect(c.check, &QCheckBox::toggled, this, [this] { settingsChanged(); });
            left += 86;
        } else {
            const char* text = field == "quality" ? "Qualité" : field == "speed" ? "Vitesse"
                             : field == "colors"  ? "Couleurs" : o.field;
            auto* l = new QLabel(QString::fromUtf8(text), PanelOPTIONS);
            QPalette pal = l->palette();
            pal.setColor(QPalette::WindowText, Qt::white);
            l->setPalette(pal);
            l->setGeometry(left, 6, 56, 16);
            c.spin = new QSpinBox(PanelOPTIONS);
            c.spin->setObjectName(QString::fromUtf8(("Edit" + field).c_str()));
            c.spin->setRange(o.low, o.high);
            c.spin->setValue(o.defaultValue);
            c.spin->setGeometry(left + 56, 2, 56, 24);
            connect(c.spin, qOverload<int>(&QSpinBox::valueChanged), this, [this] { settingsChanged(); });
            left += 116;
        }
        optionControls_.push_back(c);
    }
    for (const TOptionControl& c : optionControls_) {
        if (c.spin != nullptr) c.spin->show();
        if (c.check != nullptr) c.check->show();
    }
    for (QObject* child : PanelOPTIONS->children())
        if (auto* l = qobject_cast<QLabel*>(child)) l->show();
}

void TLotsForm::sizeModeChanged() {
    ShowSizeFields(this, {ComboTAILLE, EditLARGEUR, EditHAUTEUR, CheckAGRANDIR});
}

void TLotsForm::settingsChanged() {
    if (applying_ || previewTimer_ == nullptr) return;
    updateExample();
    previewTimer_->start();
}

void TLotsForm::updateExample() {
    if (inputs_.empty()) {
        LabelEXEMPLE->clear();
        return;
    }
    const TBatchInput& input = inputs_.front();
    const TExportKind kind = static_cast<TExportKind>(ComboFORMAT->currentData().toInt());
    const std::string dir = EditDOSSIER->text().trimmed().toStdString();
    const std::string& ext = FormatOf(kind).extensions.front();
    std::string name;
    try {
        const std::string text = EditNOM->text().toStdString();
        if (text.empty()) {
            name = ExtractFileName(OutputNameFor(input, kind, dir));
        } else {
            // The fields as the batch fills them for its first input.
            TNameFields f;
            f.input = input.path;
            if (!f.input.empty() && f.input[0] != '/') {
                char cwd[4096];
                if (::getcwd(cwd, sizeof cwd) != nullptr) f.input = JoinFileName(cwd, f.input);
            }
            struct stat st {};
            if (::stat(input.path.c_str(), &st) == 0) f.modified = st.st_mtime;
            f.format = ext;
            f.width = outWidth_;
            f.height = outHeight_;
            f.taken = taken_;
            name = TNamePattern(text).Expand(f) + "." + ext;
        }
    } catch (const Exception& e) {
        LabelEXEMPLE->setText(QString::fromUtf8("Motif incorrect : ") + QString::fromStdString(e.Message()));
        return;
    }
    LabelEXEMPLE->setText(QString::fromUtf8("Exemple : ") + QString::fromStdString(name));
}

namespace {

// What the preview worked out for the first picture.
struct TPreviewResult {
    QImage before, after;
    int64_t bytes = 0;
    int width = 0, height = 0;
    std::optional<std::time_t> taken;
    std::string error;
};

QImage thumbnail(const TBitmap& picture, QSize box) {
    return ToQImage(picture).scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

void TLotsForm::startPreview() {
    if (inputs_.empty() || running_) return;
    TBatchSettings settings;
    try {
        settings = Settings();
    } catch (const Exception& e) {
        LabelPREDICTION->setText(QString::fromStdString(e.Message()));
        return;
    }
    const std::string input = inputs_.front().path;
    const QSize box = ImageAVANT->size();
    previewPending_ = true;
    LabelPREDICTION->setText(QString::fromUtf8("Calcul de la taille…"));
    // The whole first picture goes through the batch's recipe on the
    // preview's thread, its output encoded in memory by the format table:
    // the window never waits for a decoder or an encoder.
    preview_.Start<TPreviewResult>(
        [input, settings, box](const TJobToken& token) {
            TPreviewResult r;
            try {
                TConvertJob job{input, RecipeOf(settings), {}};
                job.recipe.frame = 0;
                TConversion conversion(job, /*whole=*/true);  // its pixels are shown
                conversion.Load();
                if (token.Cancelled()) return r;
                {
                    TPicture opened;
                    opened.LoadFromFile(input);
                    TBitmap before;
                    before.Assign(opened.Graphic());
                    r.before = thumbnail(before, box);
                    const TPhotoFacts facts = PhotoFacts(opened.Graphic()->Metadata());
                    std::tm tm{};
                    if (strptime(facts.dateTaken.c_str(), "%Y:%m:%d %H:%M:%S", &tm) != nullptr) {
                        tm.tm_isdst = -1;
                        r.taken = std::mktime(&tm);
                    }
                }
                if (token.Cancelled()) return r;
                conversion.ApplyEffects();
                const TBitmap& result = conversion.Result();
                r.width = result.Width();
                r.height = result.Height();
                r.after = thumbnail(result, box);
                if (token.Cancelled()) return r;
                r.bytes = static_cast<int64_t>(EncodePicture(job.recipe.format, result, job.recipe.options).size());
            } catch (const Exception& e) {
                r.error = e.Message();
            } catch (const std::exception& e) {
                r.error = e.what();
            }
            return r;
        },
        [this](TPreviewResult& r) {
            previewPending_ = false;
            if (!r.error.empty()) {
                ImageAVANT->clear();
                ImageAPRES->clear();
                predictedBytes_ = 0;
                LabelPREDICTION->setText(QString::fromUtf8("Aperçu impossible : ") + QString::fromStdString(r.error));
                return;
            }
            ImageAVANT->setPixmap(QPixmap::fromImage(r.before));
            ImageAPRES->setPixmap(QPixmap::fromImage(r.after));
            predictedBytes_ = r.bytes;
            outWidth_ = r.width;
            outHeight_ = r.height;
            taken_ = r.taken;
            const double kb = double(r.bytes) / 1024.0;
            LabelPREDICTION->setText(QString::number(r.width) + QString::fromUtf8(" × ") + QString::number(r.height) +
                                     QString::fromUtf8(" pixels, environ ") +
                                     (kb < 1024 ? QString::number(kb, 'f', kb < 10 ? 1 : 0) + QString::fromUtf8(" Ko")
                                                : QString::number(kb / 1024.0, 'f', 1) + QString::fromUtf8(" Mo")));
            updateExample();
        });
}

void TLotsForm::showItem(size_t index) {
    if (index >= items_.size() || static_cast<int>(index) >= ListeIMAGES->count()) return;
    const TBatchItem& item = items_[index];
    ListeIMAGES->item(static_cast<int>(index))
        ->setText(QString::fromStdString(item.input.layout) + QString::fromUtf8("  —  ") + statusText(item));
}

void TLotsForm::setEditable(bool editable) {
    for (QWidget* w : std::initializer_list<QWidget*>{ComboPRESET, ButtonPRESET, ComboTAILLE, EditLARGEUR, EditHAUTEUR,
                                                      CheckAGRANDIR, ComboROTATION, PanelOPTIONS, ComboMETADONNEES,
                                                      EditNOM, ButtonPARCOURIR})
        w->setEnabled(editable);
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
    // The folders are scanned again as the twin scans them: never inside
    // the output folder, whose earlier outputs are no inputs.
    if (!settings.outputDir.empty()) {
        std::vector<std::string> errors;
        inputs_ = CollectInputs(paths_, /*recursive=*/true, errors, settings.outputDir);
        if (inputs_.empty()) return;
    }
    items_ = PlanBatch(inputs_, settings);
    if (ListeIMAGES->count() != static_cast<int>(items_.size())) {
        ListeIMAGES->clear();
        for (size_t i = 0; i < items_.size(); ++i) ListeIMAGES->addItem(QString());
        BarreAVANCEMENT->setRange(0, std::max<int>(1, static_cast<int>(items_.size())));
    }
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
    // Adds the change in ended state, so it must precede the overwrite of the old item. Running to
    // Ok gives 1 - 0 = 1, Pending to Running gives 0, and a repeated Ok gives 1 - 1 = 0, so
    // nothing is counted twice.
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

// Blocks the form's thread, so queued reports are not handled meanwhile. The worker only posts
// them and never waits for an answer, hence no deadlock, and finished() is called directly instead
// of through the queue.
void TLotsForm::WaitUntilDone() {
    if (worker_.joinable()) worker_.join();
    finished();
}

void TLotsForm::ButtonANNULERClick() {
    if (running_ && run_) {
        run_->Cancel();
        // Stays until finished() replaces it with the final counts.
        LabelETAT->setText(QString::fromUtf8("Annulation…"));
        return;
    }
    close();
}

// Does not wait for the worker. running_ stays true until finished() arrives through the event
// queue, so SetInputs() and a new conversion are refused until then.
void TLotsForm::FormClose() {
    // Closing stops starting pictures; those in flight end in the background.
    if (running_ && run_) run_->Cancel();
}

}  // namespace lumivance
