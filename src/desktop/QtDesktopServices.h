// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop services on a Qt desktop.
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "desktop/DesktopServices.h"
#include "desktop/HelpViewer.h"

class QMimeData;

namespace lumivance {


class TQtDesktopServices : public TDesktopServices {
public:
    TQtDesktopServices();
    ~TQtDesktopServices() override;

    // The window dialogs are placed from and boxes centred over.
    void SetMainWindow(QWidget* window) { mainWindow_ = window; }

    std::optional<std::string> OpenPictureDialog(const TFileDialogSettings& settings) override;
    std::optional<std::string> SavePictureDialog(const TFileDialogSettings& settings) override;
    TModalResult ShowConfirmation(const std::string& text) override;
    void ShowError(const std::string& text) override;
    void SetClipboardPicture(const TBitmap* picture) override;
    std::unique_ptr<TBitmap> ClipboardPicture() override;
    void PrintPage(const std::string& jobName,
                   const std::function<void(TCanvas& page, const TPrinterPage& info)>& draw) override;
    void ShowHelpIndex(const std::string& helpFile) override;
    void ShowHelpTopic(const std::string& helpPath, int context) override;
    void CloseHelp(const std::string& helpPath) override;
    void OpenUrl(const std::string& url) override;
    int IconSize() override;
    TPoint ScreenSize() override;
    TRect ScreenRect() override;
    TRect AvailableScreenRect() override;
    int ScreenPixelsPerInch() override;

    THelpViewer* HelpViewer() const { return helpViewer_; }

private:
    std::optional<std::string> runFileDialog(const TFileDialogSettings& settings, bool save);
    THelpViewer& helpViewer();

    QPointer<QWidget> mainWindow_;
    QPointer<THelpViewer> helpViewer_;
};

// The clipboard's picture conversions, shared with the tests.
// A 24-bit bitmap as the image/png and image/bmp data of a copy.
QMimeData* MakePictureMimeData(const TBitmap& picture);
// The best picture the mime data offers, through the resource limit, as a
// 24-bit bitmap (transparent pixels over white); null when it offers none.
std::unique_ptr<TBitmap> PictureFromMimeData(const QMimeData& data);
QImage ToQImage(const TBitmap& picture);
std::unique_ptr<TBitmap> FromQImage(const QImage& image);

}  // namespace lumivance
