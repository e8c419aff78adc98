// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/Informations.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

#include "codecs/meta/Photo.h"
#include "controls/ImageHost.h"
#include "desktop/FrenchInterface.h"
#include "imaging/Picture.h"
#include "runtime/Exception.h"
#include "windows/FileParts.h"

namespace lumivance {

namespace {
// The photo's lines below the file's.
constexpr int kPhotoRows = 5;
}  // namespace

namespace {

struct TFormatRow {
    const char* lower;
    const char* upper;
    const char* name;
};

// Looked up row by row; the spellings are compared exactly, so "photo.Gif"
// matches no row.
constexpr TFormatRow kFormats[] = {
    {".bmp", ".BMP", "Bitmaps"},
    {".emf", ".EMF", "Enhanced Metafiles"},
    {".gif", ".GIF", "Compuserve Graphical"},
    {".jpg", ".JPG", "File Interchange Format"},
    {".pcd", ".PCD", "Kodak Photo CD"},
    {".pcx", ".PCX", "Paintbrush"},
    {".png", ".PNG", "Portable Network Graphics"},
    {".psd", ".PSD", "Adobe Photoshop"},
    {".psp", ".PSP", "Paintshop"},
    {".tga", ".TGA", "Truevision Targa"},
    {".tif", ".TIF", "Tagged Image Files"},
    {".wmf", ".WMF", "Windows Metafiles"},
};

// Every value ends at x = 304.
constexpr int kValueRight = 304;
constexpr int kRowHeight = 17;

QLabel* label(QWidget* parent, const char* name, const char* text, int left, int top, int width,
              Qt::Alignment align) {
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    l->setObjectName(name);
    l->setAlignment(align);
    l->setWordWrap(false);
    l->setGeometry(left, top, width, kRowHeight);
    return l;
}

}  // namespace

const char* FormatNameOfExtension(const std::string& extension) {
    for (const TFormatRow& row : kFormats)
        if (extension == row.lower || extension == row.upper) return row.name;
    return nullptr;
}

int64_t FileSizeByName(const std::string& fileName) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(fileName, error);
    if (error || !fs::is_regular_file(status)) return 0;
    const uintmax_t size = fs::file_size(fileName, error);
    return error ? 0 : static_cast<int64_t>(size);
}

QDate FileDateByName(const std::string& fileName) {
    // The last-write time as the file system keeps it, in local time; any
    // year is shown (no packed two-second format with its 1980 floor), and
    // a time of 0 is 1970-01-01 00:00:00 UTC like any other second.
    struct stat st {};
    if (fileName.empty() || ::stat(fileName.c_str(), &st) != 0) throw EConvertError(kMsgInvalidDate);
    const QDateTime written = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(st.st_mtim.tv_sec), Qt::LocalTime);
    if (!written.isValid()) throw EConvertError(kMsgInvalidDate);
    return written.date();
}

