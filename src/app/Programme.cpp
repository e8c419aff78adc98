// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Programme.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <new>

#include "app/CommandLine.h"
#include "cli/Convert.h"
#include "controls/AsUrlLabel.h"
#include "controls/ExTrackBar.h"
#include "controls/ImageHost.h"
#include "controls/PictureControl.h"
#include "codecs/AnimationFrames.h"
#include "codecs/FormatTable.h"
#include "convert/ConvertJob.h"
#include "convert/GeometryOptions.h"
#include "imaging/Bitmap.h"
#include "runtime/Exception.h"
#include "runtime/ResourceLimit.h"
#include "runtime/Stream.h"
#include "windows/ExportOptions.h"
#include "windows/Icones.h"
#include "windows/ImpressionImage.h"
#include "windows/Informations.h"
#include "windows/Lots.h"
#include "windows/Propos.h"
#include "windows/Zooms.h"

namespace lumivance {

namespace {
// Runs the main window: a picture is opened, pasted or dropped into the left pane, adjusted by
// three sliders, passed to the right pane and written from there in a chosen format. loadChosen
// fills Image1's original picture, the slider handlers set Image1's effects, and Image20Click
// hands the result to ImageEXPORT, which the exports and the size prediction start from. Buttons,
// shortcuts and sliders run their handlers through Dispatch, which then refreshes the shortcuts.
// fromFile_, openedMetadata_ and opened_ tie the picture to its file, and the lastExport fields
// keep what ConvertCommand needs to repeat the last export.
constexpr const char* kCaption = "LUMIVANCE (1.2) — Convertisseur d'images";
constexpr const char* kStartFolder = "C:\\Lumivance";
constexpr const char* kCredit = "Ajustez et convertissez vos images GIF";
constexpr const char* kMailCaption = "lumivance@example.org";
constexpr const char* kMailUrl = "mailto:lumivance@example.org";
// A press on the left pane held this long compares; a shorter one is a click.
constexpr int kHoldMilliseconds = 300;
// The predicted sizes wait until "Convertir" has rested this long.
constexpr int kPredictionRestMilliseconds = 250;
// An export button's tooltip while its file's size is being measured.
constexpr const char* kComputingSize = "Calcul de la taille…";

QColor color(int r, int g, int b) { return QColor(r, g, b); }

QFont namedFont(const char* family, int pixelHeight) {
    QFont f{QString::fromUtf8(family)};
    f.setPixelSize(pixelHeight);
    return f;
}

QString picture(const char* name) { return QString(":/pictures/") + name; }

// A width left at -1 is measured from the text in the font the label takes from its parent at that
// moment, so the parent's font must be set first. The constructor does so before it creates the
// controls. Label38, which gets another font afterwards, is given its width instead.
QLabel* label(QWidget* parent, const char* name, const char* text, int left, int top, int width = -1,
              int height = 13, Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop) {
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    l->setObjectName(name);
    l->setAlignment(align);
    if (width < 0) width = l->sizeHint().width();
    l->setGeometry(left, top, width, height);
    return l;
}
}  // namespace

// The order matters: colours and font come first because the controls inherit them, then the
// controls, the predictor and the dialogs. The event filter goes in near the end, since
// eventFilter can be called from then on and reads members set up above it.
TProgramForm::TProgramForm(TDesktopServices& services, const std::string& programFolder, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      HHComp1(services),
      services_(services) {
    setObjectName("ProgramForm");
    setWindowTitle(QString::fromUtf8(kCaption));
    // The controls are placed at fixed pixel positions and no layout moves them, so the window
    // can't be resized.
    setFixedSize(770, 568);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, color(128, 64, 0));
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);
    setFont(namedFont("MS Sans Serif", 11));
    setAcceptDrops(true);

    createActions();
    predictor_ = std::make_unique<TExportSizePredictor>(this);
    predictionRest_ = new QTimer(this);
    // Starting a running timer again restarts its count, so several conversions in quick
    // succession lead to one measurement, 250 ms after the last.
    predictionRest_->setSingleShot(true);
    predictionRest_->setInterval(kPredictionRestMilliseconds);
    connect(predictionRest_, &QTimer::timeout, this, [this] {
        // The pane may hold nothing or a graphic of another kind. The second is drawn into a
        // TBitmap first; for an empty pane the pointer stays null. In the callback,
        // predictionPending_ is cleared before showPredictions runs: a format without a size then
        // gets its button's hint back instead of the "Calcul de la taille…" text.
        const auto* bitmap = dynamic_cast<const TBitmap*>(ImageEXPORT.Picture().Graphic());
        TBitmap converted;
        if (bitmap == nullptr && ImageEXPORT.Picture().Graphic() != nullptr) {
            converted.Assign(ImageEXPORT.Picture().Graphic());
            bitmap = &converted;
        }
        predictor_->Predict(bitmap, [this](const TPredictedSizes& sizes) {
            predicted_ = sizes;
            predictionPending_ = false;
            showPredictions();
        });
    });

    // One format's dialog filter: " Images Bitmaps (*.BMP)|*.bmp".
    auto buttonFilter = [](const TFormatRow& row) {
        std::string shown = row.extensions.front();
        // toupper is undefined for negative values, which a plain char can hold, hence the
        // unsigned char parameter.
        std::transform(shown.begin(), shown.end(), shown.begin(), [](unsigned char c) { return char(std::toupper(c)); });
        return std::string(" ") + row.label + " (*." + shown + ")|" + row.dialogPattern;
    };
    OpenDialogGIF.filter = buttonFilter(FormatOf(TExportKind::GIF));
    OpenDialogGIF.defaultExt = ".gif";
    OpenDialogGIF.initialDir = kStartFolder;
    for (auto& [kind, dialog] : exportDialogs()) {
        const TFormatRow& row = FormatOf(kind);
        dialog->filter = buttonFilter(row);
        dialog->defaultExt = row.dialogPattern;
        dialog->initialDir = kStartFolder;
    }
    // Every writable format, in the format table's order.
    for (const TFormatRow* f : WritableFormats()) {
        // The two lists name the same extensions with different separators: for "jpg" and "jpeg",
        // shown is "*.jpg *.jpeg", for the reader, and patterns is "*.jpg;*.jpeg", for the dialog.
        std::string shown, patterns;
        for (const std::string& e : f->extensions) {
            shown += (shown.empty() ? "*." : " *.") + e;
            patterns += (patterns.empty() ? "*." : ";*.") + e;
        }
        // The bar that parts a label from its patterns also parts one format from the next, so
        // every entry but the first begins with one.
        SaveDialogAll.filter += (SaveDialogAll.filter.empty() ? " " : "| ") + std::string(f->name) + " (" + shown + ")|" + patterns;
    }
    SaveDialogAll.defaultExt = "*.png";
    SaveDialogAll.initialDir = kStartFolder;
    ExportOptionsForm = new TExportOptionsForm(services, this);

