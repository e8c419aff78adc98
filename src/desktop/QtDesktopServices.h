// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop services on a Qt desktop.
#pragma once

#include <QImage>
#include <QPageLayout>
#include <functional>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "desktop/DesktopServices.h"
#include "desktop/HelpViewer.h"

class QIODevice;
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
    std::optional<std::string> ChooseFolderDialog(const std::string& initialDir) override;
    std::optional<std::string> AskText(const std::string& caption, const std::string& prompt,
                                       const std::string& proposed) override;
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
    void SetClipboardText(const std::string& text) override;
    int IconSize() override;
    TPoint ScreenSize() override;
    TRect ScreenRect() override;
    TRect AvailableScreenRect() override;
    int ScreenPixelsPerInch() override;

    THelpViewer* HelpViewer() const { return helpViewer_; }
    // Printers are looked for unless told there are none (tests).
    void SetUsePrinters(bool use) { usePrinters_ = use; }
    // How URLs are opened; true when a handler took the address (tests).
    void SetUrlOpener(std::function<bool(const std::string&)> opener) { urlOpener_ = std::move(opener); }

private:
    void offerPdf(const std::string& jobName,
                  const std::function<void(TCanvas& page, const TPrinterPage& info)>& draw);
    std::optional<std::string> runFileDialog(const TFileDialogSettings& settings, bool save);
    THelpViewer& helpViewer();

    QPointer<QWidget> mainWindow_;
    QPointer<THelpViewer> helpViewer_;
    bool usePrinters_ = true;
    std::function<bool(const std::string&)> urlOpener_;
};

// Where a box of the given frame size goes so that its frame is centred over
// the window's frame: the top-left of that frame.
QPoint CentredFrameTopLeft(const QRect& windowFrame, const QSize& boxFrame);
// Moves a shown top-level box so that its frame is centred over the window's
// frame; before the window manager framed the box, the window's own frame
// margins stand in for the box's.
void CentreOverWindow(QWidget& box, const QWidget& window);

// The page a print job draws on: the paper from its corner in device pixels.
TPrinterPage PageOfLayout(const QPageLayout& layout, int resolution, int dpiX, int dpiY);
// Draws one A4 portrait page, the same page a printer gets, into a PDF
// document (at the printer's high resolution); returns the page it gave.
TPrinterPage WritePagePdf(QIODevice& output, const std::string& title,
                          const std::function<void(TCanvas& page, const TPrinterPage& info)>& draw);
// The address box's text for a URL no program opens.
QString NoUrlHandlerText(const std::string& url);

// The clipboard's picture conversions, shared with the tests.
// A 24-bit bitmap as the image/png and image/bmp data of a copy.
QMimeData* MakePictureMimeData(const TBitmap& picture);
// The best picture the mime data offers, through the resource limit, as a
// 24-bit bitmap (transparent pixels over white); null when it offers none.
std::unique_ptr<TBitmap> PictureFromMimeData(const QMimeData& data);
QImage ToQImage(const TBitmap& picture);
std::unique_ptr<TBitmap> FromQImage(const QImage& image);

}  // namespace lumivance
