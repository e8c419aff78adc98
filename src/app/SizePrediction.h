// SPDX-License-Identifier: GPL-3.0-or-later
// The size each export button would write now: the export pane's picture
// written through the export road of every kind on a worker, into a
// private temporary folder, and measured. A new picture cancels the
// prediction under way; nothing of it runs on the user-interface thread.
#pragma once

#include <QObject>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "codecs/Export.h"

namespace lumivance {

class TBitmap;
class TLatestJob;

// "≈ 48 Ko", "≈ 3,4 Mo": a size as the export tooltips give it.
std::string FormatPredictedSize(int64_t bytes);

// The export kinds of the main window's buttons, in their order.
inline constexpr std::array<TExportKind, 6> kPredictedKinds = {TExportKind::BMP, TExportKind::JPEG, TExportKind::PCX,
                                                               TExportKind::PNG, TExportKind::TGA, TExportKind::TIFF};

struct TPredictedSizes {
    // Bytes per kind of kPredictedKinds; absent when that writer failed.
    std::array<std::optional<int64_t>, kPredictedKinds.size()> bytes;
};

// Writes picture as every kind into a fresh temporary folder and measures
// the files; stops early (returning what it has) when cancelled() says so.
TPredictedSizes PredictExportSizes(const TBitmap& picture, const TExportOptions& options,
                                   const std::function<bool()>& cancelled);

class TExportSizePredictor {
public:
    // Results come back on receiver's thread.
    explicit TExportSizePredictor(QObject* receiver);
    ~TExportSizePredictor();

    // Starts predicting for a copy of picture (null: no picture, no sizes);
    // done runs with the sizes unless another Predict came first.
    void Predict(const TBitmap* picture, std::function<void(const TPredictedSizes&)> done);
    void Cancel();
    bool Busy() const;

private:
    std::unique_ptr<TLatestJob> job_;
};

}  // namespace lumivance