    // OnKeyDown and KeyPreview are passed by reference, for the help component to change.
    // eventFilter reads both at each key press, so F1 reaches the help only through them.
    HHComp1.Loaded(OnKeyDown, KeyPreview, this, programFolder);
    qApp->installEventFilter(this);  // key preview: the window sees keys before its controls
    FormCreate();
}

// The filter is removed first, so that events sent during the destruction no longer reach a
// half-destroyed window. Image1, ImageCOMPARE and ImageEXPORT are members and die right after this
// body, while Qt would delete the child widgets later still, in the base class destructor. Without
// the explicit deletes the hosts would outlive the models they refer to.
TProgramForm::~TProgramForm() {
    qApp->removeEventFilter(this);
    predictor_.reset();
    // The hosts go before the models they show.
    delete compareHost_;
    delete image1Host_;
    delete imageExportHost_;
}

void TProgramForm::FormCreate() {
    // Widgets paint through Qt's backing store, which double-buffers every window.
    setAttribute(Qt::WA_PaintOnScreen, false);
}

// The handler is called through Dispatch with the button itself as its sender. A null hint leaves
// SetHint uncalled, and a null handler gives a button that does nothing when clicked.
TPictureControl* TProgramForm::commandButton(const char* name, const char* pictureName, int left, int top,
                                             const char* hint, bool tooltip,
                                             void (TProgramForm::*handler)(QObject*)) {
    auto* b = new TPictureControl(picture(pictureName), QRect(left, top, 32, 32), this);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    if (hint != nullptr) b->SetHint(QString::fromUtf8(hint), tooltip);
    if (handler != nullptr)
        connect(b, &TPictureControl::clicked, this, [this, b, handler] { Dispatch([=, this] { (this->*handler)(b); }); });
    return b;
}

void TProgramForm::createActions() {
    // In stacking order: the footer's band first, so everything else lies above it.
    createFooterBand();
    createPanes();
    createCommandButtons();
    createSliderPanel();
    createFooterDecorations();
    createKeyboardActions();
    // This must stay last: it uses the QAction pointers that createKeyboardActions has just set.
    updateActions();
}

void TProgramForm::createFooterBand() {
    Label5 = new QLabel(this);
    Label5->setObjectName("Label5");
    Label5->setGeometry(0, 418, 770, 150);
    // A plain child widget lets its parent's colour show through. Without this the darker footer
    // colour set below would not be painted.
    Label5->setAutoFillBackground(true);
    QPalette footer = Label5->palette();
    footer.setColor(QPalette::Window, color(80, 40, 0));
    Label5->setPalette(footer);
}

void TProgramForm::createPanes() {
    Image1.SetBounds(40, 16, 321, 321);
    Image1.SetCenter(true);
    Image1.SetProportional(true);
    image1Host_ = new TImageHost(Image1, this);
    image1Host_->setObjectName("Image1");
    connect(image1Host_, &TImageHost::clicked, this, [this] {
        // This test needs OnMouseUp below to have run before the click is signalled. A press of
        // 100 ms goes on to Image29Click; one of 400 ms only ends the comparison.
        if (heldLong_) return;  // the button was held to compare, not clicked
        Dispatch([this] { Image29Click(image1Host_); });
    });
    // Holding the left button on the left pane compares with the picture as opened.
    Image1.OnMouseDown = [this](TObject*, TMouseButton button, int, int) {
        if (button != TMouseButton::mbLeft) return;
        pressed_.start();
        heldLong_ = false;
        // The comparison starts with the press, before it is known whether this will be a click or
        // a hold, so a short click shows the original for a moment too.
        SetComparing(true);
    };
    Image1.OnMouseUp = [this](TObject*, TMouseButton button, int, int) {
        if (button != TMouseButton::mbLeft) return;
        // A hold of exactly 300 ms counts as long. The isValid test covers a release whose press
        // was never recorded: elapsed() has no meaning on a timer that was not started.
        heldLong_ = pressed_.isValid() && pressed_.elapsed() >= kHoldMilliseconds;
        // An invalid timer stands for "no button held", and eventFilter relies on that when the
        // window loses its activation.
        pressed_.invalidate();
        // If the space bar is still down, the comparison goes on until it is released.
        if (!spaceCompare_) SetComparing(false);
    };
    ImageCOMPARE.SetBounds(40, 16, 321, 321);
    ImageCOMPARE.SetCenter(true);
    ImageCOMPARE.SetProportional(true);
    compareHost_ = new TImageHost(ImageCOMPARE, this);
    compareHost_->setObjectName("ImageCOMPARE");
    // The pane's own background hides the adjusted picture wherever the
    // original is transparent.
    compareHost_->setAutoFillBackground(true);
    // The overlay has the same bounds as the left pane and appears in the middle of a press.
    // Letting the mouse through leaves image1Host_ beneath it in charge of presses and clicks.
    compareHost_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    compareHost_->hide();
    ImageEXPORT.SetBounds(409, 16, 321, 321);
    imageExportHost_ = new TImageHost(ImageEXPORT, this);
    imageExportHost_->setObjectName("ImageEXPORT");
}

void TProgramForm::createCommandButtons() {
    // The buttons are 32 pixels high and placed 38 apart, which leaves a gap of 6: one that starts
    // at 64 ends at 96, and the next starts at 102.
    Image6 = commandButton("Image6", "cmd-clear.svg", 4, 64, " Effacer ", false, &TProgramForm::Image6Click);
    Image12 = commandButton("Image12", "cmd-refresh.svg", 4, 102, " Rafraîchir ", false, &TProgramForm::Image12Click);
    Image4 = commandButton("Image4", "cmd-cut.svg", 4, 140, " Couper ", false, &TProgramForm::Image4Click);
    Image32 = commandButton("Image32", "cmd-copy.svg", 4, 178, " Copier ", false, &TProgramForm::Image32Click);
    Image5 = commandButton("Image5", "cmd-paste.svg", 4, 216, " Coller ", false, &TProgramForm::Image5Click);
    Image14 = commandButton("Image14", "cmd-print.svg", 4, 254, " Imprimer ", false, &TProgramForm::Image14Click);
    Image8 = commandButton("Image8", "cmd-open.svg", 369, 26, " Ouvrir ", false, &TProgramForm::Image8Click);
    Image20 = commandButton("Image20", "cmd-convert.svg", 369, 64, " Convertir ", false, &TProgramForm::Image20Click);
    Image29 = commandButton("Image29", "cmd-info.svg", 369, 102, " Informer ", false, &TProgramForm::Image29Click);
    Image28 = commandButton("Image28", "cmd-zoom.svg", 369, 140, " Agrandir ", false, &TProgramForm::Image28Click);
    Image11 = commandButton("Image11", "cmd-icon.svg", 369, 178, " Modifier ", false, &TProgramForm::Image11Click);
    Image2 = commandButton("Image2", "cmd-help.svg", 369, 216, " Quitter ", false, &TProgramForm::Image2Click);
    Image30 = commandButton("Image30", "cmd-about.svg", 369, 254, " Quitter ", false, &TProgramForm::Image30Click);
    Image18 = commandButton("Image18", "cmd-quit.svg", 369, 292, " Quitter ", false, &TProgramForm::PopupMenu1Popup);
    ImageBMP = commandButton("ImageBMP", "fmt-bmp.svg", 734, 64, nullptr, false, &TProgramForm::ImageBMPClick);
    ImageJPG = commandButton("ImageJPG", "fmt-jpg.svg", 734, 102, nullptr, false, &TProgramForm::ImageJPGClick);
    ImagePCX = commandButton("ImagePCX", "fmt-pcx.svg", 734, 140, nullptr, false, &TProgramForm::ImagePCXClick);
    // showPredictions compares the hint texts of this button and the next literally to decide
    // whether they are also tooltips. A change to either text, or to the tooltip argument, has to
    // be made there as well.
    ImagePNG = commandButton("ImagePNG", "fmt-png.svg", 734, 178, " Imprimer ", true, &TProgramForm::ImagePNGClick);
    ImageTGA = commandButton("ImageTGA", "fmt-tga.svg", 734, 216, " Exporter ", true, &TProgramForm::ImageTGAClick);
    ImageTIF = commandButton("ImageTIF", "fmt-tif.svg", 734, 254, nullptr, false, &TProgramForm::ImageTIFClick);
}

