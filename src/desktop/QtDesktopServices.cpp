// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/QtDesktopServices.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QImageReader>
#include <QInputDialog>
#include <QMessageBox>
#include <QMimeData>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <cstring>

#include "desktop/HelpViewer.h"
#include "desktop/PictureFileDialog.h"
#include "desktop/QtCanvas.h"
#include "imaging/Bitmap.h"
#include "imaging/Compose.h"
#include "runtime/Exception.h"
#include "runtime/ResourceLimit.h"
#include "runtime/SafeFile.h"
#include "runtime/Stream.h"

namespace lumivance {

namespace {
// Connects the program's desktop needs to Qt: dialogs, message boxes, clipboard pictures,
// printing, help, web addresses and screen measures. Clipboard pictures travel as PNG and BMP on
// the way out and come back as a 24-bit TBitmap, with the picture limit checked on the way. A
// print job and its PDF substitute both go through PageOfLayout and drawPage, so one drawing
// callback serves either. Dialogs and boxes share mainWindow_, which may be null, and the help
// viewer is created at its first use and deleted with the service object.
constexpr const char* kMimePng = "image/png";
constexpr const char* kMimeBmp = "image/bmp";
constexpr const char* kMsgHelpFileNotFound = "Le fichier d'aide %s est introuvable";
constexpr const char* kMsgPrinterFailed = "Impossible d'imprimer sur l'imprimante %s";
constexpr const char* kMsgHelpTopicNotFound = "La rubrique d'aide %d est introuvable";
constexpr const char* kMsgNoPrinter =
    "Aucune imprimante n'est installée.\n\nVoulez-vous enregistrer la page en PDF (A4) ?";
constexpr const char* kMsgNoUrlHandler = "Aucun programme n'est installé pour ouvrir cette adresse :";
constexpr const char* kCopyAddress = "&Copier l'adresse";
constexpr const char* kPdfFilter = " Documents PDF (*.PDF)|*.pdf";
// The resolution of a printer opened in high resolution, kept by the PDF
// so that both pages have the same pixels.
constexpr int kPdfResolution = 1200;

// A message box that centres its frame over the main window's frame once it
// has its size (a message box sizes itself as it shows).
class TCentredBox : public QMessageBox {
public:
    // The box is also a child of the window it covers; over_ is kept separately because centring
    // has to go on checking that this window still exists.
    TCentredBox(Icon icon, const QString& title, const QString& text, StandardButtons buttons, QWidget* over)
        : QMessageBox(icon, title, text, buttons, over), over_(over) {}

protected:
    // Centres three times: at once, when the event loop next runs, and 150 ms later, since the
    // frame's size may only become known after the box is on screen.
    void showEvent(QShowEvent* event) override {
        // The base class must run first, because it gives the box the size that centring measures.
        QMessageBox::showEvent(event);
        centre();
        // Under a window manager the frame is known once it framed the box.
        QTimer::singleShot(0, this, [this] { centre(); });
        // The box is the timer's context object, so Qt drops the call if the box is destroyed
        // before the delay ends.
        QTimer::singleShot(150, this, [this] { centre(); });
    }

private:
    void centre() {
        // A hidden window gives no useful place to centre on, so the box then stays where Qt put
        // it.
        if (over_ != nullptr && over_->isVisible()) CentreOverWindow(*this, *over_);
    }
    // Becomes null by itself if the window is destroyed while the box is open, which centre()
    // tests before each use.
    QPointer<QWidget> over_;
};

// Reads the string as UTF-8; toStdString() on the way back writes UTF-8 too.
QString q(const std::string& s) { return QString::fromStdString(s); }

// Turns a missing clipboard into an exception, so callers can use the reference without testing
// it.
QClipboard& clipboard() {
    QClipboard* c = QGuiApplication::clipboard();
    if (c == nullptr) throw Exception(kMsgClipboardUnavailable);
    return *c;
}

// The first "image/…" format Qt can read, after PNG and BMP.
QStringList imageFormatsByPreference(const QMimeData& data) {
    // An offer of image/jpeg, text/html, image/bmp, image/png gives image/png, image/bmp,
    // image/jpeg: the preferred ones first, then other images in the order offered, and text left
    // out.
    QStringList order;
    const QStringList offered = data.formats();
    for (const char* preferred : {kMimePng, kMimeBmp, "image/x-bmp"})
        if (offered.contains(preferred)) order << preferred;
    for (const QString& f : offered)
        if (f.startsWith("image/") && !order.contains(f)) order << f;
    return order;
}

// Decodes one clipboard format. BMP goes to TBitmap's own reader and everything else to Qt. A null
// result means Qt could not read the bytes, while the BMP reader and the size check report by
// exception; PictureFromMimeData handles both.
std::unique_ptr<TBitmap> readEncoded(const QByteArray& bytes, const QString& mime) {
    if (mime == kMimeBmp || mime == "image/x-bmp") {
        // Our own BMP reader checks every header field against the limit.
        auto bitmap = std::make_unique<TBitmap>();
        // The stream is given a view of the byte array's memory, so bytes must outlive it, which
        // holds within this block.
        TReadOnlyMemoryStream stream(
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())));
        bitmap->LoadFromStream(stream);
        // A BMP may arrive in another pixel format, and callers are promised 24 bits.
        bitmap->SetPixelFormat(pf24bit);
        return bitmap;
    }
    // QBuffer wants a pointer to a non-const array; copying a QByteArray only shares its data
    // until one side writes.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The bytes decide the format, not the mime name under which they were offered.
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    // Checked before read() so that an oversized picture is refused before its pixels are decoded.
    // Some formats cannot tell their size in advance; for those FromQImage checks it afterwards.
    if (size.isValid()) CheckPictureSize(size.width(), size.height());
    const QImage image = reader.read();
    if (image.isNull()) return nullptr;
    return FromQImage(image);
}
}  // namespace

