// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/PictureFileDialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "desktop/LatestJob.h"
#include "desktop/QtCanvas.h"
#include "imaging/Bitmap.h"
#include "imaging/ImageAdapter.h"
#include "imaging/Picture.h"
#include "runtime/Exception.h"
#include "runtime/ResourceLimit.h"
#include "runtime/Stream.h"

namespace lumivance {

namespace {
constexpr int kPreviewSide = 200;
// The width of the filter list, in characters of its font.
constexpr int kFilterListCharacters = 40;
constexpr size_t kReadBlock = size_t{1} << 16;

// The largest file the preview reads: as many bytes as an uncompressed
// 32-bit picture at the pixel limit, plus room for its headers.
uint64_t previewByteLimit() { return static_cast<uint64_t>(PictureLimits().maxPixels) * 4 + (uint64_t{1} << 20); }

// Reads a regular file whole without waiting for data that is not there.
// Returns false (with a message) for anything else.
bool readWithoutBlocking(const std::string& fileName, std::vector<uint8_t>& bytes, std::string& message) {
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        message = std::strerror(errno);
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const uint64_t limit = previewByteLimit();
    if (ok && static_cast<uint64_t>(st.st_size) > limit) ok = false;
    while (ok) {
        const size_t at = bytes.size();
        if (at >= limit) {
            ok = false;
            break;
        }
        bytes.resize(at + kReadBlock);
        const ssize_t got = ::read(fd, bytes.data() + at, kReadBlock);
        if (got < 0 && errno == EINTR) {
            bytes.resize(at);
            continue;
        }
        if (got <= 0) {
            bytes.resize(at);
            ok = got == 0;  // EAGAIN: a file with nothing to give now is not a picture
            break;
        }
        bytes.resize(at + static_cast<size_t>(got));
    }
    ::close(fd);
    return ok;
}
}  // namespace

TNameOnlyIconProvider::TNameOnlyIconProvider()
    : folderIcon_(QApplication::style()->standardIcon(QStyle::SP_DirIcon)),
      fileIcon_(QApplication::style()->standardIcon(QStyle::SP_FileIcon)) {
    setOptions(QAbstractFileIconProvider::DontUseCustomDirectoryIcons);
}

QIcon TNameOnlyIconProvider::icon(IconType type) const { return QAbstractFileIconProvider::icon(type); }

QIcon TNameOnlyIconProvider::icon(const QFileInfo& info) const {
    // isDir() is the file's status, which never waits on its contents.
    if (info.isDir()) return folderIcon_;
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    return QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(mime.genericIconName(), fileIcon_));
}

QString TNameOnlyIconProvider::type(const QFileInfo& info) const {
    if (info.isDir()) return QString::fromUtf8("Dossier");
    return QMimeDatabase().mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension).comment();
}

TPreviewLoad LoadPreviewGraphic(const std::string& fileName) {
    TPreviewLoad result;
    try {
        const TGraphicClass* kind = FileFormats().FindExt(ExtractFileExt(fileName));
        if (kind == nullptr) return result;  // not a picture by its name: nothing to read
        std::vector<uint8_t> bytes;
        if (!readWithoutBlocking(fileName, bytes, result.message)) return result;
        std::unique_ptr<TGraphic> graphic = kind->create();
        TReadOnlyMemoryStream stream(bytes);
        graphic->LoadFromStream(stream);
        result.graphic = std::move(graphic);
    } catch (const std::bad_alloc&) {
        result.message = kMsgOutOfMemory;
    } catch (const std::exception& e) {
        // A preview that cannot be made is no error: the pane stays empty.
        result.message = e.what();
    }
    return result;
}

TPicturePreview::TPicturePreview(QWidget* parent)
    : QWidget(parent), adapter_(std::make_unique<TImageAdapter>()), job_(std::make_unique<TLatestJob>(this)) {
    setFixedSize(kPreviewSide, kPreviewSide);
    adapter_->SetBounds(0, 0, kPreviewSide, kPreviewSide);
    adapter_->OnInvalidate = [this] { update(); };
    adapter_->OnRepaint = [this] { repaint(); };
    setObjectName("PicturePreview");
}

