// SPDX-License-Identifier: GPL-3.0-or-later
// The open and save picture dialogs: a Qt file dialog (not the desktop's
// native one, so it can hold a preview) with a preview pane beside the file
// list that shows the selected file through the picture model. Nothing in
// them reads a file's contents on the user-interface thread: icons and
// types come from names, and the preview loads on a worker.
#pragma once

#include <QAbstractFileIconProvider>
#include <QFileDialog>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

namespace lumivance {

class TGraphic;
class TImageAdapter;
class TLatestJob;

// Icons and type names from the file name alone (its extension), never from
// its contents: a file of /proc or a FIFO would block the reading thread.
class TNameOnlyIconProvider : public QAbstractFileIconProvider {
public:
    TNameOnlyIconProvider();
    QIcon icon(IconType type) const override;
    QIcon icon(const QFileInfo& info) const override;
    QString type(const QFileInfo& info) const override;

private:
    // Made on the user-interface thread; the file model asks from its own.
    QIcon folderIcon_;
    QIcon fileIcon_;
};

// What the preview's worker made of a file: the graphic, or why there is none.
struct TPreviewLoad {
    std::unique_ptr<TGraphic> graphic;
    std::string message;
};
// Reads a picture file for the preview without ever blocking: only regular
// files are opened, without waiting for data (a file of /proc that has none
// gives up), and no more bytes than the resource limit allows are read.
TPreviewLoad LoadPreviewGraphic(const std::string& fileName);

// Shows one picture file, scaled to fit; animated GIFs play through the
// picture's own painter, which draws onto the preview's frame bitmap.
class TPicturePreview : public QWidget {
    Q_OBJECT
public:
    explicit TPicturePreview(QWidget* parent = nullptr);
    ~TPicturePreview() override;
    // Shows fileName, or nothing when it cannot be read. The file is read
    // on a worker; a later call supersedes an earlier one still loading.
    void ShowFile(const QString& fileName);
    // The file asked for last.
    QString FileName() const { return fileName_; }
    bool HasPicture() const;
    // Whether the last file asked for is still loading.
    bool Loading() const { return loading_; }
    QString Message() const { return message_; }
    // Whether the shown picture is an animation whose painter is running.
    bool Animating() const;

signals:
    // The preview shows the last file asked for (or found it unreadable).
    void loaded();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void clear();

    std::unique_ptr<TImageAdapter> adapter_;
    std::unique_ptr<TLatestJob> job_;
    QString fileName_;
    QString message_;
    bool loading_ = false;
};

class TPictureFileDialog : public QFileDialog {
    Q_OBJECT
public:
    // A dialog with a preview pane, or a plain one (the icon window's save).
    TPictureFileDialog(QWidget* parent, AcceptMode mode, bool withPreview = true);
    // Null in a plain dialog.
    TPicturePreview* Preview() const { return preview_; }
    // The file the preview should show now: the typed name when there is
    // one (against the shown folder), else the selected file.
    QString FileToPreview() const;
    // The file chosen once the dialog is accepted: exactly the name in the
    // name field (against the shown folder, "~" as the home folder), also
    // when it holds double quotes, which the base dialog takes for a list of
    // quoted names; else the base dialog's selected file. Empty when none.
    QString ChosenFile() const;

public slots:
    void accept() override;

    // Whether the typed name (against the shown folder) is an existing file.
    bool TypedExistingFile() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void followSelection();
    void keepOpenEnabledForTypedFiles();
    void fitFilterList();
    // The name field's text as a full path, or empty when it holds none.
    QString typedPath() const;

    TPicturePreview* preview_ = nullptr;
    QString chosen_;  // set by accept for a typed name with double quotes
};

// The "description|pattern" filter as a Qt name filter; a description that
// already ends with its patterns in brackets is not given them twice.
QString QtNameFilter(const std::string& filter);
// Every "description|patterns" pair of a filter with several, each as
// QtNameFilter makes it (one entry for a filter of one pair).
QStringList QtNameFilters(const std::string& filter);
// The extension of a Qt name filter's first pattern ("WebP (*.webp)" gives
// "webp"); empty when it has none.
QString QtFilterSuffix(const QString& nameFilter);
// The extensions (lower case, no dot) of the format registry's rows whose
// kind reads files, in registry order without repeats.
std::vector<std::string> ReadableExtensions();
// The open dialog's filters: the window's own entry first, then
// "Toutes les images" with every readable extension.
QStringList OpenPictureNameFilters(const std::string& firstFilter);
// "*.bmp" or ".gif" as a Qt default suffix ("bmp", "gif").
QString QtDefaultSuffix(const std::string& defaultExt);

}  // namespace lumivance
