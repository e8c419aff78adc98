// SPDX-License-Identifier: GPL-3.0-or-later
// TExportOptionsForm: " Options d'export", shown by "Exporter sous…" once
// the file's name is chosen: the chosen format's options (from its row of
// the format table), a size and what becomes of the metadata. The choices
// are held as the twin's options, so the export and « Copier la commande »
// say the same thing; left at their defaults they add nothing.
#pragma once

#include "windows/OutputControls.h"

#include <string>
#include <vector>

#include "codecs/Export.h"
#include "windows/SideWindow.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace lumivance {

struct TFormatRow;

class TExportOptionsForm : public TSideWindow {
    Q_OBJECT
public:
    explicit TExportOptionsForm(TDesktopServices& services, QWidget* parent = nullptr);

    // Shows the options of format for the file fileName, modally; true
    // when "Exporter" was pressed. The size and metadata choices stay from
    // one export to the next; the format's options start at its defaults
    // when the format changes.
    bool Ask(const TFormatRow& format, const std::string& fileName);

    // The twin's options for the choices: a size, "--shrink-only", the
    // format's options that differ from their defaults, "--strip" or
    // "--strip-gps". Empty at the defaults.
    std::vector<std::string> Options() const;

    void ButtonEXPORTERClick();

    // The size control's choices, in the list's order.
    using TSizeMode = lumivance::TSizeChoice;

    QLabel* LabelFICHIER;
    QComboBox *ComboTAILLE, *ComboMETADONNEES;
    QSpinBox *EditLARGEUR, *EditHAUTEUR;
    QCheckBox* CheckAGRANDIR;
    QWidget* PanelOPTIONS;
    QPushButton *ButtonEXPORTER, *ButtonANNULER;

private:
    void buildFormatOptions(const TFormatRow& format);
    void sizeModeChanged();

    struct TOptionControl {
        std::string option, field;
        int defaultValue = 0;
        QSpinBox* spin = nullptr;
        QCheckBox* check = nullptr;
    };
    std::vector<TOptionControl> optionControls_;
    const TFormatRow* format_ = nullptr;
};

}  // namespace lumivance
