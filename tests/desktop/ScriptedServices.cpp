// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScriptedServices.h"

#include <cmath>

#include "imaging/Canvas.h"
#include "runtime/Exception.h"

namespace lumivance::test {

// Each service call is logged and then answered from state the test has set up, so windows can be
// driven without a real dialog, clipboard or printer. Dialog requests are recorded even when their
// queue is empty, and each answer is used once, from the front. The clipboard keeps its own bitmap
// and hands out copies, so neither side can alter the other's pixels.
std::optional<std::string> TScriptedServices::OpenPictureDialog(const TFileDialogSettings& settings) {
    openShown.push_back(settings);
    if (openAnswers.empty()) return std::nullopt;
    auto answer = openAnswers.front();
    openAnswers.pop_front();
    return answer;
}

std::optional<std::string> TScriptedServices::SavePictureDialog(const TFileDialogSettings& settings) {
    saveShown.push_back(settings);
    if (saveAnswers.empty()) return std::nullopt;
    auto answer = saveAnswers.front();
    saveAnswers.pop_front();
    return answer;
}

TModalResult TScriptedServices::ShowConfirmation(const std::string& text) {
    confirmations.push_back(text);
    if (confirmAnswers.empty()) return mrNo;
    const TModalResult answer = confirmAnswers.front();
    confirmAnswers.pop_front();
    return answer;
}

void TScriptedServices::SetClipboardPicture(const TBitmap* picture) {
    // A refused access throws before anything changes: the old picture stays and the write is not
    // counted. A null picture does count as a write.
    if (clipboardFails) throw Exception(kMsgClipboardUnavailable);
    ++clipboardWrites;
    clipboard.reset();
    if (picture != nullptr) {
        clipboard = std::make_unique<TBitmap>();
        clipboard->Assign(picture);
    }
}

std::unique_ptr<TBitmap> TScriptedServices::ClipboardPicture() {
    if (clipboardFails) throw Exception(kMsgClipboardUnavailable);
    if (clipboard == nullptr) return nullptr;
    auto copy = std::make_unique<TBitmap>();
    copy->Assign(clipboard.get());
    return copy;
}

void TScriptedServices::PrintPage(const std::string& jobName,
                                  const std::function<void(TCanvas& page, const TPrinterPage& info)>& draw) {
    if (!hasPrinter) return;
    TPrinterPage info;
    info.pixelsPerInchX = info.pixelsPerInchY = printerDpi;
    // A4 is 210 by 297 mm; at the default 30 dpi that rounds to 248 by 351 pixels.
    info.width = static_cast<int>(std::lround(210 / 25.4 * printerDpi));
    info.height = static_cast<int>(std::lround(297 / 25.4 * printerDpi));
    auto page = std::make_unique<TBitmap>();
    page->SetPixelFormat(pf24bit);
    page->SetSize(info.width, info.height);
    TBitmapCanvas canvas(*page);
    draw(canvas, info);
    printJobs.push_back(jobName);
    // Moving the pointer leaves the bitmap at its address, so the canvas still refers to a live
    // object when it is destroyed.
    printedPages.push_back(std::move(page));
}

}  // namespace lumivance::test
