// SPDX-License-Identifier: GPL-3.0-or-later
// The open and save picture dialogs: a Qt file dialog (not the desktop's
// native one, so it can hold a preview) with a preview pane beside the file
// list that shows the selected file through the picture model.
#pragma once

#include <QFileDialog>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

namespace lumivance {

class TPicture;
class TImageAdapter;

// Shows one picture file, scaled to fit; animated GIFs play through the
// picture's own painter, which draws onto the preview's frame bitmap.
class TPicturePreview : public QWidget {
    Q_OBJECT
public:
    explicit TPicturePreview(QWidget* parent = nullptr);
    ~TPicturePreview() override;
    // Shows fileName, or nothing when it cannot be read.
    void ShowFile(const QString& fileName);
    bool HasPicture() const;
    QString Message() const { return message_; }
    // Whether the shown picture is an animation whose painter is running.
    bool Animating() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::unique_ptr<TImageAdapter> adapter_;
    QString message_;
};

class TPictureFileDialog : public QFileDialog {
    Q_OBJECT
public:
    TPictureFileDialog(QWidget* parent, AcceptMode mode);
    TPicturePreview* Preview() const { return preview_; }

private:
    TPicturePreview* preview_;
};

// A window's "description|pattern" filter as a Qt name filter.
QString QtNameFilter(const std::string& filter);
// The extensions (lower case, no dot) of the format registry's rows whose
// kind reads files, in registry order without repeats.
std::vector<std::string> ReadableExtensions();
// The open dialog's filters: the window's own entry first, then
// "Toutes les images" with every readable extension.
QStringList OpenPictureNameFilters(const std::string& designFilter);
// "*.bmp" or ".gif" as a Qt default suffix ("bmp", "gif").
QString QtDefaultSuffix(const std::string& defaultExt);

}  // namespace lumivance
