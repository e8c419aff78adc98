// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/Icones.h"

#include <QApplication>
#include <QLabel>

#include "controls/ExTrackBar.h"
#include "controls/ImageHost.h"
#include "controls/PictureControl.h"
#include "imaging/Bitmap.h"
#include "imaging/Picture.h"
#include "convert/ConvertJob.h"
#include "windows/FileParts.h"

namespace lumivance {

namespace {
constexpr const char* kStartFolder = "C:\\Lumivance";
constexpr int kFullFactor = 255;

// The parent widget owns the label and deletes it, so callers keep the pointer without freeing it.
// The geometry is relative to that parent.
QLabel* label(QWidget* parent, const char* name, const char* text, int left, int top, int width, int height,
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop) {
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    l->setObjectName(name);
    l->setAlignment(align);
    l->setGeometry(left, top, width, height);
    return l;
}
}  // namespace

TIconForm::TIconForm(TDesktopServices& services, QWidget* parent)
    : TSideWindow(services, QString::fromUtf8(" Icones"), QSize(684, 452), QColor(80, 40, 0), parent) {
    setObjectName("IconForm");
    createActions();

    SaveDialogICO.filter = " Icônes Windows (*.ICO)|*.ico";
    SaveDialogICO.defaultExt = "*.ico";
    // Only a starting value: Image18Click sets the folder again from the last chosen file before
    // it opens the dialog.
    SaveDialogICO.initialDir = kStartFolder;
    // Placed from the main window's corner, not from this window's.
    SaveDialogICO.offset = TPoint{135, 97};
    // A plain save dialog: an icon is written, nothing is opened.
    SaveDialogICO.preview = false;
    FormCreate();
}

// Left to Qt, the child widgets would go in the base class's destructor, after the members Image1
// and Image2 are already gone. Deleting a child here also takes it off the parent's list, so it
// isn't deleted twice.
TIconForm::~TIconForm() {
    // The hosts go before the models they show.
    delete image1Host_;
    delete image2Host_;
}

void TIconForm::FormCreate() {
    // Widgets paint through Qt's backing store, which double-buffers every window.
    setAttribute(Qt::WA_PaintOnScreen, false);
}

void TIconForm::createActions() {
    Image1.SetBounds(8, 8, 308, 351);
    Image1.SetCenter(true);
    Image1.SetProportional(true);
    image1Host_ = new TImageHost(Image1, this);
    image1Host_->setObjectName("Image1");

    Image2.SetBounds(367, 30, 308, 308);
    Image2.SetCenter(true);
    Image2.SetProportional(true);
    Image2.SetStretch(true);
    image2Host_ = new TImageHost(Image2, this);
    image2Host_->setObjectName("Image2");
    image2Host_->setCursor(Qt::PointingHandCursor);
    connect(image2Host_, &TImageHost::clicked, this, [this] { Dispatch([this] { Image2Click(image2Host_); }); });

    // Builds one picture button and routes its click to the given member function, with the button
    // itself as the sender. The tops used below are 38 apart, which leaves 6 pixels between
    // buttons 32 high.
    auto button = [this](const char* name, const char* picture, int top, const char* hint,
                         void (TIconForm::*handler)(QObject*)) {
        auto* b = new TPictureControl(QString(":/pictures/") + picture, QRect(326, top, 32, 32), this);
        b->setObjectName(name);
        b->setCursor(Qt::PointingHandCursor);
        b->SetHint(QString::fromUtf8(hint), /*showHint=*/false);
        connect(b, &TPictureControl::clicked, this, [this, b, handler] { Dispatch([=, this] { (this->*handler)(b); }); });
        return b;
    };
    Image4 = button("Image4", "icon-show.svg", 110, " Afficher ", &TIconForm::Image4Click);
    Image20 = button("Image20", "icon-convert.svg", 148, " Convertir ", &TIconForm::Image20Click);
    Image18 = button("Image18", "icon-save.svg", 186, " Enregistrer ", &TIconForm::Image18Click);
    Image8 = button("Image8", "icon-clear.svg", 224, " Effacer ", &TIconForm::Image8Click);

    Panel1 = new QWidget(this);
    Panel1->setObjectName("Panel1");
    Panel1->setGeometry(0, 368, 684, 73);
    Panel1->setAutoFillBackground(true);
    Panel1->setFocusPolicy(Qt::StrongFocus);
    QPalette face = Panel1->palette();
    face.setColor(QPalette::Window, QApplication::palette().color(QPalette::Button));
    face.setColor(QPalette::WindowText, Qt::black);
    Panel1->setPalette(face);

    const Qt::Alignment right = Qt::AlignRight | Qt::AlignTop;
    Label1 = label(Panel1, "Label1", "Rouge", 26, 8, 71, 13);
    LabelROUGE = label(Panel1, "LabelROUGE", "255", 145, 8, 77, 13, right);
    Label5 = label(Panel1, "Label5", "Vert", 244, 8, 121, 13);
    LabelVERT = label(Panel1, "LabelVERT", "255", 363, 6, 77, 13, right);
    Label2 = label(Panel1, "Label2", "Bleu", 462, 8, 123, 13);
    LabelBLEU = label(Panel1, "LabelBLEU", "255", 580, 8, 77, 13, right);

    // All three sliders share TrackBarBLEUChange, which reads every slider itself, so it doesn't
    // matter which one moved. The signals are connected after the settings are applied, so
    // applying them can't start a tint while the window is still being built.
    auto slider = [this](const char* name, int left, void (TIconForm::*enter)(QObject*)) {
        auto* t = new TExTrackBar(Panel1);
        t->setObjectName(name);
        t->setGeometry(left, 22, 217, 41);
        t->ApplyProgramSettings(0, 255, 255, 15, NamedFont("MS Sans Serif", 11));
        connect(t, &QSlider::valueChanged, this, [this, t] { Dispatch([=, this] { TrackBarBLEUChange(t); }); });
        connect(t, &TExTrackBar::entered, this, [this, t, enter] { Dispatch([=, this] { (this->*enter)(t); }); });
        return t;
    };
    TrackBarROUGE = slider("TrackBarROUGE", 16, &TIconForm::TrackBarROUGEEnter);
    TrackBarVERT = slider("TrackBarVERT", 234, &TIconForm::TrackBarVERTEnter);
    TrackBarBLEU = slider("TrackBarBLEU", 452, &TIconForm::TrackBarBLEUEnter);
    // Tab order: red, blue, green.
    setTabOrder(Panel1, TrackBarROUGE);
    // Each call puts its second widget right after its first, so the chain has to be built from
    // front to back.
    setTabOrder(TrackBarROUGE, TrackBarBLEU);
    setTabOrder(TrackBarBLEU, TrackBarVERT);
}

// Takes the keyboard focus away from the sliders, so that arrow keys don't go on changing a colour
// factor.
void TIconForm::parkFocus() { Panel1->setFocus(Qt::OtherFocusReason); }

// Must hold before makePreview is called, which dereferences the graphic unchecked.
bool TIconForm::hasSource() const { return Image1.Picture().Graphic() != nullptr; }

void TIconForm::resetSliders() {
    // A slider that moves runs the tint, so the source ends untinted.
    TrackBarROUGE->setValue(kFullFactor);
    TrackBarVERT->setValue(kFullFactor);
    TrackBarBLEU->setValue(kFullFactor);
    // Set by hand because the change handler can't be relied on here: a slider already at 255
    // emits no signal, and without a source the handler returns before it reaches the labels.
    LabelROUGE->setText("255");
    LabelVERT->setText("255");
    LabelBLEU->setText("255");
}

void TIconForm::FormActivate() {
    parkFocus();
    resetSliders();
}

// Drops the preview and undoes any toggle by Image2Click. Image1 keeps its picture.
void TIconForm::FormClose() {
    Image2.SetPicture(nullptr);
    Image2.SetStretch(true);
}

// Scales each channel by its factor over 255, rounding down: a red byte of 200 with factor 128
// gives 25600 / 255 = 100. Factor 255 leaves a channel unchanged and 0 blacks it out, so results
// stay within a byte. `source` and `target` may be the same bitmap.
void TIconForm::TintBitmap(TBitmap& source, TBitmap& target, TColor colour) {
    const int red = GetRValue(colour), green = GetGValue(colour), blue = GetBValue(colour);
    // The loop steps three bytes per pixel, so both bitmaps must be 24-bit. This converts `source`
    // too, not just `target`.
    source.SetPixelFormat(pf24bit);
    target.SetPixelFormat(pf24bit);
    if (&target != &source) target.SetSize(source.Width(), source.Height());
    const int w = source.Width(), h = source.Height();
    for (int y = 0; y < h; ++y) {
        // Row access detaches storage the bitmap shares with the main window.
        uint8_t* out = target.ScanLine(y);
        // In place, one pointer serves for both: each byte is read before it is overwritten, and
        // no other pixel depends on it.
        const uint8_t* in = &target == &source ? out : source.ScanLineRead(y);
        for (int x = 0; x < w; ++x) {
            // Bytes lie in the order blue, green, red, the reverse of RGB()'s arguments.
            out[3 * x] = static_cast<uint8_t>(in[3 * x] * blue / 255);
            out[3 * x + 1] = static_cast<uint8_t>(in[3 * x + 1] * green / 255);
            out[3 * x + 2] = static_cast<uint8_t>(in[3 * x + 2] * red / 255);
        }
    }
}

void TIconForm::TrackBarBLEUChange(QObject*) {
    if (!hasSource()) return;
    const int r = TrackBarROUGE->value(), g = TrackBarVERT->value(), b = TrackBarBLEU->value();
    LabelROUGE->setText(QString::number(r));
    LabelVERT->setText(QString::number(g));
    LabelBLEU->setText(QString::number(b));
    // A fresh copy each time, so tints never accumulate.
    Image1.SetPicture(ProcessedPicture ? ProcessedPicture() : nullptr);
    // Checked again because hasSource saw the previous picture: the callback may be unset or
    // return nothing.
    TGraphic* graphic = Image1.Picture().Graphic();
    if (graphic == nullptr) return;
    // The tint writes rows of a TBitmap, so any other kind of graphic is first turned into one.
    if (dynamic_cast<TBitmap*>(graphic) == nullptr) {
        TBitmap converted;
        converted.Assign(graphic);
        Image1.Picture().SetGraphic(&converted);
    }
    // Fetched anew from the picture, since the conversion above may have replaced what `graphic`
    // points to.
    TBitmap& bitmap = *Image1.Picture().Bitmap();
    TintBitmap(bitmap, bitmap, RGB(r, g, b));
    Image1.Repaint();
}

void TIconForm::TrackBarROUGEEnter(QObject*) { parkFocus(); }
void TIconForm::TrackBarVERTEnter(QObject*) { parkFocus(); }
void TIconForm::TrackBarBLEUEnter(QObject*) { parkFocus(); }

// Loads a picture even when Image1 is empty, which the slider handler refuses to do. The sliders
// are reset last: each one that moves reloads and tints again, and the final move leaves all
// factors at 255.
void TIconForm::Image4Click(QObject*) {
    Image1.SetPicture(nullptr);
    Image1.SetPicture(ProcessedPicture ? ProcessedPicture() : nullptr);
    resetSliders();
}

// Builds the preview from Image1 as it now stands, tint included. `icon` owns the stretched bitmap
// and frees it on return.
void TIconForm::makePreview() {
    const int size = services_.IconSize();
    std::unique_ptr<TBitmap> icon = StretchToIconSize(*Image1.Picture().Graphic(), size, size);
    Image2.Picture().SetGraphic(icon.get());
}

void TIconForm::Image20Click(QObject*) {
    if (!hasSource()) return;
    // Image2Click may have switched stretching off; a new preview starts stretched.
    Image2.SetStretch(true);
    makePreview();
}

void TIconForm::Image18Click(QObject*) {
    if (!hasSource()) return;
    Image2.SetStretch(true);
    // An unset callback counts as an empty name, from which both the folder and the proposed file
    // name are then derived.
    const std::string last = LastChosenFile ? LastChosenFile() : std::string();
    SaveDialogICO.initialDir = SplitFileName(last).folder;
    SaveDialogICO.fileName = ProposedFileName(last, ".ico");
    const auto chosen = services_.SavePictureDialog(SaveDialogICO);
    // A cancelled dialog leaves the existing preview and writes no file.
    if (!chosen) return;
    SaveDialogICO.fileName = *chosen;
    // Rebuilt even if Convert was already clicked, because the sliders may have moved since; the
    // file then matches the current tint.
    makePreview();
    const int size = services_.IconSize();
    IconWriter1.IconWidth = size;
    IconWriter1.IconHeight = size;
    // The preview is already the icon's size, so the ICO road's stretch
    // keeps it pixel for pixel.
    TExportOptions options;
    options.iconSize = size;
    WriteConverted(*Image2.Picture().Bitmap(), TExportKind::ICO, *chosen, options);
}

// Clears only the preview; the source stays, so Convert can make it again.
void TIconForm::Image8Click(QObject*) { Image2.SetPicture(nullptr); }

// Switches between the stretched view and the unstretched one. Convert, Save and closing the
// window all switch stretching back on.
void TIconForm::Image2Click(QObject*) { Image2.SetStretch(!Image2.Stretch()); }

}  // namespace lumivance
