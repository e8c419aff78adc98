// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/ConvertJob.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <new>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "codecs/AnimationFrames.h"
#include "codecs/jpeg/JPEGImage.h"
#include "codecs/webp/WebPImage.h"
#include "convert/GeometryOptions.h"
#include "convert/QualitySearch.h"
#include "imaging/Bitmap.h"
#include "imaging/ImageColorizer.h"
#include "imaging/Picture.h"
#include "imaging/effects/Neighbourhood.h"
#include "runtime/Exception.h"
#include "runtime/FileNames.h"
#include "runtime/ResourceLimit.h"
#include "runtime/SafeFile.h"

namespace lumivance {

void WriteConverted(const TBitmap& picture, TExportKind kind, const std::string& output,
                    const TExportOptions& options) {
    ExportPicture(kind, picture, output, options);
}

TConversion::TConversion(const TConvertJob& job) : job_(job), colorizer_(std::make_unique<TImageColorizer>()) {}

TConversion::~TConversion() = default;

namespace {

// The geometry steps that come before every effect.
std::vector<TGeometryStep> leadingGeometry(const std::vector<TPlacedGeometryStep>& geometry) {
    std::vector<TGeometryStep> steps;
    for (const auto& g : geometry) {
        if (g.afterEffects != 0) break;
        steps.push_back(g.step);
    }
    return steps;
}

TJPEGScale jpegScaleOf(int denominator) {
    switch (denominator) {
        case 8: return jsEighth;
        case 4: return jsQuarter;
        case 2: return jsHalf;
        default: return jsFullSize;
    }
}

std::unique_ptr<TBitmap> copyOf(const TBitmap& picture) {
    auto copy = std::make_unique<TBitmap>();
    copy->Assign(&picture);
    return copy;
}

// The picture after effects[from, to) with one render pass.
std::unique_ptr<TBitmap> renderEffects(const TBitmap& picture, const std::vector<TEffectSetting>& effects, size_t from,
                                       size_t to) {
    TImageColorizer colorizer;
    colorizer.PictureOriginal().Assign(&picture);
    ApplyEffects(colorizer, std::vector<TEffectSetting>(effects.begin() + long(from), effects.begin() + long(to)));
    auto* processed = dynamic_cast<const TBitmap*>(colorizer.Picture().Graphic());
    if (processed == nullptr || processed->Empty()) throw EInvalidGraphic("l'image est vide");
    return copyOf(*processed);
}

// Geometry steps and the effects after them, from the first geometry step
// on (the effects before it are already in picture).
std::unique_ptr<TBitmap> runFromGeometry(const TBitmap& picture, const std::vector<TEffectSetting>& effects,
                                         const std::vector<TPlacedGeometryStep>& geometry, TPixelSize logical) {
    std::unique_ptr<TBitmap> current;
    size_t done = geometry.empty() ? effects.size() : std::min(geometry.front().afterEffects, effects.size());
    for (size_t i = 0; i < geometry.size(); ++i) {
        const size_t at = std::min(geometry[i].afterEffects, effects.size());
        if (at > done) {
            current = renderEffects(current ? *current : picture, effects, done, at);
            done = at;
        }
        current = ApplyGeometryStep(current ? *current : picture, geometry[i].step, logical);
    }
    if (done < effects.size()) current = renderEffects(current ? *current : picture, effects, done, effects.size());
    return current ? std::move(current) : copyOf(picture);
}

}  // namespace

std::unique_ptr<TBitmap> ProcessPicture(const TBitmap& picture, const std::vector<TEffectSetting>& effects,
                                        const std::vector<TPlacedGeometryStep>& geometry, TPixelSize logical) {
    const size_t first = geometry.empty() ? effects.size() : std::min(geometry.front().afterEffects, effects.size());
    if (first == 0) return runFromGeometry(picture, effects, geometry, logical);
    auto rendered = renderEffects(picture, effects, 0, first);
    return runFromGeometry(*rendered, effects, geometry, logical);
}

bool KindHasQuality(TExportKind kind) {
    return kind == TExportKind::JPEG || kind == TExportKind::WEBP || kind == TExportKind::AVIF;
}

void TConversion::Load() {
    // Loading renders the picture once; the settings that follow join that
    // pass, so a picture costs one pass whatever the number of settings.
    // The noise effects draw from the thread's generator: each job starts
    // it afresh, so a picture gets the same noise whatever ran before it on
    // this thread, as in a fresh run of the twin.
    SetRandomState(0);
    // EndUpdate in ApplyEffects closes this.
    colorizer_->BeginUpdate();
    const std::vector<TGeometryStep> leading = leadingGeometry(job_.geometry);
    logical_ = {};
    if (leading.empty()) {
        colorizer_->PictureOriginal().LoadFromFile(job_.input);
    } else {
        // A JPEG reduced by the first steps is decoded at the smallest of
        // the decoder's scales that still covers the reduced size; the
        // resampler does the rest from the full size's arithmetic.
        const std::string ext = ExtractFileExt(job_.input);
        const TGraphicClass* kind = FileFormats().FindExt(ext);
        if (kind == nullptr) throw EInvalidGraphic(FormatMessage(kMsgUnknownExtension, {ext}));
        std::unique_ptr<TGraphic> graphic = kind->create();
        // A WebP works out its reduction once it has read its size.
        auto* webp = dynamic_cast<TWebPGraphic*>(graphic.get());
        if (webp != nullptr) webp->SetReducedDecodeSteps(leading);
        graphic->LoadFromFile(job_.input);
        if (webp != nullptr && (webp->FileWidth() != webp->Width() || webp->FileHeight() != webp->Height()))
            logical_ = {webp->FileWidth(), webp->FileHeight()};
        if (auto* jpeg = dynamic_cast<TJPEGImage*>(graphic.get())) {
            const int w = jpeg->Data().Width, h = jpeg->Data().Height;
            if (auto target = ReducedDecodeTarget(leading, w, h)) {
                jpeg->SetScale(jpegScaleOf(ReducedDecodeDenominator(w, h, *target)));
                logical_ = {w, h};
            }
        }
        colorizer_->PictureOriginal().TakeGraphic(std::move(graphic));
    }
    auto* processed = dynamic_cast<const TBitmap*>(colorizer_->Picture().Graphic());
    if (processed == nullptr || processed->Empty()) throw Exception("l'image est vide");
    if (logical_.width == 0) logical_ = {processed->Width(), processed->Height()};
}

void TConversion::ApplyEffects() {
    // The effects before the first geometry step join the loading pass.
    const size_t first =
        job_.geometry.empty() ? job_.effects.size() : std::min(job_.geometry.front().afterEffects, job_.effects.size());
    for (size_t i = 0; i < first; ++i) ApplyEffect(*colorizer_, job_.effects[i]);
    colorizer_->EndUpdate();
    if (job_.geometry.empty()) return;
    auto* processed = dynamic_cast<const TBitmap*>(colorizer_->Picture().Graphic());
    if (processed == nullptr) throw Exception("l'image est vide");
    result_ = runFromGeometry(*processed, job_.effects, job_.geometry, logical_);
}

const TBitmap& TConversion::Result() const {
    if (result_) return *result_;
    auto* processed = dynamic_cast<const TBitmap*>(colorizer_->Picture().Graphic());
    if (processed == nullptr) throw Exception("l'image est vide");
    return *processed;
}

namespace {

int64_t inputSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

void setQuality(TExportOptions& options, TExportKind kind, int quality) {
    if (kind == TExportKind::JPEG) options.jpegQuality = quality;
    if (kind == TExportKind::WEBP) options.webpQuality = quality;
    if (kind == TExportKind::AVIF) options.avifQuality = quality;
}

// The file of the JPEG, WebP or AVIF road, encoded in memory.
std::vector<uint8_t> encodeInMemory(const TBitmap& picture, TExportKind kind, const TExportOptions& options) {
    if (kind == TExportKind::WEBP) return EncodeWebP(picture, options);
    if (kind == TExportKind::AVIF) return EncodeAVIF(picture, options);
    TJPEGImage jpeg;
    jpeg.SetCompressionQuality(options.jpegQuality);
    jpeg.SetGrayscale(false);
    jpeg.Assign(&picture);
    jpeg.Compress();
    return jpeg.JPEGBytes();
}

// Bytes of the file the export road writes, without writing the output: in
// memory for the kinds that encode there, else in a private temporary file.
int64_t encodedSize(const TBitmap& picture, TExportKind kind, const TExportOptions& options) {
    if (KindHasQuality(kind)) return static_cast<int64_t>(encodeInMemory(picture, kind, options).size());
    const char* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir != nullptr && dir[0] == '/' ? dir : "/tmp") + "/lumivance-size-XXXXXX";
    const int fd = ::mkstemp(path.data());
    if (fd < 0) throw EFCreateError("Impossible de créer un fichier temporaire pour mesurer la sortie");
    ::close(fd);
    try {
        ExportPicture(kind, picture, path, options);
    } catch (...) {
        ::unlink(path.c_str());
        throw;
    }
    const int64_t size = inputSize(path);
    ::unlink(path.c_str());
    return size;
}

}  // namespace