void TProgramForm::createSliderPanel() {
    // The slider panel, in the button-face colour, over the footer's top edge.
    Panel1 = new QWidget(this);
    Panel1->setObjectName("Panel1");
    // The panel runs from x = -4 to 773 in a window 770 wide, so its side edges lie outside the
    // view. It ends at y = 425 and covers the top 7 pixels of the footer band, which starts at
    // 418.
    Panel1->setGeometry(-4, 352, 777, 73);
    Panel1->setAutoFillBackground(true);
    Panel1->setFocusPolicy(Qt::StrongFocus);
    QPalette face = Panel1->palette();
    // The colour is taken from the application's palette because the panel's own palette has
    // inherited the window's brown.
    face.setColor(QPalette::Window, QApplication::palette().color(QPalette::Button));
    face.setColor(QPalette::WindowText, Qt::black);
    Panel1->setPalette(face);

    Label4 = label(Panel1, "Label4", "Luminosité", 26, 8);
    LabelLUMINOSITE = label(Panel1, "LabelLUMINOSITE", "0", 196, 8, 50, 13, Qt::AlignRight | Qt::AlignTop);
    Label3 = label(Panel1, "Label3", "Contraste", 278, 8);
    LabelCONTRASTE = label(Panel1, "LabelCONTRASTE", "0", 453, 8, 45, 13, Qt::AlignRight | Qt::AlignTop);
    Label2 = label(Panel1, "Label2", "Saturation", 530, 8);
    LabelSATURATION = label(Panel1, "LabelSATURATION", "0", 701, 8, 48, 13, Qt::AlignRight | Qt::AlignTop);

    auto slider = [this](const char* name, int left, void (TProgramForm::*change)(QObject*),
                         void (TProgramForm::*enter)(QObject*)) {
        auto* t = new TExTrackBar(Panel1);
        t->setObjectName(name);
        t->setGeometry(left, 22, 241, 41);
        t->ApplyProgramSettings(-255, 255, 0, 51, namedFont("MS Sans Serif", 11));
        // The signals are connected after ApplyProgramSettings, so a value set there doesn't run a
        // handler. The handlers read the TrackBar members, not their sender, and those members are
        // assigned only once this lambda has returned.
        connect(t, &QSlider::valueChanged, this, [this, t, change] { Dispatch([=, this] { (this->*change)(t); }); });
        connect(t, &TExTrackBar::entered, this, [this, t, enter] { Dispatch([=, this] { (this->*enter)(t); }); });
        // A double click puts the slider back to 0.
        connect(t, &TExTrackBar::doubleClicked, this, [t] { t->setValue(0); });
        return t;
    };
    TrackBarLUMINOSITE = slider("TrackBarLUMINOSITE", 16, &TProgramForm::TrackBarLUMINOSITEChange,
                                &TProgramForm::TrackBarLUMINOSITEEnter);
    TrackBarCONTRASTE = slider("TrackBarCONTRASTE", 268, &TProgramForm::TrackBarCONTRASTEChange,
                               &TProgramForm::TrackBarCONTRASTEEnter);
    TrackBarSATURATION = slider("TrackBarSATURATION", 520, &TProgramForm::TrackBarSATURATIONChange,
                                &TProgramForm::TrackBarSATURATIONEnter);
    // Panel1 first, then the sliders in their tab order (contrast, saturation, luminosity).
    setTabOrder(Panel1, TrackBarCONTRASTE);
    setTabOrder(TrackBarCONTRASTE, TrackBarSATURATION);
    setTabOrder(TrackBarSATURATION, TrackBarLUMINOSITE);
}

void TProgramForm::createFooterDecorations() {
    // Footer decorations: they do nothing when clicked.
    auto decoration = [this](const char* name, const char* pictureName, QRect bounds) {
        auto* d = new TPictureControl(picture(pictureName), bounds, this);
        d->setObjectName(name);
        return d;
    };
    Image3 = decoration("Image3", "banner.svg", QRect(152, 428, 465, 78));
    Image15 = decoration("Image15", "bar.svg", QRect(16, 452, 177, 33));
    Image16 = decoration("Image16", "bar.svg", QRect(577, 452, 177, 33));
    Image26 = decoration("Image26", "fmt-gif.svg", QRect(65, 448, 80, 80));
    Image7 = decoration("Image7", "fmt-bmp.svg", QRect(609, 452, 32, 32));
    Image19 = decoration("Image19", "fmt-jpg.svg", QRect(649, 452, 32, 32));
    Image31 = decoration("Image31", "fmt-pcx.svg", QRect(689, 452, 32, 32));
    Image10 = decoration("Image10", "fmt-png.svg", QRect(609, 489, 32, 32));
    Image33 = decoration("Image33", "fmt-tga.svg", QRect(649, 489, 32, 32));
    Image24 = decoration("Image24", "fmt-tif.svg", QRect(689, 489, 32, 32));
    Image10->SetHint(QString::fromUtf8(" Imprimer "), true);
    Image33->SetHint(QString::fromUtf8(" Imprimer "), true);

    const QColor cream = color(255, 255, 232);
    Label38 = label(this, "Label38", kCredit, 129, 512, 513, 25, Qt::AlignHCenter | Qt::AlignTop);
    Label38->setFont(namedFont("Arial", 19));
    QPalette creamText = Label38->palette();
    creamText.setColor(QPalette::WindowText, cream);
    Label38->setPalette(creamText);

    AsUrlLabel3 = new TAsUrlLabel(this);
    AsUrlLabel3->setObjectName("AsUrlLabel3");
    AsUrlLabel3->setGeometry(272, 534, 227, 22);
    AsUrlLabel3->SetNormalLook(namedFont("Arial", 19), cream);
    AsUrlLabel3->SetHoverLook(namedFont("Arial", 19), color(255, 255, 128));
    AsUrlLabel3->SetCaption(QString::fromUtf8(kMailCaption));
    // Both captions are the same text, so only the colour changes under the pointer.
    AsUrlLabel3->SetHoverCaption(QString::fromUtf8(kMailCaption));
    AsUrlLabel3->SetUrl(kMailUrl);
    AsUrlLabel3->OpenUrl = [this](const std::string& url) { Dispatch([this, url] { services_.OpenUrl(url); }); };
}

