// SPDX-License-Identifier: GPL-3.0-or-later
// TProgramForm: the main window. The left pane adjusts the opened picture
// live, the right pane holds what "Convertir" copied there, and the buttons
// around them run the commands. Every command runs through Dispatch, the
// one place where failures become the error box.
#pragma once

#include <QElapsedTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/HHComp.h"
#include "app/SizePrediction.h"
#include "codecs/Export.h"
#include "codecs/meta/Photo.h"
#include "desktop/DesktopServices.h"
#include "imaging/ImageAdapter.h"
#include "imaging/ImageColorizer.h"
#include "runtime/FileNames.h"

class QAction;
class QKeySequence;
class QLabel;
class QTimer;

namespace lumivance {

class TAsUrlLabel;
class TExTrackBar;
class TIconForm;
class TImageHost;
class TInformationForm;
class TExportOptionsForm;
class TLotsForm;
class TPictureControl;
class TProposForm;
class TQuickReportImage;
class TViewForm;

inline constexpr const char* kQuitQuestion = "Voulez-vous vraiment quitter le programme ?           ";
inline constexpr const char* kPrintQuestion = "Voulez-vous vraiment imprimer cette image ?            ";

// The side windows, made after the main window by the program entry.
struct TSideWindows {
    TQuickReportImage* QuickReportImage = nullptr;
    TInformationForm* InformationForm = nullptr;
    TProposForm* ProposForm = nullptr;
    TViewForm* ViewForm = nullptr;
    TIconForm* IconForm = nullptr;
    TLotsForm* LotsForm = nullptr;
};

// fileName made absolute against the current folder, "." and ".." removed.
std::string AbsoluteFileName(const std::string& fileName);

class TProgramForm : public QWidget {
    Q_OBJECT
public:
    TProgramForm(TDesktopServices& services, const std::string& programFolder, QWidget* parent = nullptr);
    ~TProgramForm() override;

    void SetSideWindows(const TSideWindows& windows) {
        side_ = windows;
        updateActions();
    }

    // Runs a command; an unhandled failure ends it with the error box, a
    // silent abort ends it quietly.
    void Dispatch(const std::function<void()>& command);

    // Opens a file as if it had been chosen in the open dialog (command line, drop).
    void OpenChosenFile(const std::string& fileName);
    // Several files or a folder dropped: the batch window with them and the
    // sliders' values. While a batch runs they are refused (false) and the
    // batch window says so.
    bool OpenBatch(const std::vector<std::string>& paths);

    // Handlers, under the window's names.
    void FormCreate();
    void Image8Click(QObject* sender = nullptr);   // open
    void Image12Click(QObject* sender = nullptr);  // reset the sliders
    void TrackBarLUMINOSITEChange(QObject* sender = nullptr);
    void TrackBarCONTRASTEChange(QObject* sender = nullptr);
    void TrackBarSATURATIONChange(QObject* sender = nullptr);
    void TrackBarLUMINOSITEEnter(QObject* sender = nullptr);
    void TrackBarCONTRASTEEnter(QObject* sender = nullptr);
    void TrackBarSATURATIONEnter(QObject* sender = nullptr);
    void PopupMenu1Popup(QObject* sender = nullptr);  // the quit question
    void Image20Click(QObject* sender = nullptr);  // convert
    void Image6Click(QObject* sender = nullptr);   // clear
    void Image4Click(QObject* sender = nullptr);   // cut
    void Image32Click(QObject* sender = nullptr);  // copy
    void Image5Click(QObject* sender = nullptr);   // paste
    void Image14Click(QObject* sender = nullptr);  // print
    void Image29Click(QObject* sender = nullptr);  // information
    void Image28Click(QObject* sender = nullptr);  // zoom
    void Image11Click(QObject* sender = nullptr);  // icon window
    void Image30Click(QObject* sender = nullptr);  // about
    void Image2Click(QObject* sender = nullptr);   // help
    void ImageBMPClick(QObject* sender = nullptr);
    void ImageJPGClick(QObject* sender = nullptr);
    void ImagePCXClick(QObject* sender = nullptr);
    void ImagePNGClick(QObject* sender = nullptr);
    void ImageTGAClick(QObject* sender = nullptr);
    void ImageTIFClick(QObject* sender = nullptr);
    // "Exporter sous…" (Ctrl+Maj+S): one save dialog listing every writable
    // format; the typed extension, or the chosen filter's, picks the format.
    // For an animated picture it offers every frame of the animation.
    void ExporterSousClick(QObject* sender = nullptr);

    // Ctrl+Maj+C: the command line that redoes what the window shows goes
    // to the clipboard (nothing without a picture opened from a file).
    void CopyCommandClick(QObject* sender = nullptr);
    // That line: the opened file, the slider values and the last export's
    // file (else a PNG file beside the opened one); empty without a file.
    std::string ConvertCommand() const;

    // Hold to compare: while on, the left pane shows the picture as opened.
    void SetComparing(bool on);
    bool Comparing() const { return comparing_; }

    // What each export button would write now, once the background
    // prediction for the export pane's picture is done.
    std::optional<int64_t> PredictedSize(TExportKind kind) const;
    bool PredictionPending() const { return predictionPending_; }

