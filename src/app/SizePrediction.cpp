// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SizePrediction.h"

#include <cmath>
#include <cstdlib>

#include "codecs/FormatTable.h"
#include "desktop/LatestJob.h"
#include "imaging/Bitmap.h"

namespace lumivance {

// Rounds to the nearest Ko, with a floor of 1, so 1536 bytes give "≈ 2 Ko" and 0 bytes give "≈ 1
// Ko".
std::string FormatPredictedSize(int64_t bytes) {
    constexpr int64_t kKilo = 1024, kMega = 1024 * 1024;
    const int64_t ko = std::max<int64_t>(1, (bytes + kKilo / 2) / kKilo);
    // Tests the rounded value, so "1024 Ko" never appears: 1048064 bytes round to 1024 Ko and come
    // out as "≈ 1 Mo".
    if (ko < kKilo) return "≈ " + std::to_string(ko) + " Ko";
    const int64_t tenths = (bytes * 10 + kMega / 2) / kMega;
    std::string text = "≈ " + std::to_string(tenths / 10);
    if (tenths % 10 != 0) text += "," + std::to_string(tenths % 10);
    return text + " Mo";
}

std::vector<TExportKind> PredictedKinds() {
    std::vector<TExportKind> kinds;
    for (const TFormatRow* row : WritableFormats())
        if (row->exportButton) kinds.push_back(row->id);
    return kinds;
}

TPredictedSizes PredictExportSizes(const TBitmap& picture, const TExportOptions& options,
                                   const std::function<bool()>& cancelled) {
    TPredictedSizes sizes;
    for (TExportKind kind : PredictedKinds()) {
        // Looked at only between formats: an encoding already begun runs to its end, and the sizes
        // found so far are returned.
        if (cancelled()) break;
        std::optional<int64_t> bytes;
        try {
            // Encodes the whole picture and keeps only the length of the result.
            bytes = static_cast<int64_t>(EncodePicture(kind, picture, options).size());
        } catch (...) {
            // A writer that refuses this picture predicts nothing for its button.
        }
        // A refused kind is still listed, with an empty size; a kind missing from the list was not
        // reached before cancellation.
        sizes.bytes.emplace_back(kind, bytes);
    }
    return sizes;
}

TExportSizePredictor::TExportSizePredictor(QObject* receiver)
    : job_(std::make_unique<TLatestJob>(receiver, TLatestJob::TPriority::Idle)) {}

// Defined here, where TLatestJob is a complete type, as unique_ptr needs to delete it.
TExportSizePredictor::~TExportSizePredictor() = default;

void TExportSizePredictor::Predict(const TBitmap* picture, std::function<void(const TPredictedSizes&)> done) {
    if (picture == nullptr || picture->Empty()) {
        // On this path done runs before Predict returns, with an empty list; otherwise it is
        // handed to the job.
        job_->Cancel();
        done(TPredictedSizes{});
        return;
    }
    // The worker keeps its own copy: the pane may change while it writes.
    auto copy = std::make_shared<TBitmap>();
    copy->Assign(picture);
    job_->Start<TPredictedSizes>(
        [copy](const TJobToken& token) {
            TExportOptions options;  // quality 80, and the TGA question answered OK as the window's default
            options.confirm = [](const std::string&) { return true; };
            // Capturing token by reference is enough, as the callback is used only during this
            // call.
            return PredictExportSizes(*copy, options, [&token] { return token.Cancelled(); });
        },
        [done = std::move(done)](TPredictedSizes& sizes) { done(sizes); });
}

void TExportSizePredictor::Cancel() { job_->Cancel(); }

bool TExportSizePredictor::Busy() const { return job_->Busy(); }

}  // namespace lumivance