void TConversion::Write(const std::string& path) {
    TExportOptions options = job_.options;
    const TBitmap& picture = Result();
    if (job_.maxBytes > 0 && KindHasQuality(job_.kind)) {
        // AVIF's quality scale starts at 0, the others at 1.
        const int lowest = job_.kind == TExportKind::AVIF ? 0 : 1;
        TExportOptions trial = options;
        TQualityChoice choice = SearchQuality(job_.maxBytes, lowest, 100, [&](int q) {
            setQuality(trial, job_.kind, q);
            return encodeInMemory(picture, job_.kind, trial);
        });
        chosenQuality_ = choice.quality;
        overBudget_ = !choice.fits;
        setQuality(options, job_.kind, choice.quality);
    }
    if (job_.skipLarger) {
        const int64_t in = inputSize(job_.input);
        if (in >= 0 && encodedSize(picture, job_.kind, options) > in) {
            keptInput_ = true;
            return;
        }
    }
    WriteConverted(picture, job_.kind, path, options);
}

int TConversion::Width() const { return logical_.width ? logical_.width : colorizer_->PictureOriginal().Width(); }
int TConversion::Height() const { return logical_.height ? logical_.height : colorizer_->PictureOriginal().Height(); }

std::string FrameFileName(const std::string& output, int index) {
    std::string extension = ExtractFileExt(output);
    if (extension.empty() || extension[0] != '.') extension.insert(0, ".");
    const std::string stem = output.substr(0, output.size() - std::min(extension.size(), output.size()));
    std::string number = std::to_string(index + 1);
    if (number.size() < 3) number.insert(0, 3 - number.size(), '0');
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
        WriteConverted(*animation.frames[i].picture, kind, FrameFileName(output, static_cast<int>(i)), options);
}