QAction* TProgramForm::keyboardAction(const char* name, const char* text, const QKeySequence& keys,
                                      void (TProgramForm::*handler)(QObject*)) {
    auto* action = new QAction(QString::fromUtf8(text), this);
    action->setObjectName(name);
    action->setShortcut(keys);
    // The window's own keys: they act wherever its focus is (always Panel1,
    // since the sliders give theirs up), never in the side windows.
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this,
            [this, handler] { Dispatch([this, handler] { (this->*handler)(this); }); });
    // A shortcut works only once its action has been added to a widget. Being the action's parent
    // is not enough for that.
    addAction(action);
    return action;
}

void TProgramForm::createKeyboardActions() {
    using K = QKeySequence;
    ActionOUVRIR = keyboardAction("ActionOUVRIR", "Ouvrir", K(Qt::CTRL | Qt::Key_O), &TProgramForm::Image8Click);
    ActionEXPORTERSOUS = keyboardAction("ActionEXPORTERSOUS", "Exporter sous…", K(Qt::CTRL | Qt::SHIFT | Qt::Key_S),
                                        &TProgramForm::ExporterSousClick);
    ActionIMPRIMER = keyboardAction("ActionIMPRIMER", "Imprimer", K(Qt::CTRL | Qt::Key_P), &TProgramForm::Image14Click);
    ActionQUITTER = keyboardAction("ActionQUITTER", "Quitter", K(Qt::CTRL | Qt::Key_Q), &TProgramForm::PopupMenu1Popup);
    ActionCOLLER = keyboardAction("ActionCOLLER", "Coller", K(Qt::CTRL | Qt::Key_V), &TProgramForm::Image5Click);
    ActionAGRANDIR = keyboardAction("ActionAGRANDIR", "Agrandir", K(Qt::Key_F11), &TProgramForm::Image28Click);
}

void TProgramForm::updateActions() {
    // Each key is live exactly when its command would act; the commands
    // still check for themselves, whichever way they are reached.
    const bool exportable = ImageEXPORT.Picture().Graphic() != nullptr;
    // These conditions repeat the tests at the top of Image14Click, Image28Click and
    // ExporterSousClick. A change to one of those tests has to be made here too, or a key would be
    // live for a command that does nothing, or dead for one that would act.
    const bool chosenFile = hasProcessedPicture() && !OpenDialogGIF.fileName.empty();
    ActionOUVRIR->setEnabled(true);
    ActionEXPORTERSOUS->setEnabled(exportable);
    ActionIMPRIMER->setEnabled(hasProcessedPicture() && side_.QuickReportImage != nullptr);
    ActionQUITTER->setEnabled(true);
    ActionCOLLER->setEnabled(true);
    ActionAGRANDIR->setEnabled(chosenFile && side_.ViewForm != nullptr);
}

void TProgramForm::Dispatch(const std::function<void()>& command) {
    // Handlers don't call updateActions themselves, so code that changes the pictures or the
    // chosen file name should run inside Dispatch. The calls may nest: a handler that moves a
    // slider passes through here again for the slider's own handler.
    RunCommand(services_, command);
    // A command may have changed the pictures or the chosen file.
    updateActions();
}

// The sliders' entered handlers come here as well, so a slider gives the focus back as soon as it
// gets it.
void TProgramForm::ParkFocus() { Panel1->setFocus(Qt::OtherFocusReason); }

bool TProgramForm::hasProcessedPicture() { return Image1.Picture().Graphic() != nullptr; }

void TProgramForm::resetSliders() {
    // setValue signals only a real change. A slider that moves runs its handler, which updates
    // Image1 and the label; one already at 0 signals nothing, which is why the labels are also
    // written directly below.
    TrackBarLUMINOSITE->setValue(0);
    TrackBarCONTRASTE->setValue(0);
    TrackBarSATURATION->setValue(0);
    LabelLUMINOSITE->setText("0");
    LabelCONTRASTE->setText("0");
    LabelSATURATION->setText("0");
}

void TProgramForm::loadChosen(const std::string& fileName) {
    OpenDialogGIF.fileName = fileName;
    // From here until the last line the window counts as having no file. If reading fails with an
    // exception, the left pane stays empty and fromFile_ stays false, so neither ConvertCommand
    // nor the information window uses the new name although it is already stored.
    fromFile_ = false;
    Image1.PictureOriginal().SetGraphic(nullptr);
    // Opened apart first: the colorizer replaces what it is given by a
    // bitmap, without the reader's metadata. The picture is shown upright
    // and in sRGB.
    TPicture opened;
    opened.LoadFromFile(fileName);
    // The metadata must be taken now, because the Assign below may replace the graphic it comes
    // from. Without a graphic it is reset, so nothing from the previous file remains.
    openedMetadata_ = opened.Graphic() != nullptr ? opened.Graphic()->Metadata() : TPictureMetadata{};
    if (opened.Graphic() != nullptr) {
        // A null result means there is no replacement, and the graphic stays as it was read.
        // opened_ is kept in the window because the exports pass it to OutputMetadata later.
        if (std::unique_ptr<TBitmap> prepared = PrepareOpened(*opened.Graphic(), {}, false, opened_))
            opened.Assign(prepared.get());
    }
    Image1.PictureOriginal().Assign(&opened);
    fromFile_ = true;
}

// The flag records only where the last loaded picture came from, so the pane is checked as well
// for a picture to act on.
bool TProgramForm::pictureFromFile() const { return fromFile_ && Image1.Picture().Graphic() != nullptr; }

std::string TProgramForm::ConvertCommand() const {
    // The empty string means "no command to offer", and CopyCommandClick then leaves the clipboard
    // alone.
    if (!pictureFromFile() || OpenDialogGIF.fileName.empty()) return {};
    const std::string& input = OpenDialogGIF.fileName;
    // Before the first export there is no output name, so one is derived from the input:
    // "in/chat.gif" gives "in/chat.png". The all-frames flag and the panel's options are likewise
    // used only once an export has been made.
    const std::string output = lastExportFile_.empty() ? ChangeFileExt(input, ".png") : lastExportFile_;
    return ConvertCommandLine(input, TrackBarLUMINOSITE->value(), TrackBarCONTRASTE->value(),
                              TrackBarSATURATION->value(), output,
                              lastExportAllFrames_ && !lastExportFile_.empty(),
                              lastExportFile_.empty() ? std::vector<std::string>{} : lastExportOptions_);
}

