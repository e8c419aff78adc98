// SPDX-License-Identifier: GPL-3.0-or-later
// The one road from the windows to the desktop: file dialogs, message
// boxes, the clipboard, the printer, the help viewer, the shell and the
// screen. The program uses TQtDesktopServices; tests use a scripted fake.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "imaging/Types.h"

namespace lumivance {

class TBitmap;
class TCanvas;

inline constexpr const char* kApplicationTitle = "LUMIVANCE 1.2";
inline constexpr const char* kMsgClipboardUnavailable = "Impossible d'ouvrir le Presse-papiers";

// Modal results of message boxes.
enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

// A file dialog as a window asks for it. The filter is in the
// "description|pattern" form the windows write; initialDir may be a
// Windows-style path ("C:\Lumivance"), which the services map onto this
// desktop (MapWindowsFolder).
struct TFileDialogSettings {
    std::string filter;
    std::string defaultExt;
    std::string initialDir;
    std::string fileName;
    // Where the dialog's top-left lands, relative to the main window's
    // top-left corner.
    TPoint offset{51, 40};
    // A preview pane beside the file list; a plain dialog without.
    bool preview = true;
};

// The printer page handed to a print job: its size in pixels and resolution.
struct TPrinterPage {
    int width = 0;
    int height = 0;
    double pixelsPerInchX = 0;
    double pixelsPerInchY = 0;
    // The unprintable edge: the page's pixel (0, 0) lies this far from the
    // paper's corner.
    int offsetX = 0;
    int offsetY = 0;
};

// The error box's text: the message with a full stop appended when its
// last character sorts above "." (a letter gets one, "." or "!" does not).
std::string ErrorBoxText(const std::string& message);

class TDesktopServices;

// Runs one command of a window: a failure it does not handle ends it and is
// shown in the error box; a silent abort ends it without a word. The one
// place where commands meet the error box.
void RunCommand(TDesktopServices& services, const std::function<void()>& command);

class TDesktopServices {
public:
    virtual ~TDesktopServices() = default;

    // The open-picture dialog (with a preview beside the file list). Returns
    // the confirmed file, or nothing when cancelled.
    virtual std::optional<std::string> OpenPictureDialog(const TFileDialogSettings& settings) = 0;
    // A save-picture dialog; no question before replacing a file.
    virtual std::optional<std::string> SavePictureDialog(const TFileDialogSettings& settings) = 0;
    // A folder dialog ("Choisir un dossier"), French like the file dialogs,
    // starting in initialDir (mapped by MapWindowsFolder). Returns the
    // chosen folder, or nothing when cancelled.
    virtual std::optional<std::string> ChooseFolderDialog(const std::string& initialDir) = 0;
    // A box asking one line of text under caption, with prompt above the
    // field and proposed in it. Returns the text as typed, or nothing when
    // cancelled.
    virtual std::optional<std::string> AskText(const std::string& caption, const std::string& prompt,
                                               const std::string& proposed) = 0;

    // "Confirmation" box: question icon, "&Oui" (default) and "&Non"
    // (Escape, close box), centred over the main window's frame. mrYes or mrNo.
    virtual TModalResult ShowConfirmation(const std::string& text) = 0;
    // The error box: caption "LUMIVANCE 1.2", error icon, OK. text is shown as is.
    virtual void ShowError(const std::string& text) = 0;

    // Replaces the clipboard's content by the picture, or only empties it
    // when picture is null. Fails with kMsgClipboardUnavailable.
    virtual void SetClipboardPicture(const TBitmap* picture) = 0;
    // The clipboard's picture as a 24-bit bitmap, or null when it offers
    // none. Fails with kMsgClipboardUnavailable; a picture beyond the
    // resource limit fails with that limit's message.
    virtual std::unique_ptr<TBitmap> ClipboardPicture() = 0;

    // Prints one page on the current printer, without dialog or preview.
    // With no printer installed a box says so and offers to save the same
    // page, A4, as a PDF file.
    virtual void PrintPage(const std::string& jobName,
                           const std::function<void(TCanvas& page, const TPrinterPage& info)>& draw) = 0;

    // The help viewer: the index of a help file, a numbered topic, and
    // closing every help window opened for a file.
    virtual void ShowHelpIndex(const std::string& helpFile) = 0;
    virtual void ShowHelpTopic(const std::string& helpPath, int context) = 0;
    virtual void CloseHelp(const std::string& helpPath) = 0;

    // Opens a web or mail address with the desktop's default handler; with
    // none, a box gives the address so that it can be copied.
    virtual void OpenUrl(const std::string& url) = 0;

    // Replaces the clipboard's content by a line of text.
    virtual void SetClipboardText(const std::string& text) = 0;

    // Screen metrics: the large icon size, the primary screen's size, its
    // whole area and the part windows may cover (without panels and docks)
    // in desktop coordinates, and its logical resolution in pixels per inch.
    virtual int IconSize() = 0;
    virtual TPoint ScreenSize() = 0;
    virtual TRect ScreenRect() = 0;
    virtual TRect AvailableScreenRect() = 0;
    virtual int ScreenPixelsPerInch() = 0;
};

// Maps a Windows-style folder of the windows onto this desktop: "C:\Lumivance" is the Lumivance
// folder in the home folder, else the Pictures folder, else home; "C:\" is
// "/"; an ordinary path is kept.
std::string MapWindowsFolder(const std::string& folder);

}  // namespace lumivance
