// SPDX-License-Identifier: GPL-3.0-or-later
// TLotsForm: "Conversion par lots". The pictures dropped onto the main
// window (files, or the pictures of folders) converted with the main
// window's luminosity, contrast and saturation by the batch engine, in the
// background: the list shows each picture's status, the bar the progress,
// and "Annuler" stops starting pictures. The window is not modal, so the
// main window stays usable while a batch runs.
//
// The settings below the list say what each picture goes through: a
// preset, a size, a turn, the format with its options, the metadata, the
// outputs' names and folder. They are held as the twin's options
// (Options(), RunOptions()) and read by the twin's own parser, so the
// window, « Copier la commande » and a saved preset all say one thing and
// write the same bytes. The first picture is shown before and after, with
// the size its output would have, worked out in the background.
#pragma once

#include "windows/OutputControls.h"

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QImage>

#include "convert/Batch.h"
#include "convert/Preset.h"
#include "desktop/LatestJob.h"
#include "windows/SideWindow.h"

class QCheckBox;
class QComboBox;
class QSpinBox;
class QTimer;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace lumivance {

class TLotsForm : public TSideWindow {
    Q_OBJECT
public:
    explicit TLotsForm(TDesktopServices& services, QWidget* parent = nullptr);
    ~TLotsForm() override;

    // The pictures to convert: files, and the pictures of folders (with
    // their sub-folders). Refused while a batch runs.
    void SetInputs(const std::vector<std::string>& paths);
    // The main window's slider values, applied in this order.
    void SetSliders(int luminosity, int contrast, int saturation);
    // Files dropped while a batch runs: a box says they were not added.
    void RefuseDrop(size_t count);
    // Shows the window without holding the main window.
    void ShowBeside();

    // "Convertir": starts the batch in the background.
    void ButtonCONVERTIRClick();
    // "Annuler" while a batch runs: stops starting pictures (those in
    // flight end); the same button reads "Fermer" otherwise and closes.
    void ButtonANNULERClick();
    bool Running() const { return running_; }
    // Waits for the background batch to end and shows its last results.
    void WaitUntilDone();

    // The settings the window would run with: its options read by the
    // twin's parser. A setting the parser refuses (a malformed name
    // pattern) raises EConvertError with the parser's message.
    TBatchSettings Settings() const;
    // The twin's options for what a picture goes through (what a preset
    // keeps): slider effects, size, turn, the preset's other options, the
    // format and its options, metadata, name pattern.
    std::vector<std::string> Options() const;
    // How the batch runs: output folder, existing files, sub-folders.
    std::vector<std::string> RunOptions() const;
    // "lumivance-convert OPTIONS -- INPUTS…", each word quoted for a POSIX
    // shell: the same batch from a terminal. Empty without inputs.
    std::string CommandLine() const;
    // « Copier la commande »: that line to the clipboard.
    void ButtonCOPIERClick();

    // Sets the controls from a preset's options; those no control shows
    // are kept as they stand and listed below the settings.
    void ApplyPreset(const TPreset& preset);
    // « Enregistrer comme préréglage… »: asks a name and saves Options()
    // under it, in the presets folder the twin reads.
    void ButtonPRESETClick();
    // « Parcourir… »: the folder dialog for the output folder.
    void ButtonPARCOURIRClick();

    // The size control's choices, in the list's order.
    using TSizeMode = lumivance::TSizeChoice;

    // Whether the before/after preview is being worked out.
    bool PreviewPending() const { return previewPending_; }
    // The last preview's predicted output size in bytes (0: none yet).
    int64_t PredictedBytes() const { return predictedBytes_; }
    const std::vector<TBatchItem>& Items() const { return items_; }

    QListWidget* ListeIMAGES;
    QLabel *LabelLUMINOSITE, *LabelCONTRASTE, *LabelSATURATION, *LabelETAT;
    QComboBox* ComboFORMAT;
    QLineEdit* EditDOSSIER;
    QComboBox* ComboEXISTANT;
    QProgressBar* BarreAVANCEMENT;
    QPushButton *ButtonCONVERTIR, *ButtonANNULER;
    QComboBox* ComboPRESET;
    QPushButton* ButtonPRESET;
    QComboBox *ComboTAILLE, *ComboROTATION, *ComboMETADONNEES;
    QSpinBox *EditLARGEUR, *EditHAUTEUR;
    QCheckBox* CheckAGRANDIR;  // « sans agrandir »
    QWidget* PanelOPTIONS;     // the chosen format's options
    QLineEdit* EditNOM;
    QLabel *LabelEXEMPLE, *LabelAUTRES;
    QPushButton *ButtonPARCOURIR, *ButtonCOPIER;
    QLabel *ImageAVANT, *ImageAPRES, *LabelPREDICTION;

protected:
    void FormClose() override;

private:
    void itemDone(const TBatchItem& item, size_t index);
    void finished();
    void showItem(size_t index);
    void setEditable(bool editable);
    // Rebuilds the format options' controls from the chosen format's row.
    void buildFormatOptions();
    void sizeModeChanged();
    void fillPresets(const std::string& select = {});
    void settingsChanged();
    void updateExample();
    void startPreview();

    struct TOptionControl {
        std::string option;  // "--quality"
        std::string field;   // "quality"
        QSpinBox* spin = nullptr;
        QCheckBox* check = nullptr;
    };
    std::vector<TOptionControl> optionControls_;
    std::vector<std::string> paths_;       // as dropped, for the command line
    std::vector<std::string> extra_;       // the preset's options no control shows
    bool applying_ = false;                // controls set by a preset: one refresh at the end
    QTimer* previewTimer_ = nullptr;
    TLatestJob preview_{this};
    bool previewPending_ = false;
    int64_t predictedBytes_ = 0;
    // What the preview learnt of the first picture, for the name example.
    int outWidth_ = 0, outHeight_ = 0;
    std::optional<std::time_t> taken_;

    std::vector<TBatchInput> inputs_;
    std::vector<TBatchItem> items_;
    int luminosity_ = 0, contrast_ = 0, saturation_ = 0;
    std::unique_ptr<TBatchRun> run_;
    std::thread worker_;
    bool running_ = false;
    int done_ = 0;  // items ended, for the bar
    QString mergedNote_;  // how many names led to a file already listed
};

}  // namespace lumivance