TFrameConversion::TFrameConversion(const TConvertJob& job) : job_(job) {}

void TFrameConversion::Load() {
    SetRandomState(0);  // as TConversion: the same noise whatever ran before
    animation_ = LoadAnimation(job_.input);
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
    if (job_.geometry.empty()) {
        ProcessFrames(animation_,
                      [this](TImageColorizer& colorizer) { lumivance::ApplyEffects(colorizer, job_.effects); });
        return;
    }
    // Every frame goes through the same steps; delays and loops stay.
    for (TAnimationFrame& frame : animation_.frames) {
        auto picture = ProcessPicture(*frame.picture, job_.effects, job_.geometry,
                                      {frame.picture->Width(), frame.picture->Height()});
        picture->SetPixelFormat(pf24bit);
        animation_.width = picture->Width();
        animation_.height = picture->Height();
        frame.picture = std::shared_ptr<TBitmap>(std::move(picture));
    }
}

int TFrameConversion::Files() const {
    if (job_.frame > 0 || KindAnimates(job_.kind)) return 1;
    return Frames();
}

std::string TFrameConversion::FileName(int index, const std::string& output) const {
    if (job_.frame > 0 || KindAnimates(job_.kind)) return output;
    return FrameFileName(output, index);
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
        const std::string& path = writeAs.empty() ? job.output : writeAs;
        std::optional<TNoReplaceSave> noReplace;
        if (job.freeNames) noReplace.emplace(path, job.freeNames);
        conversion.Write(path);
        outcome.quality = conversion.ChosenQuality();
        outcome.overBudget = conversion.OverBudget();
        if (conversion.KeptInput()) {
            outcome.keptInput = true;
            return;
        }
        outcome.written = noReplace ? noReplace->PlacedName() : path;
        outcome.bytes = fileSize(outcome.written);
        outcome.files = 1;
    });
}

}  // namespace lumivance