void TProgramForm::CopyCommandClick(QObject*) {
    const std::string line = ConvertCommand();
    if (!line.empty()) services_.SetClipboardText(line);
}

void TProgramForm::SetComparing(bool on) {
    if (on == comparing_) return;
    // With no original there is nothing to show. comparing_ stays false, so the matching call with
    // false on release returns at once.
    if (on && Image1.PictureOriginal().Graphic() == nullptr) return;
    comparing_ = on;
    if (on) {
        ImageCOMPARE.SetPicture(&Image1.PictureOriginal());
        QPalette pane = compareHost_->palette();
        // The overlay is filled with the window's own background colour, read each time it is
        // shown, so that it looks like the pane it covers.
        pane.setColor(QPalette::Window, palette().color(QPalette::Window));
        compareHost_->setPalette(pane);
        compareHost_->raise();
        compareHost_->show();
    } else {
        compareHost_->hide();
        ImageCOMPARE.SetPicture(nullptr);
    }
}

std::optional<int64_t> TProgramForm::PredictedSize(TExportKind kind) const { return predicted_.Of(kind); }

std::vector<std::pair<TExportKind, TFileDialogSettings*>> TProgramForm::exportDialogs() {
    // The pointers lead to the window's own dialog settings, so the constructor's loop over this
    // list sets up the members themselves although the list is a temporary. Each pair must agree
    // with the one its ImageXXXClick handler passes to exportPicture.
    return {{TExportKind::BMP, &SaveDialogBMP}, {TExportKind::JPEG, &SaveDialogJPG}, {TExportKind::PCX, &SaveDialogPCX},
            {TExportKind::PNG, &SaveDialogPNG}, {TExportKind::TGA, &SaveDialogTGA}, {TExportKind::TIFF, &SaveDialogTIF}};
}

void TProgramForm::schedulePrediction() {
    // The sizes shown are dropped at once; the new ones follow once the
    // pane has rested, and a change in between cancels them.
    predictor_->Cancel();
    predicted_ = TPredictedSizes{};
    // With an empty right pane nothing is pending: showPredictions gives the buttons their hints
    // back and the timer is not started.
    predictionPending_ = ImageEXPORT.Picture().Graphic() != nullptr;
    showPredictions();
    if (predictionPending_) predictionRest_->start();
}

void TProgramForm::showPredictions() {
    const std::pair<TExportKind, TPictureControl*> buttons[] = {
        {TExportKind::BMP, ImageBMP}, {TExportKind::JPEG, ImageJPG}, {TExportKind::PCX, ImagePCX},
        {TExportKind::PNG, ImagePNG}, {TExportKind::TGA, ImageTGA}, {TExportKind::TIFF, ImageTIF}};
    // Each button is in one of three states, tested in this order: its size is known, a
    // measurement is under way, or neither. In the last case SetHint puts the button's own hint
    // back, as a tooltip only for the two texts that were created that way.
    for (const auto& [kind, b] : buttons) {
        if (const auto bytes = predicted_.Of(kind))
            b->setToolTip(QString::fromStdString(FormatPredictedSize(*bytes)));
        else if (predictionPending_)
            // While the size is being measured the tooltip says so, never a
            // button's hint that reads like another command.
            b->setToolTip(QString::fromUtf8(kComputingSize));
        else
            b->SetHint(b->Hint(), b->Hint() == " Imprimer " || b->Hint() == " Exporter ");
    }
}

void TProgramForm::Image8Click(QObject*) {
    if (auto chosen = services_.OpenPictureDialog(OpenDialogGIF)) loadChosen(*chosen);
    // This also runs after a cancelled dialog: the picture stays and its adjustments go back to 0.
    // If loadChosen throws, the sliders keep their values.
    resetSliders();
    ParkFocus();
}

std::string AbsoluteFileName(const std::string& fileName) {
    namespace fs = std::filesystem;
    // An empty name has to stay empty, since the other methods read it as "no file chosen".
    if (fileName.empty()) return fileName;
    std::error_code error;
    const fs::path absolute = fs::absolute(fs::path(fileName), error);
    // The overload with an error code reports a failure instead of throwing, and the name is then
    // used as it was given.
    if (error) return fileName;
    // "in/./chat.gif" and "in/../in/chat.gif" read as the dialog would show them.
    return absolute.lexically_normal().string();
}

void TProgramForm::OpenChosenFile(const std::string& fileName) {
    // A name relative to the folder the program started in is made absolute
    // now: the next dialogs and the information window need its folder.
    const std::string absolute = AbsoluteFileName(fileName);
    // The steps are those of a file picked in the dialog. The name is captured by value, so the
    // command doesn't depend on the caller's string.
    Dispatch([this, absolute] {
        loadChosen(absolute);
        resetSliders();
        ParkFocus();
    });
}

void TProgramForm::Image12Click(QObject*) {
    // Only the adjustments are undone; the file is not read again.
    resetSliders();
    ParkFocus();
}

void TProgramForm::TrackBarLUMINOSITEChange(QObject*) {
    // Within this window a brightness value reaches Image1 by this line alone, whether it comes
    // from the mouse, a double click or resetSliders. Contrast and saturation work the same way.
    Image1.SetPicBrightness(TrackBarLUMINOSITE->value());
    LabelLUMINOSITE->setText(QString::number(TrackBarLUMINOSITE->value()));
}

void TProgramForm::TrackBarCONTRASTEChange(QObject*) {
    Image1.SetPicContrast(TrackBarCONTRASTE->value());
    LabelCONTRASTE->setText(QString::number(TrackBarCONTRASTE->value()));
}

void TProgramForm::TrackBarSATURATIONChange(QObject*) {
    Image1.SetPicSaturation(TrackBarSATURATION->value());
    LabelSATURATION->setText(QString::number(TrackBarSATURATION->value()));
}

void TProgramForm::TrackBarLUMINOSITEEnter(QObject*) { ParkFocus(); }
void TProgramForm::TrackBarCONTRASTEEnter(QObject*) { ParkFocus(); }
void TProgramForm::TrackBarSATURATIONEnter(QObject*) { ParkFocus(); }

void TProgramForm::PopupMenu1Popup(QObject*) {
    if (ShowConfirmation(kQuitQuestion) == mrYes) {
        // quit() has no effect when no event loop is running; the flag records the answer in
        // either case.
        quitRequested_ = true;
        QCoreApplication::quit();  // the loop ends once this event has been handled
    }
    ParkFocus();
}

void TProgramForm::Image20Click(QObject*) {
    ImageEXPORT.SetPicture(&Image1.Picture());
    // This comes after SetPicture because it looks at ImageEXPORT to decide whether there is
    // anything to measure.
    schedulePrediction();
    ParkFocus();
}