TPicturePreview::~TPicturePreview() {
    job_.reset();  // a load still running is dropped, not waited for
    // Freeing the shown image stops its painter before the control goes.
    adapter_->Picture().SetGraphic(nullptr);
    adapter_->OnInvalidate = nullptr;
    adapter_->OnRepaint = nullptr;
}

bool TPicturePreview::Animating() const {
    const TGraphic* graphic = adapter_->Picture().Graphic();
    return graphic != nullptr && graphic->IsAnimating();
}

bool TPicturePreview::HasPicture() const { return adapter_->Picture().Graphic() != nullptr; }

void TPicturePreview::clear() {
    adapter_->Picture().SetGraphic(nullptr);  // frees the previous image, which stops its painter
    message_.clear();
}

// The image control holds the file's own graphic and draws it whenever it
// repaints: a multi-frame GIF starts its painter on the first draw, every
// frame it paints is a change of the image, and each repaint shows the
// image's screen bitmap as it stands, so the animation plays.
void TPicturePreview::ShowFile(const QString& fileName) {
    if (fileName == fileName_ && (loading_ || HasPicture())) return;
    fileName_ = fileName;
    clear();
    update();
    if (fileName.isEmpty()) {
        job_->Cancel();
        loading_ = false;
        emit loaded();
        return;
    }
    loading_ = true;
    const std::string name = fileName.toStdString();
    job_->Start<TPreviewLoad>([name](const TJobToken&) { return LoadPreviewGraphic(name); },
                              [this](TPreviewLoad& result) {
                                  loading_ = false;
                                  message_ = QString::fromStdString(result.message);
                                  if (result.graphic) adapter_->Picture().TakeGraphic(std::move(result.graphic));
                                  update();
                                  emit loaded();
                              });
}

void TPicturePreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    TQtCanvas canvas(painter, TRect{0, 0, width(), height()});
    adapter_->Paint(canvas);
}

TPictureFileDialog::TPictureFileDialog(QWidget* parent, AcceptMode mode, bool withPreview) : QFileDialog(parent) {
    setOption(QFileDialog::DontUseNativeDialog, true);
    setOption(QFileDialog::DontUseCustomDirectoryIcons, true);
    // One provider for every dialog, kept to the end of the program: a
    // dialog's file model may still ask it from its own thread while the
    // dialog is being destroyed.
    static TNameOnlyIconProvider* const icons = new TNameOnlyIconProvider;
    setIconProvider(icons);
    setAcceptMode(mode);
    setOption(QFileDialog::DontConfirmOverwrite, true);
    setFileMode(mode == AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    setViewMode(QFileDialog::List);
    // Patterns match regardless of case: "*.gif" lists PHOTO.GIF too.
    setFilter(filter() & ~QDir::CaseSensitive);
    if (mode == AcceptOpen) keepOpenEnabledForTypedFiles();
    if (!withPreview) return;
    preview_ = new TPicturePreview(this);
    // The preview sits to the right of the file list, spanning its rows.
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
        grid->addWidget(preview_, 0, grid->columnCount(), grid->rowCount(), 1);
    }
    // Every way a file gets chosen: a click or the arrow keys, a typed name,
    // a folder change, and the dialog opening with a file selected.
    connect(this, &QFileDialog::currentChanged, this, [this] { followSelection(); });
    connect(this, &QFileDialog::directoryEntered, this, [this] { followSelection(); });
    if (auto* edit = findChild<QLineEdit*>("fileNameEdit"))
        connect(edit, &QLineEdit::textChanged, this, [this] { followSelection(); });
}

