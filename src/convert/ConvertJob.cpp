// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/ConvertJob.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <new>
#include <sys/stat.h>

#include "codecs/AnimationFrames.h"
#include "imaging/Bitmap.h"
#include "imaging/ImageColorizer.h"
#include "imaging/Picture.h"
#include "imaging/effects/Neighbourhood.h"
#include "runtime/Exception.h"
#include "runtime/FileNames.h"
#include "runtime/ResourceLimit.h"
#include "runtime/Stream.h"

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
    CheckInputExists(job_.input);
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

std::vector<std::string> TConversion::Warnings() const {
    const TGraphic* original = colorizer_->PictureOriginal().Graphic();
    return original != nullptr ? original->Metadata().warnings : std::vector<std::string>{};
}

int TConversion::Width() const { return colorizer_->PictureOriginal().Width(); }
int TConversion::Height() const { return colorizer_->PictureOriginal().Height(); }

std::string FrameFileName(const std::string& output, int index, int count) {
    std::string extension = ExtractFileExt(output);
    if (extension.empty() || extension[0] != '.') extension.insert(0, ".");
    const std::string stem = output.substr(0, output.size() - std::min(extension.size(), output.size()));
    // Every number of a set has the width of the largest, three at least, so
    // the files sort in frame order.
    const size_t width = std::max<size_t>(3, std::to_string(std::max(count, 1)).size());
    std::string number = std::to_string(index + 1);
    if (number.size() < width) number.insert(0, width - number.size(), '0');
    return stem + "-" + number + extension;
}

void ProcessFrames(TAnimation& animation, const std::function<void(TImageColorizer&)>& apply) {
    for (TAnimationFrame& frame : animation.frames) {
        TImageColorizer colorizer;
        colorizer.PictureOriginal().Assign(frame.picture.get());
        apply(colorizer);
        auto* processed = dynamic_cast<const TBitmap*>(colorizer.Picture().Graphic());
        if (processed == nullptr || processed->Empty()) throw EInvalidGraphic("l'image est vide");
        auto picture = std::make_shared<TBitmap>();
        picture->Assign(processed);
        picture->SetPixelFormat(pf24bit);
        frame.picture = std::move(picture);
    }
}

void WriteAllFrames(const TAnimation& animation, TExportKind kind, const std::string& output,
                    const TExportOptions& options) {
    if (KindAnimates(kind)) return ExportAnimation(kind, animation, output, options);
    for (size_t i = 0; i < animation.frames.size(); ++i)
        WriteConverted(*animation.frames[i].picture, kind,
                       FrameFileName(output, static_cast<int>(i), static_cast<int>(animation.frames.size())), options);
}

TFrameConversion::TFrameConversion(const TConvertJob& job) : job_(job) {}

void TFrameConversion::Load() {
    SetRandomState(0);  // as TConversion: the same noise whatever ran before
    CheckInputExists(job_.input);
    // One frame asked: the frames after it are not composed, nor held.
    animation_ = LoadAnimation(job_.input, nullptr, job_.frame > 0 ? job_.frame : 0);
    if (animation_.frames.empty()) throw EInvalidGraphic("l'image est vide");
    const int count = Frames();
    if (job_.frame > count) {
        const std::string asked = "image " + std::to_string(job_.frame) + " demandée, ";
        throw EInvalidGraphic(count == 1 ? asked + "l'image n'en a qu'une"
                                         : asked + "l'animation en a " + std::to_string(count));
    }
    if (job_.frame > 0) {
        // Only the frame asked for goes on.
        TAnimationFrame kept = animation_.frames[size_t(job_.frame - 1)];
        animation_.frames.assign(1, std::move(kept));
    }
}

void TFrameConversion::ApplyEffects() {
    ProcessFrames(animation_, [this](TImageColorizer& colorizer) { lumivance::ApplyEffects(colorizer, job_.effects); });
}

int TFrameConversion::Files() const {
    if (job_.frame > 0 || KindAnimates(job_.kind)) return 1;
    return Frames();
}

std::string TFrameConversion::FileName(int index, const std::string& output) const {
    if (job_.frame > 0 || KindAnimates(job_.kind)) return output;
    return FrameFileName(output, index, Frames());
}

void TFrameConversion::WriteFile(int index, const std::string& path) const {
    if (job_.frame > 0) return WriteConverted(*animation_.frames.front().picture, job_.kind, path, job_.options);
    if (KindAnimates(job_.kind)) return ExportAnimation(job_.kind, animation_, path, job_.options);
    WriteConverted(*animation_.frames[size_t(index)].picture, job_.kind, path, job_.options);
}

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

namespace {

int64_t fileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

// Runs a conversion's read, effect and write steps; a failure is recorded
// with the step it happened in.
template <class Conversion, class Write>
TConvertOutcome runSteps(Conversion& conversion, const Write& write) {
    TConvertOutcome outcome;
    TConvertPhase phase = TConvertPhase::Read;
    try {
        conversion.Load();
        outcome.width = conversion.Width();
        outcome.height = conversion.Height();
        phase = TConvertPhase::Effect;
        conversion.ApplyEffects();
        phase = TConvertPhase::Write;
        write(outcome);
    } catch (const EFileExists& e) {
        outcome.failedPhase = phase;
        outcome.message = e.Message();
        outcome.nameTaken = true;
    } catch (...) {
        outcome.failedPhase = phase;
        outcome.message = FailureMessage(std::current_exception());
    }
    return outcome;
}

}  // namespace

TConvertOutcome RunConvertJob(const TConvertJob& job, const std::string& writeAs) {
    if (job.frame != 0) {
        TFrameConversion conversion(job);
        return runSteps(conversion, [&](TConvertOutcome& outcome) {
            for (int i = 0; i < conversion.Files(); ++i) {
                outcome.failedFile = conversion.FileName(i, job.output);
                conversion.WriteFile(i, outcome.failedFile);
                if (i == 0) outcome.bytes = fileSize(outcome.failedFile);
                ++outcome.files;
            }
            outcome.failedFile.clear();
        });
    }
    TConversion conversion(job);
    return runSteps(conversion, [&](TConvertOutcome& outcome) {
        outcome.warnings = conversion.Warnings();
        const std::string& path = writeAs.empty() ? job.output : writeAs;
        std::optional<TNoReplaceSave> noReplace;
        if (job.freeNames) noReplace.emplace(path, job.freeNames);
        conversion.Write(path);
        outcome.written = noReplace ? noReplace->PlacedName() : path;
        outcome.bytes = fileSize(outcome.written);
        outcome.files = 1;
    });
}

}  // namespace lumivance