void TProgramForm::Image6Click(QObject*) {
    // The name in OpenDialogGIF is kept, so the next dialogs still start from its folder. Clearing
    // this flag is what stops ConvertCommand and the information window from using that name for a
    // picture that is gone.
    fromFile_ = false;
    Image1.PictureOriginal().SetGraphic(nullptr);
}

void TProgramForm::Image32Click(QObject*) {
    // The cast gives null both for an empty pane and for a graphic that is not a TBitmap.
    services_.SetClipboardPicture(dynamic_cast<const TBitmap*>(Image1.Picture().Graphic()));
}

void TProgramForm::Image4Click(QObject* sender) {
    Image32Click(sender);  // a failed copy leaves the picture in place
    Image6Click(sender);
}

void TProgramForm::Image5Click(QObject*) {
    // The pane is emptied before the clipboard is read, so a clipboard without a picture leaves it
    // empty. With the flag off, exports made afterwards don't carry the metadata of the last
    // opened file.
    fromFile_ = false;
    Image1.PictureOriginal().SetGraphic(nullptr);
    if (std::unique_ptr<TBitmap> pasted = services_.ClipboardPicture()) Image1.PictureOriginal().SetGraphic(pasted.get());
}

void TProgramForm::Image14Click(QObject*) {
    if (!hasProcessedPicture()) return;
    if (ShowConfirmation(kPrintQuestion) != mrYes) return;
    // updateActions switches off only the keyboard shortcut when the report window is absent. The
    // button can still get here, so the pointer is checked again.
    if (side_.QuickReportImage == nullptr) return;
    // The printout shows the picture as opened, without the adjustments.
    side_.QuickReportImage->QRImage1.SetPicture(&Image1.PictureOriginal());
    side_.QuickReportImage->Print();
}

void TProgramForm::Image29Click(QObject*) {
    // The window describes a file: a pasted picture has none, and the last
    // file's name and size beside the pasted picture's would describe neither.
    if (!pictureFromFile() || OpenDialogGIF.fileName.empty() || side_.InformationForm == nullptr) return;
    // A date that cannot be read fails here: the window is not shown.
    side_.InformationForm->Fill(Image1.Picture(), OpenDialogGIF.fileName, openedMetadata_);
    side_.InformationForm->ShowModal();
    ParkFocus();
}

void TProgramForm::Image28Click(QObject*) {
    if (!hasProcessedPicture() || OpenDialogGIF.fileName.empty() || side_.ViewForm == nullptr) return;
    side_.ViewForm->Image1.SetPicture(&Image1.Picture());
    side_.ViewForm->ShowModal();
}

void TProgramForm::Image11Click(QObject*) {
    if (!hasProcessedPicture() || OpenDialogGIF.fileName.empty() || side_.IconForm == nullptr) return;
    side_.IconForm->Image1.SetPicture(&Image1.Picture());
    side_.IconForm->ShowModal();
}

void TProgramForm::Image30Click(QObject*) {
    if (side_.ProposForm != nullptr) side_.ProposForm->ShowModal();
}

void TProgramForm::Image2Click(QObject*) { HHComp1.ShowHelpIndex(); }

void TProgramForm::exportPicture(TExportKind kind, TFileDialogSettings& dialog) {
    TGraphic* graphic = ImageEXPORT.Picture().Graphic();
    // Nothing has been passed to the right pane yet, or it was passed empty: the button does
    // nothing, without a message.
    if (graphic == nullptr) return;
    const std::string& last = OpenDialogGIF.fileName;
    dialog.initialDir = ExtractFileDir(last);
    // The first extension in the format's row is the one proposed. A row that starts with "png"
    // gives ".png".
    dialog.fileName = ProposedFileName(last, "." + FormatOf(kind).extensions.front());
    const auto chosen = services_.SavePictureDialog(dialog);
    if (!chosen) return;
    dialog.fileName = *chosen;
    // The export pane holds a 24-bit bitmap; anything else is drawn into one first.
    TBitmap converted;
    const TBitmap* bitmap = dynamic_cast<const TBitmap*>(graphic);
    if (bitmap == nullptr) {
        converted.Assign(graphic);
        bitmap = &converted;
    }
    // The format buttons show no options panel, so the JPEG quality is fixed here, whereas
    // ExporterSousClick takes its options from the panel.
    TExportOptions options;
    options.jpegQuality = 80;
    options.confirm = [this](const std::string& question) { return ShowConfirmation(question) == mrYes; };
    // Metadata belongs to an opened file only. The dimensions passed are those of the bitmap about
    // to be written, not those recorded when the file was read.
    if (pictureFromFile()) options.metadata = OutputMetadata(openedMetadata_, {}, opened_, bitmap->Width(), bitmap->Height());
    WriteConverted(*bitmap, kind, *chosen, options);
    // These fields are set only after the write has returned. If it throws, ConvertCommand still
    // describes the export before this one. The options are emptied because this path has none to
    // repeat.
    lastExportFile_ = *chosen;
    lastExportAllFrames_ = false;
    lastExportOptions_.clear();
}

namespace {

constexpr const char* kMsgExportEveryFrame = "Exporter toutes les images de l'animation ?";
// "Extension inconnue : x.xyz (.bmp, .jpg, …, .webp ou .avif)".
std::string unknownExportExtension(const std::string& name) {
    return "Extension inconnue : " + name + " (" + WritableExtensionList(false, true) + ")";
}

// The effects set on one colorizer, set on another (only those in use, so
// exclusive effects keep the one chosen).
void CopyColorizerEffects(const TImageColorizer& from, TImageColorizer& to) {
    // A value of 0 or false counts as unused and is skipped, so nothing here switches an effect
    // off: the target must start without effects. An effect missing from this list would be lost
    // when every frame of an animation is exported, since that path gets the window's settings
    // only from here.
    if (from.PicBrightness()) to.SetPicBrightness(from.PicBrightness());
    if (from.PicContrast()) to.SetPicContrast(from.PicContrast());
    if (from.PicSaturation()) to.SetPicSaturation(from.PicSaturation());
    if (from.PicGrayScale()) to.SetPicGrayScale(true);
    if (from.PicInvert()) to.SetPicInvert(true);
    if (from.PicLightness()) to.SetPicLightness(from.PicLightness());
    if (from.PicDarkness()) to.SetPicDarkness(from.PicDarkness());
    if (from.PicSplitlight()) to.SetPicSplitlight(from.PicSplitlight());
    if (from.PicPosterize()) to.SetPicPosterize(from.PicPosterize());
    if (from.PicSolorize()) to.SetPicSolorize(from.PicSolorize());
    if (from.PicColorNoise()) to.SetPicColorNoise(from.PicColorNoise());
    if (from.PicMonoNoise()) to.SetPicMonoNoise(from.PicMonoNoise());
    if (from.PicEmboss()) to.SetPicEmboss(true);
    if (from.PicMosaic()) to.SetPicMosaic(from.PicMosaic());
    if (from.PicSplitBlur()) to.SetPicSplitBlur(from.PicSplitBlur());
    if (from.PicGaussianBlur()) to.SetPicGaussianBlur(from.PicGaussianBlur());
    if (from.PicAntiAlias()) to.SetPicAntiAlias(from.PicAntiAlias());
    if (from.PicTrace()) to.SetPicTrace(from.PicTrace());
    if (from.PicTile()) to.SetPicTile(from.PicTile());
}

}  // namespace