QString TPictureFileDialog::FileToPreview() const {
    const auto* edit = findChild<QLineEdit*>("fileNameEdit");
    const QString typed = edit != nullptr ? edit->text().trimmed() : QString();
    if (!typed.isEmpty()) {
        // Several quoted names ("a.gif" "b.gif") when several may be chosen:
        // no single file to show.
        if (typed.startsWith('"') && fileMode() == QFileDialog::ExistingFiles) return {};
        return typedPath();
    }
    const QStringList selected = selectedFiles();
    return selected.isEmpty() ? QString() : selected.front();
}

QString TPictureFileDialog::typedPath() const {
    const auto* edit = findChild<QLineEdit*>("fileNameEdit");
    const QString typed = edit != nullptr ? edit->text() : QString();
    if (typed.isEmpty()) return {};
    QString path = typed;
    if (path == "~" || path.startsWith("~/")) path = QDir::homePath() + path.mid(1);
    return QDir::cleanPath(QDir(directory()).absoluteFilePath(path));
}

QString TPictureFileDialog::ChosenFile() const {
    if (!chosen_.isEmpty()) return chosen_;
    const QStringList selected = selectedFiles();
    return selected.isEmpty() ? QString() : selected.front();
}

void TPictureFileDialog::accept() {
    chosen_.clear();
    const auto* edit = findChild<QLineEdit*>("fileNameEdit");
    // The base dialog splits a name with double quotes into the quoted
    // parts ("a "b" c.png" becomes b.png): with one file to choose, the
    // whole text is the name, so it is taken here as it stands.
    if (edit == nullptr || !edit->text().contains('"') ||
        (fileMode() != QFileDialog::ExistingFile && fileMode() != QFileDialog::AnyFile))
        return QFileDialog::accept();
    QString path = typedPath();
    const QFileInfo info(path);
    if (info.isDir()) {
        setDirectory(path);
        if (auto* e = findChild<QLineEdit*>("fileNameEdit")) e->clear();
        return;
    }
    if (acceptMode() == QFileDialog::AcceptOpen) {
        if (!info.exists()) {
            QMessageBox::warning(this, windowTitle(),
                                 QString::fromUtf8("%1\nFichier introuvable.\nVérifiez que le nom de fichier est "
                                                   "correct.")
                                     .arg(info.fileName()));
            return;
        }
    } else if (info.suffix().isEmpty() && !defaultSuffix().isEmpty()) {
        path += '.' + defaultSuffix();
    }
    chosen_ = path;
    QDialog::accept();
}

void TPictureFileDialog::followSelection() {
    if (preview_ == nullptr) return;
    // Only the name is looked at here; the worker reads the file.
    const QString file = FileToPreview();
    preview_->ShowFile(file.endsWith('/') ? QString() : file);
}

void TPictureFileDialog::showEvent(QShowEvent* event) {
    QFileDialog::showEvent(event);
    fitFilterList();
    followSelection();
}

bool TPictureFileDialog::TypedExistingFile() const {
    const auto* edit = findChild<QLineEdit*>("fileNameEdit");
    const QString typed = edit != nullptr ? edit->text().trimmed() : QString();
    if (typed.isEmpty() || typed.startsWith('"')) return false;
    const QFileInfo info(QDir(directory()).absoluteFilePath(typed));
    return info.exists() && !info.isDir();
}

void TPictureFileDialog::keepOpenEnabledForTypedFiles() {
    // The file list shows only the chosen filter's files, and Qt greys the
    // accept button for a typed name the list does not hold. A typed file
    // that exists opens all the same (Return already opened it), so the
    // button follows the name: this runs after Qt's own update of it.
    auto follow = [this] {
        if (!TypedExistingFile()) return;
        if (auto* box = findChild<QDialogButtonBox*>("buttonBox"))
            if (QPushButton* open = box->button(QDialogButtonBox::Open)) open->setEnabled(true);
    };
    if (auto* edit = findChild<QLineEdit*>("fileNameEdit")) connect(edit, &QLineEdit::textChanged, this, follow);
    connect(this, &QFileDialog::filterSelected, this, follow);
    connect(this, &QFileDialog::directoryEntered, this, follow);
}