// Copies the picture row by row from the top, swapping blue-green-red into Qt's red-green-blue.
// Rows are reached through scanLine() because Qt pads them.
QImage ToQImage(const TBitmap& picture) {
    const int w = picture.Width(), h = picture.Height();
    QImage image(w, h, QImage::Format_RGB888);
    // Qt also makes a null image for a zero width or height, so the picture must not be empty.
    // SetClipboardPicture clears the clipboard for an empty picture before it gets this far.
    if (image.isNull()) throw EOutOfResources(kMsgOutOfMemory);
    std::vector<uint8_t> bgr(static_cast<size_t>(w) * 3);
    const bool direct = picture.PixelFormat() == pf24bit;
    for (int y = 0; y < h; ++y) {
        // A 24-bit row is read in place; any other format is first decoded into bgr, a buffer
        // reused for each row.
        const uint8_t* src = direct ? picture.ScanLineRead(y) : (picture.DecodeRowBGR(y, bgr.data()), bgr.data());
        uint8_t* out = image.scanLine(y);
        for (int x = 0; x < w; ++x) {
            out[3 * x] = src[3 * x + 2];
            out[3 * x + 1] = src[3 * x + 1];
            out[3 * x + 2] = src[3 * x];
        }
    }
    return image;
}

// Builds a bottom-up 24-bit pixel buffer from any QImage and hands it to a new bitmap. The size is
// checked before any conversion allocates memory.
std::unique_ptr<TBitmap> FromQImage(const QImage& source) {
    CheckPictureSize(source.width(), source.height());
    // A 24-bit picture has no transparency: pixels are laid over white, with
    // the rounding the readers of formats with alpha use. A premultiplied
    // image stays premultiplied, so its colours are not divided and
    // multiplied again on the way.
    const bool alpha = source.hasAlphaChannel();
    // Tells ComposeOverWhite whether the colours were already multiplied by alpha; the wrong kind
    // would give wrong colours in half-transparent pixels.
    const bool associated = alpha && source.pixelFormat().premultiplied() == QPixelFormat::Premultiplied;
    const TAlpha kind = associated ? TAlpha::Associated : TAlpha::Straight;
    const QImage image = source.convertToFormat(!alpha       ? QImage::Format_RGB888
                                                : associated ? QImage::Format_RGBA8888_Premultiplied
                                                             : QImage::Format_RGBA8888);
    const int w = image.width(), h = image.height();
    const int step = alpha ? 4 : 3;
    // SetImage refuses a buffer whose size is not exactly stride times height, so the stride must
    // come from the same function that it uses.
    const size_t stride = BytesPerScanline(w, 24);
    std::vector<uint8_t> bits(stride * static_cast<size_t>(h), 0);
    for (int y = 0; y < h; ++y) {
        const uint8_t* in = image.constScanLine(y);
        // With h = 3, the top row y = 0 lands in stored row 2 and the last row y = 2 in stored row
        // 0.
        uint8_t* out = bits.data() + stride * static_cast<size_t>(h - 1 - y);  // bottom row first
        for (int x = 0; x < w; ++x, in += step) {
            if (alpha) {
                // in holds red, green, blue, alpha and out takes blue, green, red, so in[2] goes
                // first.
                out[3 * x] = ComposeOverWhite(in[2], in[3], kind);
                out[3 * x + 1] = ComposeOverWhite(in[1], in[3], kind);
                out[3 * x + 2] = ComposeOverWhite(in[0], in[3], kind);
            } else {
                out[3 * x] = in[2];
                out[3 * x + 1] = in[1];
                out[3 * x + 2] = in[0];
            }
        }
    }
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetImage(pf24bit, w, h, std::move(bits));
    return bitmap;
}

