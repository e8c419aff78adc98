// SPDX-License-Identifier: GPL-3.0-or-later
// The size and metadata controls the batch window and « Options d'export »
// share, and the options of lumivance-convert they stand for, so that both
// windows offer the same choices and write the same command.
#pragma once

#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QSpinBox;
class QWidget;

namespace lumivance {

// The entries of the size list, in its order.
enum class TSizeChoice { None, LongEdge, FitBox, Percent };

struct TSizeControls {
    QComboBox* mode = nullptr;     // ComboTAILLE
    QSpinBox* width = nullptr;     // EditLARGEUR: the edge, the box's width or the percent
    QSpinBox* height = nullptr;    // EditHAUTEUR: the box's height
    QCheckBox* shrinkOnly = nullptr;  // CheckAGRANDIR
};

// The size list (ComboTAILLE) with its four entries.
QComboBox* MakeSizeCombo(QWidget* parent);
// A side in pixels, 1 to 65535, named name.
QSpinBox* MakeSideSpin(QWidget* parent, const char* name, int value);
// The metadata list (ComboMETADONNEES): keep, strip all, strip the location.
QComboBox* MakeMetadataCombo(QWidget* parent);

// --long-edge N, --resize WxH or N%, and --shrink-only, as the controls say.
void AppendSizeOptions(std::vector<std::string>& options, const TSizeControls& size);
// --strip or --strip-gps, as the metadata list says.
void AppendMetadataOptions(std::vector<std::string>& options, const QComboBox* metadata);
// Shows the fields the chosen size uses (and form's LabelFOIS between the
// box's sides), with their units.
void ShowSizeFields(QWidget* form, const TSizeControls& size);

}  // namespace lumivance
