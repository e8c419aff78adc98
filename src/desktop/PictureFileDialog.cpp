// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/PictureFileDialog.h"

#include <QGridLayout>
#include <QPainter>
#include <algorithm>
#include <set>

#include "desktop/QtCanvas.h"
#include "imaging/Bitmap.h"
#include "imaging/ImageAdapter.h"
#include "imaging/Picture.h"
#include "runtime/Exception.h"

namespace lumivance {

namespace {
constexpr int kPreviewSide = 200;
}

TPicturePreview::TPicturePreview(QWidget* parent) : QWidget(parent), adapter_(std::make_unique<TImageAdapter>()) {
    setFixedSize(kPreviewSide, kPreviewSide);
    adapter_->SetBounds(0, 0, kPreviewSide, kPreviewSide);
    adapter_->OnInvalidate = [this] { update(); };
    adapter_->OnRepaint = [this] { repaint(); };
    setObjectName("PicturePreview");
}

TPicturePreview::~TPicturePreview() {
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

// The image control holds the file's own graphic and draws it whenever it
// repaints: a multi-frame GIF starts its painter on the first draw, every
// frame it paints is a change of the image, and each repaint shows the
// image's screen bitmap as it stands, so the animation plays.
void TPicturePreview::ShowFile(const QString& fileName) {
    adapter_->Picture().SetGraphic(nullptr);  // frees the previous image, which stops its painter
    message_.clear();
    if (!fileName.isEmpty() && QFileInfo(fileName).isFile()) {
        try {
            adapter_->Picture().LoadFromFile(fileName.toStdString());
        } catch (const std::exception& e) {
            // A preview that cannot be made is no error: the pane stays empty.
            adapter_->Picture().SetGraphic(nullptr);
            message_ = QString::fromUtf8(e.what());
        }
    }
    update();
}

void TPicturePreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    TQtCanvas canvas(painter, TRect{0, 0, width(), height()});
    adapter_->Paint(canvas);
}

TPictureFileDialog::TPictureFileDialog(QWidget* parent, AcceptMode mode)
    : QFileDialog(parent), preview_(new TPicturePreview(this)) {
    setOption(QFileDialog::DontUseNativeDialog, true);
    setAcceptMode(mode);
    setOption(QFileDialog::DontConfirmOverwrite, true);
    setFileMode(mode == AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    setViewMode(QFileDialog::List);
    // Patterns match regardless of case: "*.gif" lists PHOTO.GIF too.
    setFilter(filter() & ~QDir::CaseSensitive);
    // The preview sits to the right of the file list, spanning its rows.
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
        grid->addWidget(preview_, 0, grid->columnCount(), grid->rowCount(), 1);
    }
    connect(this, &QFileDialog::currentChanged, preview_, &TPicturePreview::ShowFile);
}

QString QtNameFilter(const std::string& filter) {
    const QString f = QString::fromStdString(filter);
    const int bar = f.indexOf('|');
    if (bar < 0) return f;
    const QString description = f.left(bar).trimmed();
    QString patterns = f.mid(bar + 1);
    patterns.replace(';', ' ');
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

QStringList OpenPictureNameFilters(const std::string& designFilter) {
    QStringList patterns;
    for (const std::string& ext : ReadableExtensions()) patterns << "*." + QString::fromStdString(ext);
    return {QtNameFilter(designFilter), QString::fromUtf8("Toutes les images (") + patterns.join(' ') + ")"};
}

QString QtDefaultSuffix(const std::string& defaultExt) {
    QString s = QString::fromStdString(defaultExt);
    if (s.startsWith("*")) s.remove(0, 1);
    if (s.startsWith(".")) s.remove(0, 1);
    return s;
}

}  // namespace lumivance