// Offers the same picture twice: PNG made through Qt and BMP made by the bitmap's own writer. The
// caller owns the returned object until it passes it on, as SetClipboardPicture does to the
// clipboard.
QMimeData* MakePictureMimeData(const TBitmap& picture) {
    auto* data = new QMimeData;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ToQImage(picture).save(&buffer, "PNG");
    data->setData(kMimePng, png);
    TMemoryStream bmp;
    picture.SaveToStream(bmp);  // the BMP writer: palette kept when the picture has one
    data->setData(kMimeBmp, QByteArray(reinterpret_cast<const char*>(bmp.Bytes().data()), qsizetype(bmp.Bytes().size())));
    return data;
}

// Tries each offered image format until one decodes, then falls back on the image Qt itself can
// extract from the data. Only a picture over the limit stops the search with an exception.
std::unique_ptr<TBitmap> PictureFromMimeData(const QMimeData& data) {
    for (const QString& mime : imageFormatsByPreference(data)) {
        const QByteArray bytes = data.data(mime);
        if (bytes.isEmpty()) continue;
        try {
            // A null result is no error here; the loop simply goes on to the next format.
            if (auto bitmap = readEncoded(bytes, mime)) return bitmap;
        } catch (const EPictureTooLarge&) {
            throw;  // the same picture in another format is just as large
        } catch (const Exception&) {
            // Unreadable in this format: try the next one offered.
        }
    }
    if (data.hasImage()) {
        const QImage image = qvariant_cast<QImage>(data.imageData());
        if (!image.isNull()) return FromQImage(image);
    }
    return nullptr;
}

TQtDesktopServices::TQtDesktopServices() {
    // Qt's own image reader refuses what the program's limit refuses.
    const int64_t megabytes = (PictureLimits().maxPixels * 4 >> 20) + 1;
    // The limit is in megabytes and holds for the whole process. At 4 bytes a pixel, 100,000,000
    // pixels make 381 whole megabytes, so 382 is set. The added one also keeps the value above 0,
    // which Qt takes as no limit, and the cap keeps it within an int.
    QImageReader::setAllocationLimit(static_cast<int>(std::min<int64_t>(megabytes, 1 << 30)));
}

// The viewer has no parent widget to delete it. If it is already gone the QPointer is null, and
// deleting null does nothing.
TQtDesktopServices::~TQtDesktopServices() { delete helpViewer_.data(); }

