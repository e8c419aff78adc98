// SPDX-License-Identifier: GPL-3.0-or-later
// TLotsForm: "Conversion par lots". The pictures dropped onto the main
// window (files, or the pictures of folders) converted with the main
// window's luminosity, contrast and saturation by the batch engine, in the
// background: the list shows each picture's status, the bar the progress,
// and "Annuler" stops starting pictures. The window is not modal, so the
// main window stays usable while a batch runs.
#pragma once

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "convert/Batch.h"
#include "windows/SideWindow.h"

class QComboBox;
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

    // The settings the window would run with.
    TBatchSettings Settings() const;
    const std::vector<TBatchItem>& Items() const { return items_; }

    QListWidget* ListeIMAGES;
    QLabel *LabelLUMINOSITE, *LabelCONTRASTE, *LabelSATURATION, *LabelETAT;
    QComboBox* ComboFORMAT;
    QLineEdit* EditDOSSIER;
    QComboBox* ComboEXISTANT;
    QProgressBar* BarreAVANCEMENT;
    QPushButton *ButtonCONVERTIR, *ButtonANNULER;

protected:
    void FormClose() override;

private:
    void itemDone(const TBatchItem& item, size_t index);
    void finished();
    void showItem(size_t index);
    void setEditable(bool editable);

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
