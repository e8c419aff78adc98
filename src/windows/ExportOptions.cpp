// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ExportOptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include "codecs/FormatTable.h"
#include "runtime/FileNames.h"
#include "windows/OutputControls.h"

namespace lumivance {

namespace {

// Changes one role in a copy of the widget's palette, so its other colours stay as they were.
void whiteText(QWidget* w) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    w->setPalette(pal);
}

// The parent owns the label, so callers may drop the returned pointer; those that keep it use it
// to set a text or an object name.
QLabel* label(QWidget* parent, const QString& text, int left, int top, int width) {
    auto* l = new QLabel(text, parent);
    l->setGeometry(left, top, width, 16);
    whiteText(l);
    return l;
}

}  // namespace

// Places the fixed controls, all children of the window, which deletes them with itself.
// PanelOPTIONS stays empty here, because its content depends on the format given to Ask.
TExportOptionsForm::TExportOptionsForm(TDesktopServices& services, QWidget* parent)
    : TSideWindow(services, QString::fromUtf8(" Options d'export"), QSize(430, 214), QColor(80, 40, 0), parent) {
    LabelFICHIER = label(this, {}, 8, 10, 414);
    LabelFICHIER->setObjectName("LabelFICHIER");

    label(this, QString::fromUtf8("Options du format :"), 8, 40, 130);
    PanelOPTIONS = new QWidget(this);
    PanelOPTIONS->setObjectName("PanelOPTIONS");
    PanelOPTIONS->setGeometry(140, 34, 282, 28);

    label(this, QString::fromUtf8("Taille :"), 8, 76, 130);
    ComboTAILLE = MakeSizeCombo(this);
    ComboTAILLE->setGeometry(140, 72, 150, 24);
    EditLARGEUR = MakeSideSpin(this, "EditLARGEUR", 1024);
    EditLARGEUR->setGeometry(140, 102, 80, 24);
    // No member points to this label, so its object name is what tells it apart among the window's
    // children.
    label(this, QString::fromUtf8("×"), 226, 106, 12)->setObjectName("LabelFOIS");
    EditHAUTEUR = MakeSideSpin(this, "EditHAUTEUR", 768);
    EditHAUTEUR->setGeometry(240, 102, 80, 24);
    CheckAGRANDIR = new QCheckBox(QString::fromUtf8("sans agrandir"), this);
    CheckAGRANDIR->setObjectName("CheckAGRANDIR");
    CheckAGRANDIR->setGeometry(326, 102, 96, 24);
    CheckAGRANDIR->setChecked(true);
    whiteText(CheckAGRANDIR);

    label(this, QString::fromUtf8("Métadonnées :"), 8, 140, 130);
    ComboMETADONNEES = MakeMetadataCombo(this);
    ComboMETADONNEES->setGeometry(140, 136, 220, 24);

    ButtonEXPORTER = new QPushButton(QString::fromUtf8("Exporter"), this);
    ButtonEXPORTER->setObjectName("ButtonEXPORTER");
    ButtonEXPORTER->setGeometry(242, 180, 86, 26);
    ButtonEXPORTER->setDefault(true);
    ButtonANNULER = new QPushButton(QString::fromUtf8("Annuler"), this);
    ButtonANNULER->setObjectName("ButtonANNULER");
    ButtonANNULER->setGeometry(336, 180, 86, 26);
    connect(ButtonEXPORTER, &QPushButton::clicked, this, [this] { ButtonEXPORTERClick(); });
    connect(ButtonANNULER, &QPushButton::clicked, this, [this] { reject(); });
    connect(ComboTAILLE, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { sizeModeChanged(); });
    // The combo was filled before its signal was connected, so the size fields are matched to its
    // first choice by hand.
    sizeModeChanged();
}

bool TExportOptionsForm::Ask(const TFormatRow& format, const std::string& fileName) {
    LabelFICHIER->setText(QString::fromUtf8("Fichier : ") + QString::fromStdString(ExtractFileName(fileName)) +
                          QString::fromUtf8(" (") + QString::fromUtf8(format.listLabel) + QString::fromUtf8(")"));
    // Formats are compared by the address of their row. For the same row the controls are kept
    // with the values last set in them, even after a cancel; format_ starts null, so the first
    // call builds them.
    if (format_ != &format) buildFormatOptions(format);
    format_ = &format;
    const bool accepted = ShowModal() == QDialog::Accepted;
    // The keys go back to the main window, whose export this is.
    if (parentWidget() != nullptr) parentWidget()->activateWindow();
    return accepted;
}