// Serves both opening and saving. It sets filters, suffix, folder, proposed name and position in
// that order, then returns the chosen path, or nothing when the dialog is cancelled or gives no
// file.
std::optional<std::string> TQtDesktopServices::runFileDialog(const TFileDialogSettings& settings, bool save) {
    TPictureFileDialog dialog(mainWindow_, save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen, settings.preview);
    dialog.setWindowTitle(save ? QString::fromUtf8("Enregistrer sous") : QString::fromUtf8("Ouvrir"));
    if (save) {
        dialog.setNameFilters(QtNameFilters(settings.filter));
        const QString suffix = QtDefaultSuffix(settings.defaultExt);
        // Preselects the first filter whose suffix equals the default extension, so the filter
        // shown and the suffix added to a bare name agree from the start.
        for (const QString& f : dialog.nameFilters())
            if (!suffix.isEmpty() && QtFilterSuffix(f) == suffix) {
                dialog.selectNameFilter(f);
                break;
            }
        // A name typed without an extension takes the chosen filter's.
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& chosen) {
            const QString suffix = QtFilterSuffix(chosen);
            if (!suffix.isEmpty()) dialog.setDefaultSuffix(suffix);
        });
    } else
        dialog.setNameFilters(OpenPictureNameFilters(settings.filter));
    // Belongs to both branches, since the else above covers a single statement. It sets the
    // starting suffix, which the handler above replaces when the user picks another filter.
    dialog.setDefaultSuffix(QtDefaultSuffix(settings.defaultExt));
    const QString dir = q(MapWindowsFolder(settings.initialDir));
    if (!dir.isEmpty()) dialog.setDirectory(dir);
    if (!settings.fileName.empty()) {
        // A full name (the last chosen file) starts the dialog in its folder;
        // a bare name is proposed in the initial folder.
        const QFileInfo info(q(settings.fileName));
        // Comes after the initial folder was set, so the folder of a full name wins over it.
        if (info.isAbsolute()) dialog.setDirectory(info.absolutePath());
        dialog.selectFile(info.isAbsolute() ? info.absoluteFilePath() : info.fileName());
    }
    if (mainWindow_ != nullptr) {
        const QPoint origin = mainWindow_->frameGeometry().topLeft();
        // The offset counts from the window's frame, title bar included: a window at (100, 50)
        // with an offset of (40, 30) puts the dialog at (140, 80).
        dialog.move(origin + QPoint(settings.offset.X, settings.offset.Y));
    }
    if (dialog.exec() != QDialog::Accepted || dialog.ChosenFile().isEmpty()) return std::nullopt;
    return dialog.ChosenFile().toStdString();
}

std::optional<std::string> TQtDesktopServices::OpenPictureDialog(const TFileDialogSettings& settings) {
    return runFileDialog(settings, false);
}

std::optional<std::string> TQtDesktopServices::SavePictureDialog(const TFileDialogSettings& settings) {
    return runFileDialog(settings, true);
}

// Returns the chosen folder, or nothing if the dialog is cancelled or yields an empty path. The
// start folder goes through MapWindowsFolder as in the file dialogs.
std::optional<std::string> TQtDesktopServices::ChooseFolderDialog(const std::string& initialDir) {
    // Qt's own dialog, not the desktop's, so that it speaks French like the
    // file dialogs whatever the desktop is.
    QFileDialog dialog(mainWindow_);
    // The label texts set below rely on this too, as a native dialog need not show them.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::DontUseCustomDirectoryIcons, true);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setWindowTitle(QString::fromUtf8("Choisir un dossier"));
    dialog.setLabelText(QFileDialog::Accept, QString::fromUtf8("&Choisir"));
    dialog.setLabelText(QFileDialog::FileName, QString::fromUtf8("&Dossier :"));
    const QString dir = q(MapWindowsFolder(initialDir));
    if (!dir.isEmpty()) dialog.setDirectory(dir);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
    return chosen.front().toStdString();
}

// An accepted empty text comes back as an empty string, which differs from the missing value that
// a cancel returns.
std::optional<std::string> TQtDesktopServices::AskText(const std::string& caption, const std::string& prompt,
                                                       const std::string& proposed) {
    QInputDialog dialog(mainWindow_);
    dialog.setWindowTitle(q(caption));
    dialog.setLabelText(q(prompt));
    dialog.setTextValue(q(proposed));
    dialog.setOkButtonText(QString::fromUtf8("OK"));
    dialog.setCancelButtonText(QString::fromUtf8("Annuler"));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.textValue().toStdString();
}

