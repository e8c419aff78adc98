// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop services as a script: dialogs and boxes answer from queues
// filled by the test, and everything the windows asked for is recorded.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/DesktopServices.h"
#include "imaging/Bitmap.h"
#include "runtime/Exception.h"

namespace lumivance::test {

class TScriptedServices : public TDesktopServices {
public:
    // Answers, used in order; an empty queue cancels a dialog and answers "&Non".
    std::deque<std::optional<std::string>> openAnswers;
    std::deque<std::optional<std::string>> saveAnswers;
    std::deque<TModalResult> confirmAnswers;
    std::deque<std::optional<std::string>> folderAnswers;
    std::deque<std::optional<std::string>> textAnswers;

    // What was shown.
    std::vector<TFileDialogSettings> openShown;
    std::vector<TFileDialogSettings> saveShown;
    std::vector<std::string> confirmations;
    std::vector<std::string> folderShown;  // each folder dialog's initial folder
    std::vector<std::string> textShown;    // each text box's prompt
    std::vector<std::string> errors;
    std::vector<std::string> helpCalls;  // "index FILE", "topic PATH CONTEXT", "close PATH"
    std::vector<std::string> urls;

    // The clipboard: a picture or nothing; clipboardFails makes it refuse to open.
    std::unique_ptr<TBitmap> clipboard;
    int clipboardWrites = 0;
    bool clipboardFails = false;

    // The printer: each job draws onto a white A4 page at `printerDpi`.
    bool hasPrinter = true;
    double printerDpi = 30;
    std::vector<std::unique_ptr<TBitmap>> printedPages;
    std::vector<std::string> printJobs;

    std::optional<std::string> OpenPictureDialog(const TFileDialogSettings& settings) override;
    std::optional<std::string> SavePictureDialog(const TFileDialogSettings& settings) override;
    std::optional<std::string> ChooseFolderDialog(const std::string& initialDir) override {
        folderShown.push_back(initialDir);
        return next(folderAnswers);
    }
    std::optional<std::string> AskText(const std::string&, const std::string& prompt,
                                       const std::string&) override {
        textShown.push_back(prompt);
        return next(textAnswers);
    }
    static std::optional<std::string> next(std::deque<std::optional<std::string>>& answers) {
        if (answers.empty()) return std::nullopt;
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
    TModalResult ShowConfirmation(const std::string& text) override;
    void ShowError(const std::string& text) override { errors.push_back(text); }
    void SetClipboardPicture(const TBitmap* picture) override;
    std::unique_ptr<TBitmap> ClipboardPicture() override;
    void PrintPage(const std::string& jobName,
                   const std::function<void(TCanvas& page, const TPrinterPage& info)>& draw) override;
    void ShowHelpIndex(const std::string& helpFile) override { helpCalls.push_back("index " + helpFile); }
    void ShowHelpTopic(const std::string& helpPath, int context) override {
        helpCalls.push_back("topic " + helpPath + " " + std::to_string(context));
    }
    void CloseHelp(const std::string& helpPath) override { helpCalls.push_back("close " + helpPath); }
    void OpenUrl(const std::string& url) override { urls.push_back(url); }
    // The clipboard's text, as the last SetClipboardText left it.
    std::string clipboardText;
    void SetClipboardText(const std::string& text) override {
        if (clipboardFails) throw Exception(kMsgClipboardUnavailable);
        clipboardText = text;
    }
    // Screen metrics the windows read.
    int iconSize = 32;
    TPoint screenSize{1024, 768};
    TRect screenRect{0, 0, 1024, 768};
    TRect availableScreenRect{0, 0, 1024, 740};  // a panel along the bottom
    int screenPixelsPerInch = 96;

    int IconSize() override { return iconSize; }
    TPoint ScreenSize() override { return screenSize; }
    TRect ScreenRect() override { return screenRect; }
    TRect AvailableScreenRect() override { return availableScreenRect; }
    int ScreenPixelsPerInch() override { return screenPixelsPerInch; }
};

}  // namespace lumivance::test
