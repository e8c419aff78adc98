// SPDX-License-Identifier: GPL-3.0-or-later
// The size each export button would write now: the export pane's picture
// encoded into memory by the writer of every kind with a button, on a
// worker, and measured. A new picture cancels the
// prediction under way; nothing of it runs on the user-interface thread.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "codecs/Export.h"

namespace lumivance {

class TBitmap;
class TLatestJob;

// "≈ 48 Ko", "≈ 3,4 Mo": a size as the export tooltips give it.
std::string FormatPredictedSize(int64_t bytes);

// The export kinds of the main window's buttons, in the format table's order.
std::vector<TExportKind> PredictedKinds();

struct TPredictedSizes {
    // Bytes per kind of PredictedKinds(); absent when that writer failed
    // (or none was predicted yet).
    std::vector<std::pair<TExportKind, std::optional<int64_t>>> bytes;
    std::optional<int64_t> Of(TExportKind kind) const {
        for (const auto& [k, b] : bytes)
            if (k == kind) return b;
        return std::nullopt;
    }
};

// Encodes picture as every kind in memory and measures the files; stops
// early (returning what it has) when cancelled() says so.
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