// Ends ShowModal with Accepted, which makes Ask return true; ButtonANNULER goes through reject and
// gives false.
void TExportOptionsForm::ButtonEXPORTERClick() { accept(); }

// Reads the controls as they stand, so it can be called after Ask has returned. The order is size,
// format options, metadata.
std::vector<std::string> TExportOptionsForm::Options() const {
    std::vector<std::string> o;
    AppendSizeOptions(o, {ComboTAILLE, EditLARGEUR, EditHAUTEUR, CheckAGRANDIR});
    // Only what differs from the format's defaults: an export left as it
    // is writes what the export buttons write.
    for (const TOptionControl& c : optionControls_) {
        // Each entry has either a spin box or a check box. A check box counts as 0 or 1, so both
        // kinds compare with defaultValue in the same way.
        const int value = c.spin != nullptr ? c.spin->value() : int(c.check->isChecked());
        if (value == c.defaultValue) continue;
        // With a default of 80, a spin box at 70 adds the option and "70", and at 80 adds nothing.
        // Dither takes a word in both directions, so unticking it from a default of 1 gives
        // "none".
        if (c.spin != nullptr) o.insert(o.end(), {c.option, std::to_string(value)});
        else if (c.field == "dither") o.insert(o.end(), {c.option, value != 0 ? "fs" : "none"});
        else if (value != 0) o.push_back(c.option);
    }
    AppendMetadataOptions(o, ComboMETADONNEES);
    return o;
}

void TExportOptionsForm::buildFormatOptions(const TFormatRow& format) {
    // Only direct children are deleted, since each takes its own children with it; a recursive
    // list would delete a spin box's inner widgets twice. The pointers in optionControls_ dangle
    // from here, so the list is cleared next.
    qDeleteAll(PanelOPTIONS->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    optionControls_.clear();
    int left = 0;
    for (const TFormatOption& o : format.options) {
        // Options the twin has no word for (the icon's size) are not offered.
        if (std::string(o.option).empty()) continue;
        TOptionControl c{o.option, o.field, o.defaultValue};
        const std::string field = o.field;
        // A range of exactly 0 to 1 is a yes/no choice and gets a check box; any other range gets
        // a labelled spin box.
        if (o.low == 0 && o.high == 1) {
            const char* text = field == "lossless" ? "sans perte" : field == "interlace" ? "entrelacé"
                             : field == "dither"   ? "diffusion"  : o.field;
            c.check = new QCheckBox(QString::fromUtf8(text), PanelOPTIONS);
            c.check->setObjectName(QString::fromStdString("Check" + field));
            c.check->setChecked(o.defaultValue != 0);
            whiteText(c.check);
            c.check->setGeometry(left, 2, 84, 24);
            left += 86;
        } else {
            const char* text = field == "quality" ? "Qualité" : field == "speed" ? "Vitesse"
                             : field == "colors"  ? "Couleurs" : o.field;
            auto* l = new QLabel(QString::fromUtf8(text), PanelOPTIONS);
            whiteText(l);
            l->setGeometry(left, 6, 56, 16);
            c.spin = new QSpinBox(PanelOPTIONS);
            c.spin->setObjectName(QString::fromStdString("Edit" + field));
            // The range comes before the value: a new spin box stops at 99, so a default of 100
            // would be cut to 99.
            c.spin->setRange(o.low, o.high);
            c.spin->setValue(o.defaultValue);
            c.spin->setGeometry(left + 56, 2, 56, 24);
            // Label and spin box take 56 each, plus a gap of 4. A check box after one spin box
            // thus starts at 116, and the next control at 202.
            left += 116;
        }
        optionControls_.push_back(c);
    }
    // Tests the controls made, not format.options, so a format whose options were all skipped also
    // shows this text.
    if (optionControls_.empty()) label(PanelOPTIONS, QString::fromUtf8("aucune"), 0, 6, 200);
    // Qt keeps a child added to an already visible parent hidden until it is shown explicitly.
    for (QWidget* w : PanelOPTIONS->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) w->show();
}

// Runs at construction and at each change of the size choice, on the same four controls that
// Options reads.
void TExportOptionsForm::sizeModeChanged() {
    ShowSizeFields(this, {ComboTAILLE, EditLARGEUR, EditHAUTEUR, CheckAGRANDIR});
}

}  // namespace lumivance