// There are three ways to write, tried in this order: every frame of an animation, the source file
// converted again with the panel's options, or the pixels of the right pane. Each one records the
// lastExport fields at its very end, so a cancelled or failed export leaves the previous command
// available.
void TProgramForm::ExporterSousClick(QObject*) {
    TGraphic* graphic = ImageEXPORT.Picture().Graphic();
    if (graphic == nullptr) return;
    const std::string& last = OpenDialogGIF.fileName;
    SaveDialogAll.initialDir = ExtractFileDir(last);
    SaveDialogAll.fileName = ProposedFileName(last, ".png");
    const auto chosen = services_.SavePictureDialog(SaveDialogAll);
    if (!chosen) return;
    SaveDialogAll.fileName = *chosen;
    // The extension the user typed or kept decides the format, not the filter picked in the
    // dialog. An unknown one fails here, before the options panel opens and before anything is
    // written.
    const TFormatRow* format = FindExportFormat(ExtractFileExt(*chosen));
    if (format == nullptr)
        throw EInvalidGraphicOperation(unknownExportExtension(ExtractFileName(*chosen)));
    // The options panel after the name: format options, size, metadata.
    if (ExportOptionsForm != nullptr && !ExportOptionsForm->Ask(*format, *chosen)) return;
    const std::vector<std::string> panel =
        ExportOptionsForm != nullptr ? ExportOptionsForm->Options() : std::vector<std::string>{};
    // The panel's choices read by the twin's parser, with the sliders, as
    // the copied command gives them: one meaning for both.
    const std::string source = pictureFromFile() ? OpenDialogGIF.fileName : std::string();
    TConvertArguments parsed;
    {
        // With brightness 40, the other sliders at 0 and a panel giving "--long-edge" and "800",
        // the words are: --brightness 40 --long-edge 800 -- in.gif out.jpg.
        std::vector<std::string> args;
        const std::pair<const char*, int> sliders[] = {{"--brightness", TrackBarLUMINOSITE->value()},
                                                       {"--contrast", TrackBarCONTRASTE->value()},
                                                       {"--saturation", TrackBarSATURATION->value()}};
        for (const auto& [option, value] : sliders)
            if (value != 0) args.insert(args.end(), {option, std::to_string(value)});
        args.insert(args.end(), panel.begin(), panel.end());
        // "--" lets either name begin with a dash. A pasted picture has no name, so the word
        // "entrée" takes the input's place for the parser; it is not opened, because every read
        // below goes through source, which is then empty.
        args.insert(args.end(), {"--", source.empty() ? std::string("entrée") : source, *chosen});
        std::string error;
        if (!ParseConvertArguments(args, parsed, error)) throw EConvertError(error);
    }
    std::vector<TGeometryStep> geometry;
    // The steps keep the order in which the parser returned them; the placement stored beside each
    // one is not used here.
    for (const TPlacedGeometryStep& g : parsed.batch.geometry) geometry.push_back(g.step);
    // With no option from the panel, TExportOptions' own defaults apply, whatever the parser has
    // put in its result. The question handler is added afterwards because it is needed in both
    // cases.
    TExportOptions options = panel.empty() ? TExportOptions{} : parsed.batch.options;
    options.confirm = [this](const std::string& question) { return ShowConfirmation(question) == mrYes; };

    // An animation (a GIF of several frames, an animated WebP) can go out
    // whole: one animated file, or one picture per frame, each through the
    // window's current effects and the panel's size.
    TAnimation animation;
    // The format that may animate, by the file's content as it was opened.
    const TFormatRow* read = source.empty() ? nullptr : RecogniseContent(ReadFileHead(source, kRecogniseBytes));
    // A strong match on the content decides. Otherwise the extension is asked, and its answer
    // replaces a weak match even when it is null. A picture without a source file gets null from
    // both and is never treated as an animation.
    if (read == nullptr || !read->strong) read = source.empty() ? nullptr : FindReadFormat(ExtractFileExt(source));
    // The whole file is read again, as the window keeps only one picture of it, so this is done
    // only for formats that can hold an animation.
    if (read != nullptr && read->readsAnimation) animation = LoadAnimation(source);
    // A file with a single frame raises no question. It takes the still-picture way below, as does
    // an animation when the answer is no.
    if (animation.frames.size() > 1 && ShowConfirmation(kMsgExportEveryFrame) == mrYes) {
        // The effects are applied to the frames at their full size and the geometry comes after.
        // The right pane's way below keeps the same order, since its pixels are already adjusted
        // when they are resized.
        ProcessFrames(animation, [this](TImageColorizer& colorizer) { CopyColorizerEffects(Image1, colorizer); });
        if (!geometry.empty()) ApplyGeometrySteps(animation, geometry);
        WriteAllFrames(animation, format->id, *chosen, options);
        lastExportFile_ = *chosen;
        lastExportAllFrames_ = true;
        lastExportOptions_ = panel;
        return;
    }
    // Both conditions are needed: without options the right pane's pixels are written as they are,
    // and without a source there is no file to convert.
    if (!panel.empty() && !source.empty()) {
        // A picture from a file with options: the twin's own road from the
        // file (its reduced decode for a large reduction included), so the
        // copied command writes these very bytes.
        TConvertJob job;
        job.input = source;
        // The recipe is built from parsed.batch, which holds the sliders and the panel's options
        // as they stand now. Nothing from the right pane enters this job.
        job.recipe = RecipeOf(parsed.batch);
        job.recipe.format = format->id;
        // The question handler was set on options, a separate copy, so it has to be passed to the
        // recipe explicitly.
        job.recipe.options.confirm = options.confirm;
        job.output = *chosen;
        const TConvertOutcome outcome = RunConvertJob(job);
        // A failed job is reported in its outcome. Turning that into an exception skips the
        // recording of the export below.
        if (!outcome.Ok()) throw EConvertError(outcome.message);
    } else {
        // converted and sized own the pixels that bitmap may point to, so both must live until
        // WriteConverted has returned. A null sized means no resizing, and bitmap stays as it was.
        TBitmap converted;
        const TBitmap* bitmap = dynamic_cast<const TBitmap*>(graphic);
        if (bitmap == nullptr) {
            converted.Assign(graphic);
            bitmap = &converted;
        }
        // A pasted picture: the panel's size on the pane's pixels.
        std::unique_ptr<TBitmap> sized = geometry.empty() ? nullptr : ApplyGeometrySteps(*bitmap, geometry);
        if (sized != nullptr) bitmap = sized.get();
        // This comes after the resizing because the metadata is given the dimensions of the
        // picture actually written. A 1600 x 1200 picture reduced to 800 x 600 passes 800 and 600.
        if (pictureFromFile())
            options.metadata = OutputMetadata(openedMetadata_, {}, opened_, bitmap->Width(), bitmap->Height());
        WriteConverted(*bitmap, format->id, *chosen, options);
    }
    lastExportFile_ = *chosen;
    lastExportAllFrames_ = false;
    lastExportOptions_ = panel;
}

