// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/ConvertJob.h"

#include <exception>
#include <new>
#include <sys/stat.h>

#include "imaging/Bitmap.h"
#include "imaging/ImageColorizer.h"
#include "imaging/Picture.h"
#include "imaging/effects/Neighbourhood.h"
#include "runtime/Exception.h"
#include "runtime/ResourceLimit.h"

namespace lumivance {

void WriteConverted(const TBitmap& picture, TExportKind kind, const std::string& output,
                    const TExportOptions& options) {
    ExportPicture(kind, picture, output, options);
}

TConversion::TConversion(const TConvertJob& job) : job_(job), colorizer_(std::make_unique<TImageColorizer>()) {}

TConversion::~TConversion() = default;

void TConversion::Load() {
    // Loading renders the picture once; the settings that follow join that
    // pass, so a picture costs one pass whatever the number of settings.
    // The noise effects draw from the thread's generator: each job starts
    // it afresh, so a picture gets the same noise whatever ran before it on
    // this thread, as in a fresh run of the twin.
    SetRandomState(0);
    // EndUpdate in ApplyEffects closes this.
    colorizer_->BeginUpdate();
    colorizer_->PictureOriginal().LoadFromFile(job_.input);
    auto* processed = dynamic_cast<const TBitmap*>(colorizer_->Picture().Graphic());
    if (processed == nullptr || processed->Empty()) throw Exception("l'image est vide");
}

void TConversion::ApplyEffects() {
    for (const auto& s : job_.effects) ApplyEffect(*colorizer_, s);
    colorizer_->EndUpdate();
}

const TBitmap& TConversion::Result() const {
    auto* processed = dynamic_cast<const TBitmap*>(colorizer_->Picture().Graphic());
    if (processed == nullptr) throw Exception("l'image est vide");
    return *processed;
}

void TConversion::Write(const std::string& path) { WriteConverted(Result(), job_.kind, path, job_.options); }

int TConversion::Width() const { return colorizer_->PictureOriginal().Width(); }
int TConversion::Height() const { return colorizer_->PictureOriginal().Height(); }

std::string FailureMessage(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const EAbort&) {
        return {};
    } catch (const Exception& e) {
        return e.Message();
    } catch (const std::bad_alloc&) {
        return kMsgOutOfMemory;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "erreur inconnue";
    }
}

TConvertOutcome RunConvertJob(const TConvertJob& job, const std::string& writeAs) {
    TConvertOutcome outcome;
    TConversion conversion(job);
    TConvertPhase phase = TConvertPhase::Read;
    try {
        conversion.Load();
        outcome.width = conversion.Width();
        outcome.height = conversion.Height();
        phase = TConvertPhase::Effect;
        conversion.ApplyEffects();
        phase = TConvertPhase::Write;
        const std::string& path = writeAs.empty() ? job.output : writeAs;
        conversion.Write(path);
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) outcome.bytes = static_cast<int64_t>(st.st_size);
    } catch (...) {
        outcome.failedPhase = phase;
        outcome.message = FailureMessage(std::current_exception());
    }
    return outcome;
}

}  // namespace lumivance