void TPictureFileDialog::fitFilterList() {
    // "Toutes les images (…)" names every readable extension: sized to its
    // text the filter list would stretch the dialog across the screen. It
    // keeps a reasonable width; the full line shows elided in the list and
    // whole in its tooltip.
    auto* combo = findChild<QComboBox*>("fileTypeCombo");
    if (combo == nullptr) return;
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(kFilterListCharacters);
    combo->setSizePolicy(QSizePolicy::Expanding, combo->sizePolicy().verticalPolicy());
    combo->view()->setTextElideMode(Qt::ElideRight);
    // Qt widens the popup list to its longest line: it is held to a width too.
    combo->view()->window()->setMaximumWidth(
        std::max(combo->width(), combo->fontMetrics().averageCharWidth() * kFilterListCharacters * 3 / 2));
    for (int i = 0; i < combo->count(); ++i) combo->setItemData(i, combo->itemText(i), Qt::ToolTipRole);
    auto showWhole = [combo] { combo->setToolTip(combo->currentText()); };
    showWhole();
    connect(combo, &QComboBox::currentIndexChanged, combo, showWhole, Qt::UniqueConnection);
}

QString QtNameFilter(const std::string& filter) {
    const QString f = QString::fromStdString(filter);
    const int bar = f.indexOf('|');
    if (bar < 0) return f;
    const QString description = f.left(bar).trimmed();
    QString patterns = f.mid(bar + 1).trimmed();
    patterns.replace(';', ' ');
    // "Images Bitmaps (*.BMP)" already shows its pattern: the list matches
    // regardless of case, so the description alone filters the same files.
    const int open = description.lastIndexOf('(');
    if (open >= 0 && description.endsWith(')')) {
        const QString shown = description.mid(open + 1, description.size() - open - 2).replace(';', ' ').simplified();
        if (shown.compare(patterns.simplified(), Qt::CaseInsensitive) == 0) return description;
    }
    return description + " (" + patterns + ")";
}

std::vector<std::string> ReadableExtensions() {
    // Metafiles have no reader on this platform, and these kinds still
    // refuse every file they are given.
    static const std::set<std::string> kUnreadable = {"wmf", "emf", "rpf", "rla", "pic", "cel", "pcd", "cut"};
    std::vector<std::string> extensions;
    for (const TFileFormat& row : FileFormats().Entries()) {
        if (kUnreadable.count(row.extension) != 0) continue;
        if (std::find(extensions.begin(), extensions.end(), row.extension) == extensions.end())
            extensions.push_back(row.extension);
    }
    return extensions;
}

QStringList OpenPictureNameFilters(const std::string& firstFilter) {
    QStringList patterns;
    for (const std::string& ext : ReadableExtensions()) patterns << "*." + QString::fromStdString(ext);
    return {QtNameFilter(firstFilter), QString::fromUtf8("Toutes les images (") + patterns.join(' ') + ")"};
}

QStringList QtNameFilters(const std::string& filter) {
    QStringList parts = QString::fromStdString(filter).split('|');
    if (parts.size() <= 2) return {QtNameFilter(filter)};
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) filters << QtNameFilter((parts[i] + "|" + parts[i + 1]).toStdString());
    return filters;
}

QString QtFilterSuffix(const QString& nameFilter) {
    const int star = nameFilter.indexOf("*.");
    if (star < 0) return {};
    int end = star + 2;
    while (end < nameFilter.size() && nameFilter[end].isLetterOrNumber()) ++end;
    return nameFilter.mid(star + 2, end - star - 2);
}

QString QtDefaultSuffix(const std::string& defaultExt) {
    QString s = QString::fromStdString(defaultExt);
    if (s.startsWith("*")) s.remove(0, 1);
    if (s.startsWith(".")) s.remove(0, 1);
    return s;
}

}  // namespace lumivance