void TProgramForm::ImageBMPClick(QObject*) { exportPicture(TExportKind::BMP, SaveDialogBMP); }
void TProgramForm::ImageJPGClick(QObject*) { exportPicture(TExportKind::JPEG, SaveDialogJPG); }
void TProgramForm::ImagePCXClick(QObject*) { exportPicture(TExportKind::PCX, SaveDialogPCX); }
void TProgramForm::ImagePNGClick(QObject*) { exportPicture(TExportKind::PNG, SaveDialogPNG); }
void TProgramForm::ImageTGAClick(QObject*) { exportPicture(TExportKind::TGA, SaveDialogTGA); }
void TProgramForm::ImageTIFClick(QObject*) { exportPicture(TExportKind::TIFF, SaveDialogTIF); }

bool TProgramForm::eventFilter(QObject* watched, QEvent* event) {
    // Leaving the window ends a comparison whose release it will never see.
    if (watched == this && event->type() == QEvent::WindowDeactivate) {
        // The release of the space bar will go to another window, so the flag is cleared here. If
        // the left button is still held, pressed_ is valid and the comparison goes on until
        // OnMouseUp.
        spaceCompare_ = false;
        if (!pressed_.isValid()) SetComparing(false);
    }
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        // The filter is installed on the application and so sees events for objects that are not
        // widgets, for which the cast gives null, and for widgets of the other windows, which the
        // window() test leaves alone.
        auto* w = qobject_cast<QWidget*>(watched);
        auto* keyEvent = static_cast<QKeyEvent*>(event);
        if (w != nullptr && w->window() == this) {
            const bool press = event->type() == QEvent::KeyPress;
            // Other flags, such as the one for the numeric keypad, are masked out so that the
            // exact comparisons below hold.
            const Qt::KeyboardModifiers mods =
                keyEvent->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
            // The space bar held compares, like the left button on the left pane.
            if (keyEvent->key() == Qt::Key_Space && mods == Qt::NoModifier) {
                // A held key sends repeated events, which can include releases. Acting on them
                // would make the comparison flicker.
                if (!keyEvent->isAutoRepeat()) {
                    spaceCompare_ = press;
                    SetComparing(press);
                }
                // Repeats are swallowed as well, so a focused control of this window never gets a
                // plain space.
                return true;
            }
            // This key has no QAction, so updateActions doesn't govern it. It is consumed even
            // when ConvertCommand has nothing to copy.
            if (press && keyEvent->key() == Qt::Key_C && mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
                Dispatch([this] { CopyCommandClick(this); });
                return true;
            }
        }
    }
    if (event->type() == QEvent::KeyPress && KeyPreview && OnKeyDown) {
        auto* w = qobject_cast<QWidget*>(watched);
        if (w != nullptr && w->window() == this) {
            auto* keyEvent = static_cast<QKeyEvent*>(event);
            // The handler gets a copy of the key and sets it to 0 to stop it. The event itself
            // doesn't change, so the key is stopped only by returning true below.
            int key = keyEvent->key();
            OnKeyDown(watched, key, keyEvent->modifiers());
            if (key == 0) return true;  // the handler stopped the key
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TProgramForm::contextMenuEvent(QContextMenuEvent* event) {
    // The window's empty popup menu: a right click anywhere, or the
    // context-menu key, asks the quit question.
    event->accept();
    Dispatch([this] { PopupMenu1Popup(this); });
}

void TProgramForm::closeEvent(QCloseEvent* event) {
    // The close box ends the program at once, without a question.
    event->accept();
    // Accepting the event closes this window only. The loop would go on if another window were
    // still open, hence the explicit quit().
    quitRequested_ = true;
    QCoreApplication::quit();
}

void TProgramForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The window is centred once. Later show events, such as a return from the minimized state,
    // leave it where the user has put it.
    if (shownOnce_) return;
    shownOnce_ = true;
    const TRect screen = services_.AvailableScreenRect();
    // An empty rectangle gives no area to centre in, and the placing is then left to the window
    // system.
    if (!screen.IsEmpty()) {
        // move() places the frame, title bar included, so the frame is what gets centred. A frame
        // of 770 x 568 on a free area of 1920 x 1040 starting at 0, 0 goes to 575, 236.
        QRect frame = frameGeometry();
        frame.moveCenter(QRect(screen.Left, screen.Top, screen.Width(), screen.Height()).center());
        move(frame.topLeft());
    }
    ParkFocus();
}

void TProgramForm::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* data = event->mimeData();
    // Only the first address is looked at, as in dropEvent, so a drag whose first item is not a
    // local file is not accepted.
    if (data->hasUrls() && !data->urls().isEmpty() && data->urls().front().isLocalFile()) event->acceptProposedAction();
}

void TProgramForm::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty() || !urls.front().isLocalFile()) return;
    std::vector<std::string> paths;
    // Addresses that are not local are left out. The first one has passed the test above, so the
    // list has at least one path.
    for (const QUrl& url : urls)
        if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
    // One file opens in this window. A folder, even alone, or several paths go to the batch
    // window.
    if (paths.size() == 1 && !QFileInfo(QString::fromStdString(paths.front())).isDir()) {
        // The drop is accepted before the file is read, so the program it was dragged from is not
        // told whether the reading worked.
        event->acceptProposedAction();
        OpenChosenFile(paths.front());
        return;
    }
    // A batch under way refuses the drop: the source keeps its files.
    if (OpenBatch(paths))
        event->acceptProposedAction();
    else
        event->ignore();
}

bool TProgramForm::OpenBatch(const std::vector<std::string>& paths) {
    if (side_.LotsForm == nullptr) return false;
    TLotsForm& lots = *side_.LotsForm;
    // The window is shown before the test for a running batch, so it is already in view when
    // RefuseDrop is called on it.
    lots.ShowBeside();
    if (lots.Running()) {
        lots.RefuseDrop(paths.size());
        return false;
    }
    lots.SetInputs(paths);
    // The sliders' values are handed over as they stand at this moment. Moving a slider later
    // doesn't come through here, so the batch window is not told of it by this method.
    lots.SetSliders(TrackBarLUMINOSITE->value(), TrackBarCONTRASTE->value(), TrackBarSATURATION->value());
    return true;
}

}  // namespace lumivance