TInformationForm::TInformationForm(TDesktopServices& services, QWidget* parent)
    : TSideWindow(services, QString::fromUtf8(" Informations"), QSize(313, 452 + kPhotoRows * 16), QColor(80, 40, 0), parent) {
    setObjectName("InformationForm");
    Image1.SetBounds(8, 8, 297, 297);
    Image1.SetCenter(true);
    Image1.SetProportional(true);
    image1Host_ = new TImageHost(Image1, this);
    image1Host_->setObjectName("Image1");

    Panel1 = new QWidget(this);
    Panel1->setObjectName("Panel1");
    Panel1->setGeometry(0, 313, 313, 129 + kPhotoRows * 16);
    Panel1->setAutoFillBackground(true);
    QPalette face = Panel1->palette();
    face.setColor(QPalette::Window, QApplication::palette().color(QPalette::Button));
    face.setColor(QPalette::WindowText, Qt::black);
    Panel1->setPalette(face);

    struct Row {
        QLabel** caption;
        const char* captionName;
        const char* captionText;
        int captionWidth;
        QLabel** value;
        const char* valueName;
        const char* valueText;
        int valueLeft;
    };
    const Row rows[] = {
        {&Label15, "Label15", "Nom", 47, &LabelNOM, "LabelNOM", "Nom", 71},
        {&Label3, "Label3", "Répertoire", 63, &LabelREPERTOIRE, "LabelREPERTOIRE", "Répertoire", 63},
        {&Label16, "Label16", "Format", 55, &LabelFORMAT, "LabelFORMAT", "Format", 73},
        {&Label17, "Label17", "Date de modification", 113, &LabelDATE, "LabelDATE", "Date", 191},
        {&Label18, "Label18", "Largeur", 55, &LabelLARGEUR, "LabelLARGEUR", "Largeur", 175},
        {&Label20, "Label20", "Hauteur", 55, &LabelHAUTEUR, "LabelHAUTEUR", "Hauteur", 175},
        {&Label21, "Label21", "Taille", 47, &LabelTAILLE, "LabelTAILLE", "Taille", 151},
        {&LabelAppareilTitre, "LabelAppareilTitre", "Appareil", 55, &LabelAPPAREIL, "LabelAPPAREIL", "", 71},
        {&LabelPriseTitre, "LabelPriseTitre", "Prise de vue", 75, &LabelPRISE, "LabelPRISE", "", 91},
        {&LabelOrientationTitre, "LabelOrientationTitre", "Orientation", 71, &LabelORIENTATION, "LabelORIENTATION", "",
         87},
        {&LabelProfilTitre, "LabelProfilTitre", "Profil de couleurs", 103, &LabelPROFIL, "LabelPROFIL", "", 119},
        {&LabelPositionTitre, "LabelPositionTitre", "Position GPS", 79, &LabelPOSITION, "LabelPOSITION", "", 95},
    };
    int top = 8;
    for (const Row& r : rows) {
        // Captions are transparent: one whose font runs wider than the
        // width laid out for it keeps its whole text rather than being cut.
        *r.caption = label(Panel1, r.captionName, r.captionText, 8, top, r.captionWidth, Qt::AlignLeft | Qt::AlignTop);
        (*r.caption)->resize(std::max(r.captionWidth, (*r.caption)->sizeHint().width()), kRowHeight);
        // A value wider than its label is cut at the label's left edge: a
        // long folder shows its end.
        *r.value = label(Panel1, r.valueName, r.valueText, r.valueLeft, top, kValueRight - r.valueLeft,
                         Qt::AlignRight | Qt::AlignTop);
        // Values come from the file (its name, its camera's fields): shown
        // as text, never read as markup.
        (*r.value)->setTextFormat(Qt::PlainText);
        top += 16;
    }
}

TInformationForm::~TInformationForm() { delete image1Host_; }

void TInformationForm::Fill(const TPicture& processed, const std::string& fileName, const TPictureMetadata& metadata) {
    Image1.SetPicture(&processed);
    const TFileParts parts = SplitFileName(fileName);
    LabelNOM->setText(QString::fromStdString(parts.name));
    LabelREPERTOIRE->setText(QString::fromStdString(parts.folder));
    LabelHAUTEUR->setText(QString::number(processed.Height()) + " pixels");
    LabelLARGEUR->setText(QString::number(processed.Width()) + " pixels");
    LabelTAILLE->setText(QString::number(FileSizeByName(fileName)) + " octets");
    const TPhotoFacts facts = PhotoFacts(metadata);
    static const char* const kOrientations[] = {"aucune", "normale", "miroir horizontal", "demi-tour",
                                                "miroir vertical", "miroir et quart de tour à gauche",
                                                "quart de tour à droite", "miroir et quart de tour à droite",
                                                "quart de tour à gauche"};
    LabelAPPAREIL->setText(QString::fromStdString(facts.camera.empty() ? "inconnu" : facts.camera));
    LabelPRISE->setText(QString::fromStdString(facts.dateTaken.empty() ? "inconnue" : facts.dateTaken));
    LabelORIENTATION->setText(QString::fromUtf8(kOrientations[std::clamp(facts.orientation, 0, 8)]));
    LabelPROFIL->setText(QString::fromStdString(facts.profile.empty() ? "aucun (sRGB)" : facts.profile));
    LabelPOSITION->setText(QString::fromUtf8(facts.location ? "présente" : "absente"));
    // No match keeps what the label showed before.
    if (const char* format = FormatNameOfExtension(parts.extension)) LabelFORMAT->setText(QString::fromUtf8(format));
    // The French short form (15/12/2011), whatever the machine's locale.
    LabelDATE->setText(InterfaceLocale().toString(FileDateByName(fileName), QLocale::ShortFormat));
}

}  // namespace lumivance