    TModalResult ShowConfirmation(const std::string& text) { return services_.ShowConfirmation(text); }
    // Makes Panel1 the active control.
    void ParkFocus();
    // True once the quit question was answered "&Oui" or the window closed.
    bool QuitRequested() const { return quitRequested_; }
    // The last chosen file name.
    const std::string& LastChosenFile() const { return OpenDialogGIF.fileName; }

    // " Options d'export", shown by "Exporter sous…" after the name.
    TExportOptionsForm* ExportOptionsForm = nullptr;

    // Picture panes.
    TImageColorizer Image1;
    TImageAdapter ImageEXPORT;
    // Over the left pane while comparing: the picture before the adjustments.
    TImageAdapter ImageCOMPARE;

    // Command buttons (Image18: the quit question).
    TPictureControl *Image6, *Image12, *Image4, *Image32, *Image5, *Image14;
    TPictureControl *Image8, *Image20, *Image29, *Image28, *Image11, *Image2, *Image30, *Image18;
    TPictureControl *ImageBMP, *ImageJPG, *ImagePCX, *ImagePNG, *ImageTGA, *ImageTIF;

    // The slider panel.
    QWidget* Panel1;
    QLabel *Label4, *Label3, *Label2;
    QLabel *LabelLUMINOSITE, *LabelCONTRASTE, *LabelSATURATION;
    TExTrackBar *TrackBarLUMINOSITE, *TrackBarCONTRASTE, *TrackBarSATURATION;

    // The footer.
    QLabel* Label5;
    TPictureControl *Image3, *Image15, *Image16, *Image26;
    TPictureControl *Image7, *Image19, *Image31, *Image10, *Image33, *Image24;
    QLabel* Label38;
    TAsUrlLabel* AsUrlLabel3;

    // Dialogs and components.
    TFileDialogSettings OpenDialogGIF;
    TFileDialogSettings SaveDialogBMP, SaveDialogJPG, SaveDialogPCX, SaveDialogPNG, SaveDialogTGA, SaveDialogTIF;
    TFileDialogSettings SaveDialogAll;
    THHComp HHComp1;

    // The window's keys: Ctrl+O open, Ctrl+Maj+S export as, Ctrl+P print,
    // Ctrl+Q the quit question, Ctrl+V paste, F11 zoom.
    QAction *ActionOUVRIR, *ActionEXPORTERSOUS, *ActionIMPRIMER, *ActionQUITTER, *ActionCOLLER, *ActionAGRANDIR;

    // The window's key-down handler (F1 through the help component) and key preview.
    TKeyEvent OnKeyDown;
    bool KeyPreview = false;

    TImageHost* Image1Host() const { return image1Host_; }
    TImageHost* ImageEXPORTHost() const { return imageExportHost_; }
    TImageHost* ImageCOMPAREHost() const { return compareHost_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The window's controls and keys, made once; createActions runs the
    // steps in stacking order.
    void createActions();
    void createFooterBand();
    void createPanes();
    void createCommandButtons();
    void createSliderPanel();
    void createFooterDecorations();
    void createKeyboardActions();
    QAction* keyboardAction(const char* name, const char* text, const QKeySequence& keys,
                            void (TProgramForm::*handler)(QObject*));
    // Which keys are live now, from the pictures, the chosen file and the side windows.
    void updateActions();
    TPictureControl* commandButton(const char* name, const char* picture, int left, int top, const char* hint,
                                   bool tooltip, void (TProgramForm::*handler)(QObject*));
    void resetSliders();
    void loadChosen(const std::string& fileName);
    void exportPicture(TExportKind kind, TFileDialogSettings& dialog);
    // The save dialog of each export button's format.
    std::vector<std::pair<TExportKind, TFileDialogSettings*>> exportDialogs();
    bool hasProcessedPicture();
    void schedulePrediction();
    void showPredictions();
    // Whether the left pane's picture came from the last chosen file.
    bool pictureFromFile() const;

    TDesktopServices& services_;
    TSideWindows side_;
    TImageHost* image1Host_ = nullptr;
    TImageHost* imageExportHost_ = nullptr;
    TImageHost* compareHost_ = nullptr;
    bool comparing_ = false;
    bool spaceCompare_ = false;
    // How long the left button has been held on the left pane; a hold is
    // a comparison, not a click.
    QElapsedTimer pressed_;
    bool heldLong_ = false;
    bool fromFile_ = false;
    // The opened file's metadata and what opening did to its pixels
    // (orientation, colour profile), for the information window and the
    // exports.
    TPictureMetadata openedMetadata_;
    TOpenedPhoto opened_;
    std::string lastExportFile_;
    // Whether that export wrote every frame of an animation.
    bool lastExportAllFrames_ = false;
    // The options panel's choices for that export, as the twin's options.
    std::vector<std::string> lastExportOptions_;
    std::unique_ptr<TExportSizePredictor> predictor_;
    QTimer* predictionRest_ = nullptr;
    TPredictedSizes predicted_;
    bool predictionPending_ = false;
    bool quitRequested_ = false;
    bool shownOnce_ = false;
};

}  // namespace lumivance