TModalResult TQtDesktopServices::ShowConfirmation(const std::string& text) {
    // No standard buttons are asked for, because the two added below carry their own French
    // labels.
    TCentredBox box(QMessageBox::Question, QString::fromUtf8("Confirmation"), q(text), QMessageBox::NoButton,
                    mainWindow_);
    QPushButton* yes = box.addButton(QString::fromUtf8("&Oui"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QString::fromUtf8("&Non"), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(no);  // Escape and the close box answer "&Non"
    box.exec();
    // Anything other than a click on yes counts as mrNo, so callers need to test for mrYes only.
    return box.clickedButton() == yes ? mrYes : mrNo;
}

void TQtDesktopServices::ShowError(const std::string& text) {
    TCentredBox box(QMessageBox::Critical, q(kApplicationTitle), q(text), QMessageBox::Ok, mainWindow_);
    box.exec();
}

// A null or empty picture clears the clipboard; any other replaces its content.
void TQtDesktopServices::SetClipboardPicture(const TBitmap* picture) {
    QClipboard& c = clipboard();
    if (picture == nullptr || picture->Empty()) {
        c.clear();
        return;
    }
    // The clipboard takes ownership of the data, so it must not be deleted here.
    c.setMimeData(MakePictureMimeData(*picture));
    const QMimeData* now = c.mimeData();
    // setMimeData reports no failure, so the clipboard is read back: if the PNG is not there, the
    // copy did not take place.
    if (now == nullptr || !now->hasFormat(kMimePng)) throw Exception(kMsgClipboardUnavailable);
}

std::unique_ptr<TBitmap> TQtDesktopServices::ClipboardPicture() {
    // This object belongs to the clipboard; it is read at once and neither kept nor deleted.
    const QMimeData* data = clipboard().mimeData();
    if (data == nullptr) return nullptr;
    return PictureFromMimeData(*data);
}

QPoint CentredFrameTopLeft(const QRect& windowFrame, const QSize& boxFrame) {
    // Halves of odd differences round down on both axes, the same way at any position.
    auto half = [](int d) { return d >= 0 ? d / 2 : -((-d + 1) / 2); };
    return {windowFrame.x() + half(windowFrame.width() - boxFrame.width()),
            windowFrame.y() + half(windowFrame.height() - boxFrame.height())};
}

// Works out the box's frame margins, adds them to its client size, and moves the box only if the
// result differs from its present position, so repeated calls cause no needless moves.
void CentreOverWindow(QWidget& box, const QWidget& window) {
    const QRect boxFrame = box.frameGeometry(), boxClient = box.geometry();
    QMargins margins(boxClient.left() - boxFrame.left(), boxClient.top() - boxFrame.top(),
                     boxFrame.right() - boxClient.right(), boxFrame.bottom() - boxClient.bottom());
    // All margins at zero means that frame and client rectangles coincide, as they do before a
    // frame exists; the window's margins are then used as the estimate.
    if (margins.isNull()) {
        const QRect frame = window.frameGeometry(), client = window.geometry();
        margins = QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                           frame.bottom() - client.bottom());
    }
    const QPoint at = CentredFrameTopLeft(window.frameGeometry(), boxClient.size().grownBy(margins));
    // A window's position is its frame's top-left.
    if (box.pos() != at) box.move(at);
}

// Takes the full paper rectangle, margins ignored, at the given resolution. A4 at 1200 dots per
// inch is about 9,900 by 14,000 pixels. The dpi values are passed on unchanged.
TPrinterPage PageOfLayout(const QPageLayout& layout, int resolution, int dpiX, int dpiY) {
    const QRect page = layout.fullRectPixels(resolution);
    TPrinterPage info;
    info.width = page.width();
    info.height = page.height();
    info.pixelsPerInchX = dpiX;
    info.pixelsPerInchY = dpiY;
    return info;
}

namespace {
// Zero margins let the drawing use the whole sheet, like setFullPage does for a printer.
QPageLayout a4Portrait() {
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
}

void drawPage(QPainter& painter, const TPrinterPage& info,
              const std::function<void(TCanvas& page, const TPrinterPage& info)>& draw) {
    // The canvas lives only for this call, so it is gone before the caller ends the painter.
    TQtCanvas canvas(painter, TRect{0, 0, info.width, info.height});
    draw(canvas, info);
}
}  // namespace

// Draws the page through a PDF writer into output. The caller opens the device beforehand and
// closes it afterwards, as offerPdf does.
TPrinterPage WritePagePdf(QIODevice& output, const std::string& title,
                          const std::function<void(TCanvas& page, const TPrinterPage& info)>& draw) {
    QPdfWriter writer(&output);
    writer.setTitle(q(title));
    writer.setCreator(q(kApplicationTitle));
    writer.setResolution(kPdfResolution);
    writer.setPageLayout(a4Portrait());
    // Declared after the writer so that it is destroyed first if draw throws; a painter must not
    // outlive the device it paints on.
    QPainter painter;
    if (!painter.begin(&writer)) throw Exception(kMsgStreamWriteError);
    const TPrinterPage info =
        PageOfLayout(writer.pageLayout(), writer.resolution(), writer.logicalDpiX(), writer.logicalDpiY());
    drawPage(painter, info, draw);
    // Ending the painter completes the document, so output holds the whole PDF only from here on.
    painter.end();
    return info;
}

// Picks a printer, sets up one A4 portrait copy and lets draw paint it. Without any printer,
// offerPdf takes over and nothing is printed.
void TQtDesktopServices::PrintPage(const std::string& jobName,
                                   const std::function<void(TCanvas& page, const TPrinterPage& info)>& draw) {
    // The current printer: the default one, else the first installed. No
    // printer: the page may be kept as a PDF file instead.
    QPrinterInfo target = usePrinters_ ? QPrinterInfo::defaultPrinter() : QPrinterInfo();
    if (target.isNull()) {
        const QList<QPrinterInfo> printers = usePrinters_ ? QPrinterInfo::availablePrinters() : QList<QPrinterInfo>();
        if (printers.isEmpty()) return offerPdf(jobName, draw);
        target = printers.front();
    }
    QPrinter printer(target, QPrinter::HighResolution);
    printer.setDocName(q(jobName));
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setCopyCount(1);
    printer.setDuplex(QPrinter::DuplexNone);
    printer.setPrintRange(QPrinter::AllPages);
    printer.setPaperSource(QPrinter::Auto);
    printer.setFullPage(true);  // coordinates from the paper's corner
    QPainter painter;
    if (!painter.begin(&printer))
        throw Exception(FormatMessage(kMsgPrinterFailed, {target.printerName().toStdString()}));
    // Read after all page settings, since the layout and resolution describe the printer as it is
    // now configured.
    const TPrinterPage info =
        PageOfLayout(printer.pageLayout(), printer.resolution(), printer.logicalDpiX(), printer.logicalDpiY());
    drawPage(painter, info, draw);
    painter.end();
}

// Asks first, then asks for a file name; declining either question ends the job quietly. The
// answer is tested against mrYes, so closing the box also declines.
void TQtDesktopServices::offerPdf(const std::string& jobName,
                                  const std::function<void(TCanvas& page, const TPrinterPage& info)>& draw) {
    if (ShowConfirmation(kMsgNoPrinter) != mrYes) return;
    TFileDialogSettings settings;
    settings.filter = kPdfFilter;
    settings.defaultExt = "*.pdf";
    settings.initialDir = MapWindowsFolder("C:\\Lumivance");
    settings.fileName = "image.pdf";
    settings.preview = false;
    const auto chosen = SavePictureDialog(settings);
    if (!chosen) return;
    // The whole document is made first, then saved like every other file.
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    // If draw throws while the page is made in memory, the chosen file has not been touched yet.
    WritePagePdf(buffer, jobName, draw);
    buffer.close();
    SaveFileSafely(*chosen, [&pdf](TStream& stream) { stream.WriteBuffer(pdf.constData(), size_t(pdf.size())); });
}

// Creates the viewer on demand. The QPointer turns null when the viewer is destroyed, so the next
// call then makes a new one.
THelpViewer& TQtDesktopServices::helpViewer() {
    if (helpViewer_ == nullptr) {
        helpViewer_ = new THelpViewer(nullptr);
        // The callback captures this service object; the destructor deletes the viewer, so the
        // callback cannot outlive what it points to.
        helpViewer_->OpenExternalUrl = [this](const std::string& url) { OpenUrl(url); };
    }
    return *helpViewer_;
}

namespace {
void showHelpWarning(QWidget* over, const QString& text) {
    TCentredBox box(QMessageBox::Warning, QString::fromUtf8("Aide"), text, QMessageBox::Ok, over);
    box.exec();
}
}  // namespace

// The name is checked before helpViewer() is called, so an unknown file brings a warning without
// creating a viewer.
void TQtDesktopServices::ShowHelpIndex(const std::string& helpFile) {
    if (!THelpViewer::KnowsHelpFile(q(helpFile))) {
        showHelpWarning(mainWindow_, q(FormatMessage(kMsgHelpFileNotFound, {helpFile})));
        return;
    }
    helpViewer().ShowIndex();
}

void TQtDesktopServices::ShowHelpTopic(const std::string& helpPath, int context) {
    if (!THelpViewer::KnowsHelpFile(q(helpPath))) {
        showHelpWarning(mainWindow_, q(FormatMessage(kMsgHelpFileNotFound, {helpPath})));
        return;
    }
    // ShowTopic returns false for a context number it does not find, and the warning then names
    // that number.
    if (!helpViewer().ShowTopic(context))
        showHelpWarning(mainWindow_, q(FormatMessage(kMsgHelpTopicNotFound, {std::to_string(context)})));
}

// Tests the pointer directly instead of calling helpViewer(), which would create a viewer just to
// close it. The file name plays no part.
void TQtDesktopServices::CloseHelp(const std::string&) {
    if (helpViewer_ != nullptr) helpViewer_->close();
}

QString NoUrlHandlerText(const std::string& url) {
    return QString::fromUtf8(kMsgNoUrlHandler) + "\n\n" + q(url);
}

// A set urlOpener_ replaces Qt's own opener entirely, and its result decides whether the fallback
// box appears.
void TQtDesktopServices::OpenUrl(const std::string& url) {
    const bool opened = urlOpener_ ? urlOpener_(url) : QDesktopServices::openUrl(QUrl(q(url)));
    if (opened) return;
    // No program takes the address: it is shown, selectable, and can be copied.
    TCentredBox box(QMessageBox::Information, q(kApplicationTitle), NoUrlHandlerText(url), QMessageBox::Ok,
                    mainWindow_);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The copy button is added beside OK, and OK remains the answer to both Enter and Escape, so
    // the clipboard changes only on a deliberate click.
    QPushButton* copy = box.addButton(QString::fromUtf8(kCopyAddress), QMessageBox::ActionRole);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
    if (box.clickedButton() == copy) SetClipboardText(url);
}

void TQtDesktopServices::SetClipboardText(const std::string& text) { clipboard().setText(q(text)); }

int TQtDesktopServices::IconSize() {
    return QApplication::style() != nullptr ? QApplication::style()->pixelMetric(QStyle::PM_LargeIconSize) : 32;
}

TPoint TQtDesktopServices::ScreenSize() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return TPoint{0, 0};
    return TPoint{screen->size().width(), screen->size().height()};
}

namespace {
// QRect::right() is one less than left plus width, so the edges are computed instead: a screen
// 1920 wide from 0 gives a right edge of 1920, not 1919.
TRect fromQRect(const QRect& r) { return TRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }
}  // namespace

TRect TQtDesktopServices::ScreenRect() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? fromQRect(screen->geometry()) : TRect{};
}

// Leaves out the areas the desktop reserves, such as panels, which ScreenRect includes.
TRect TQtDesktopServices::AvailableScreenRect() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? fromQRect(screen->availableGeometry()) : TRect{};
}

int TQtDesktopServices::ScreenPixelsPerInch() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Rounds to the nearest whole number, so 95.6 gives 96, and never goes below 1, which lets
    // callers divide by it. With no screen the answer is 96.
    return screen != nullptr ? std::max(1, static_cast<int>(std::lround(screen->logicalDotsPerInch()))) : 96;
}

}  // namespace lumivance
