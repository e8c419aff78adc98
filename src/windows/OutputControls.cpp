// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/OutputControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSpinBox>

namespace lumivance {

// Builds the size and metadata lists and turns their chosen entries into lumivance-convert
// options. Entries are matched by position, not by text: the index is cast to TSizeChoice, so the
// four added here must keep that enum's order. One width field serves as edge, box width or
// percent, and the chosen entry decides how it is shown and written.
QComboBox* MakeSizeCombo(QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName("ComboTAILLE");
    combo->addItem(QString::fromUtf8("Taille d'origine"));
    combo->addItem(QString::fromUtf8("Plus grand côté"));
    combo->addItem(QString::fromUtf8("Tenir dans un cadre"));
    combo->addItem(QString::fromUtf8("Pourcentage"));
    return combo;
}

QSpinBox* MakeSideSpin(QWidget* parent, const char* name, int value) {
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(name);
    // Set before the value: a new QSpinBox spans 0 to 99 and would clamp 1920 to 99.
    spin->setRange(1, 65535);
    spin->setValue(value);
    return spin;
}

QComboBox* MakeMetadataCombo(QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName("ComboMETADONNEES");
    // AppendMetadataOptions tests indexes 1 and 2, so this order decides what gets stripped.
    combo->addItem(QString::fromUtf8("Garder"));
    combo->addItem(QString::fromUtf8("Tout retirer (EXIF, XMP, IPTC)"));
    combo->addItem(QString::fromUtf8("Retirer la position (GPS)"));
    return combo;
}

void AppendSizeOptions(std::vector<std::string>& o, const TSizeControls& size) {
    const auto mode = static_cast<TSizeChoice>(size.mode->currentIndex());
    const std::string w = std::to_string(size.width->value()), h = std::to_string(size.height->value());
    switch (mode) {
        case TSizeChoice::None: break;
        case TSizeChoice::LongEdge: o.insert(o.end(), {"--long-edge", w}); break;
        // Two separate arguments: 1920 and 1080 give "--resize" then "1920x1080".
        case TSizeChoice::FitBox: o.insert(o.end(), {"--resize", w + "x" + h}); break;
        case TSizeChoice::Percent: o.insert(o.end(), {"--resize", w + "%"}); break;
    }
    // A hidden box keeps its tick, so the mode is tested too.
    if (mode != TSizeChoice::None && size.shrinkOnly->isChecked()) o.push_back("--shrink-only");
}

void AppendMetadataOptions(std::vector<std::string>& o, const QComboBox* metadata) {
    if (metadata->currentIndex() == 1) o.push_back("--strip");
    if (metadata->currentIndex() == 2) o.push_back("--strip-gps");
}

void ShowSizeFields(QWidget* form, const TSizeControls& size) {
    const auto mode = static_cast<TSizeChoice>(size.mode->currentIndex());
    size.width->setVisible(mode != TSizeChoice::None);
    size.height->setVisible(mode == TSizeChoice::FitBox);
    size.shrinkOnly->setVisible(mode != TSizeChoice::None);
    if (QLabel* times = form->findChild<QLabel*>("LabelFOIS")) times->setVisible(mode == TSizeChoice::FitBox);
    size.width->setSuffix(mode == TSizeChoice::Percent ? QString::fromUtf8(" %") : QString::fromUtf8(" px"));
    size.height->setSuffix(QString::fromUtf8(" px"));
    // A pixel count left from another mode makes no sensible percentage: 1920 becomes 50, while
    // 1000 or less stays.
    if (mode == TSizeChoice::Percent && size.width->value() > 1000) size.width->setValue(50);
}

}  // namespace lumivance
