// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/ConvertJob.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <new>
#include <fcntl.h>
#include <sys/stat.h>

#include "codecs/AnimationFrames.h"
#include "codecs/FileRows.h"
#include "codecs/FormatTable.h"
#include "codecs/jxl/JXLImage.h"
#include "codecs/jpeg/JPEGImage.h"
#include "codecs/meta/Blocks.h"
#include "codecs/png/pngimage.h"
#include "codecs/tiff/Bmp2Tiff.h"
#include "codecs/webp/WebPImage.h"
#include "convert/QualitySearch.h"
#include "imaging/Bitmap.h"
#include "imaging/ImageColorizer.h"
#include "imaging/Picture.h"
#include "imaging/RowStream.h"
#include "imaging/geometry/Convolve.h"
#include "imaging/geometry/Resample.h"
#include "imaging/effects/Neighbourhood.h"
#include "runtime/Exception.h"
#include "runtime/FileNames.h"
#include "runtime/ResourceLimit.h"
#include "runtime/RowPool.h"
#include "runtime/Stream.h"

namespace lumivance {

std::string WriteConverted(const TBitmap& picture, TExportKind kind, const std::string& output,
                           const TExportOptions& options, const TSavePolicy& policy) {
    return ExportPicture(kind, picture, output, options, policy);
}

TConversion::TConversion(const TConvertJob& job, bool whole) : job_(job), whole_(whole) {}

// Defined here because the header only forward-declares TImageColorizer, and the unique_ptr needs
// the complete type to delete it.
TConversion::~TConversion() = default;

namespace {

// The geometry steps before the first effect setting.
std::vector<TGeometryStep> leadingGeometry(const std::vector<TStep>& steps) {
    std::vector<TGeometryStep> out;
    for (const TStep& step : steps) {
        const auto* g = std::get_if<TGeometryStep>(&step);
        if (g == nullptr) break;
        out.push_back(*g);
    }
    return out;
}

// An EXIF orientation as the quarter turns and mirrors that show it.
std::vector<TGeometryStep> orientationSteps(int orientation) {
    auto step = [](TGeometryKind kind, int degrees = 90) {
        TGeometryStep s;
        s.kind = kind;
        s.degrees = degrees;
        return s;
    };
    using K = TGeometryKind;
    switch (orientation) {
        case 2: return {step(K::Flop)};
        case 3: return {step(K::Rotate, 180)};
        case 4: return {step(K::Flip)};
        case 5: return {step(K::Rotate, 90), step(K::Flop)};  // transpose
        case 6: return {step(K::Rotate, 90)};
        case 7: return {step(K::Rotate, 90), step(K::Flip)};  // transverse
        case 8: return {step(K::Rotate, 270)};
        default: return {};
    }
}

TJPEGScale jpegScaleOf(int denominator) {
    switch (denominator) {
        case 8: return jsEighth;
        case 4: return jsQuarter;
        case 2: return jsHalf;
        default: return jsFullSize;
    }
}

int64_t sizeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

void setQuality(TExportOptions& options, TExportKind kind, int quality) {
    if (kind == TExportKind::JPEG) options.jpegQuality = quality;
    if (kind == TExportKind::WEBP) options.webpQuality = quality;
    if (kind == TExportKind::AVIF) options.avifQuality = quality;
    if (kind == TExportKind::HEIF) options.heifQuality = quality;
    if (kind == TExportKind::JXL) options.jxlQuality = quality;
}

// The file the format's writer makes, in memory.
std::vector<uint8_t> encodeInMemory(const TBitmap& picture, TExportKind kind, const TExportOptions& options) {
    TMemoryStream out;
    FormatOf(kind).write(picture, out, options);
    return std::move(out.Bytes());
}

// Whether a step can go through in bands of rows: the point effects but the
// noise (it fills one generator's sequence over the whole picture, so
// bands would change it), colour conversion, the upright and mirrored
// orientations, resize, crop, mirror left to right and convolution.
bool stepMayStream(const TStep& step) {
    if (const auto* e = std::get_if<TEffectSetting>(&step))
        return StepWorksOnRows(step) && e->kind != TEffectKind::ColorNoise && e->kind != TEffectKind::MonoNoise;
    if (std::holds_alternative<TProfileStep>(step)) return true;
    if (const auto* o = std::get_if<TOrientStep>(&step)) return o->orientation == 1 || o->orientation == 2;
    if (const auto* g = std::get_if<TGeometryStep>(&step))
        return g->kind == TGeometryKind::Resize || g->kind == TGeometryKind::Crop || g->kind == TGeometryKind::Flop ||
               g->kind == TGeometryKind::Convolve;
    return false;
}

bool stepsMayStream(const std::vector<TStep>& steps) {
    return std::all_of(steps.begin(), steps.end(), stepMayStream);
}

// The stages of steps over a width × height picture given as rows: built
// onto source when it is given, else only planned. The size the rows come
// out at, or nullopt when a step cannot stream at these sizes (a crop
// outside the picture: the whole road then says what is wrong).
std::optional<TPixelSize> chainRows(const std::vector<TStep>& steps, int width, int height,
                                    std::unique_ptr<TRowSource>* source) {
    TPixelSize size{width, height};
    std::vector<TStep> run;  // row-wise steps not yet staged
    auto flush = [&] {
        if (!run.empty() && source != nullptr) *source = RowStepRows(std::move(*source), run);
        run.clear();
    };
    for (const TStep& step : steps) {
        if (!stepMayStream(step)) return std::nullopt;
        if (std::holds_alternative<TEffectSetting>(step) || std::holds_alternative<TProfileStep>(step)) {
            run.push_back(step);
            continue;
        }
        flush();
        if (const auto* o = std::get_if<TOrientStep>(&step)) {
            if (o->orientation == 2 && source != nullptr) *source = FloppedRows(std::move(*source));
            continue;
        }
        const auto& g = std::get<TGeometryStep>(step);
        switch (g.kind) {
            case TGeometryKind::Resize: {
                const TPixelSize target = TargetSize(g.size, size.width, size.height);
                if (target.width < 1 || target.height < 1) return std::nullopt;
                // The same size without linear light: the filter's taps are
                // the identity, the rows go on as they are.
                if (target == size && !g.resample.linear) break;
                if (source != nullptr) {
                    CheckStreamedPictureSize(target.width, target.height);
                    *source = ResampledRows(std::move(*source), target.width, target.height, g.resample);
                }
                size = target;
                break;
            }
            case TGeometryKind::Crop: {
                TCropRect rect;
                if (!CropRectangle(g.crop, size.width, size.height, rect)) return std::nullopt;
                if (source != nullptr) *source = CroppedRows(std::move(*source), rect);
                size = {rect.width, rect.height};
                break;
            }
            case TGeometryKind::Flop:
                if (source != nullptr) *source = FloppedRows(std::move(*source));
                break;
            case TGeometryKind::Convolve:
                if (source != nullptr) *source = ConvolvedRows(std::move(*source), g.kernel);
                break;
            default: return std::nullopt;
        }
    }
    flush();
    return size;
}

// A reader's rows, each failure marked as one of reading the input.
class TInputRows : public TRowSource {
public:
    TInputRows(std::unique_ptr<TRowSource> in, bool& readFailed)
        : TRowSource(in->Width(), in->Height()), in_(std::move(in)), readFailed_(readFailed) {}
    void Read(uint8_t* out, size_t stride, int count) override {
        try {
            in_->Read(out, stride, count);
        } catch (...) {
            readFailed_ = true;
            throw;
        }
    }

private:
    std::unique_ptr<TRowSource> in_;
    bool& readFailed_;
};

// A JPEG decoded row by row; after the last row, the end of its file.
class TJpegRows : public TRowSource {
public:
    explicit TJpegRows(std::unique_ptr<TJPEGRowReader> reader)
        : TRowSource(reader->Width(), reader->Height()), reader_(std::move(reader)) {}
    void Read(uint8_t* out, size_t stride, int count) override {
        for (int i = 0; i < count; ++i) reader_->ReadRow(out + size_t(i) * stride);
        next_ += count;
        if (next_ == height_) reader_->Finish();
    }

private:
    std::unique_ptr<TJPEGRowReader> reader_;
    int next_ = 0;
};

// A stream that holds the first bytes written until there are enough of
// them for splice to find where it inserts (or until Finish), then writes
// them spliced and lets the rest through: the bytes are those of splice
// applied to the whole file, as long as splice only looks at and inserts
// within that many first bytes.
class TSpliceStream : public TStream {
public:
    TSpliceStream(TStream& out, size_t prefix, std::function<std::vector<uint8_t>(std::span<const uint8_t>)> splice)
        : out_(out), prefix_(prefix), splice_(std::move(splice)) {}

    size_t Read(void*, size_t) override { return 0; }
    size_t Write(const void* buffer, size_t count) override {
        if (flushed_) {
            const size_t n = out_.Write(buffer, count);
            written_ += int64_t(n);
            return n;
        }
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        head_.insert(head_.end(), bytes, bytes + count);
        written_ += int64_t(count);
        if (head_.size() >= prefix_) Finish();
        return count;
    }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        if (offset != 0 || origin != TSeekOrigin::soCurrent) throw EWriteError("Erreur d'écriture dans le flux");
        return written_;
    }
    void Finish() {
        if (flushed_) return;
        flushed_ = true;
        out_.WriteBuffer(splice_(head_));
        head_ = {};
    }

private:
    TStream& out_;
    size_t prefix_;
    std::function<std::vector<uint8_t>(std::span<const uint8_t>)> splice_;
    std::vector<uint8_t> head_;
    bool flushed_ = false;
    int64_t written_ = 0;
};

}  // namespace

namespace {
std::atomic<bool> streamingEnabled{true};
thread_local TStreamedLoad streamedLoad;
}  // namespace

TStreamedLoad StreamedLoadOnThisThread() { return streamedLoad; }

bool RecipeMayStream(const TRecipe& recipe) {
    return streamingEnabled && recipe.frame == 0 && stepsMayStream(recipe.steps) &&
           (recipe.format == TExportKind::PNG || recipe.format == TExportKind::JPEG ||
            recipe.format == TExportKind::TIFF || recipe.format == TExportKind::WEBP) &&
           recipe.maxBytes == 0 && !recipe.skipLarger;
}

void SetConversionStreaming(bool enabled) { streamingEnabled = enabled; }

bool KindHasQuality(TExportKind kind) {
    return kind == TExportKind::JPEG || kind == TExportKind::WEBP || kind == TExportKind::AVIF ||
           kind == TExportKind::HEIF || kind == TExportKind::JXL;
}

void TConversion::Load() {
    // The noise effects draw from the thread's generator: each job starts
    // it afresh, so a picture gets the same noise whatever ran before it on
    // this thread, as in a fresh run of the twin.
    SetRandomState(0);
    streamedLoad = {};
    // The recipe's own first geometry steps: a WebP is told them before it
    // decodes, to decode at a reduced scale when they begin with a reduction.
    const std::vector<TGeometryStep> own = leadingGeometry(job_.recipe.steps);
    CheckInputExists(job_.input);
    // A TIFF, PNG or 24-bit BMP file the recipe can stream is read band by
    // band from the file.
    if (!whole_ && RecipeMayStream(job_.recipe) && loadFileRows()) return;
    auto load = [&](bool reduce) {
        if (!reduce || own.empty()) {
            picture_.LoadFromFile(job_.input);
        } else {
            picture_.LoadFromFile(job_.input, [&](TGraphic& graphic) {
                if (auto* webp = dynamic_cast<TWebPGraphic*>(&graphic)) webp->SetReducedDecodeSteps(own);
            });
        }
    };
    load(true);
    // The reader's metadata, before the original replaces its graphic; the
    // orientation and colour steps it calls for go before every other step.
    if (const TGraphic* graphic = picture_.Graphic()) source_ = graphic->Metadata();
    opened_ = PlanOpening(source_, job_.recipe.Photo(), CarriesProfile(job_.recipe.format));
    steps_ = OpeningSteps(opened_, source_);
    const size_t opening = steps_.size();
    steps_.insert(steps_.end(), job_.recipe.steps.begin(), job_.recipe.steps.end());
    // The first geometry of the whole list: the orientation as quarter turns
    // and mirrors, then the recipe's own. A colour conversion first changes
    // pixel values, so the picture is then decoded whole.
    std::vector<TGeometryStep> leading;
    bool reducible = !own.empty();
    for (size_t i = 0; i < opening && reducible; ++i) {
        if (const auto* o = std::get_if<TOrientStep>(&steps_[i])) {
            const std::vector<TGeometryStep> turns = orientationSteps(o->orientation);
            leading.insert(leading.end(), turns.begin(), turns.end());
        } else {
            reducible = false;
        }
    }
    const size_t turns = leading.size();
    leading.insert(leading.end(), own.begin(), own.end());
    width_ = picture_.Width();
    height_ = picture_.Height();
    sourceIsJpeg_ = dynamic_cast<TJPEGImage*>(picture_.Graphic()) != nullptr;
    const TRecipe& recipe = job_.recipe;
    int denominator = 1;
    if (auto* jpeg = dynamic_cast<TJPEGImage*>(picture_.Graphic()); jpeg != nullptr && reducible) {
        // A JPEG reduced by the first steps is decoded at the smallest of the
        // decoder's scales that still covers the reduced size.
        width_ = jpeg->Data().Width;
        height_ = jpeg->Data().Height;
        if (auto target = ReducedDecodeTarget(leading, width_, height_)) {
            denominator = ReducedDecodeDenominator(width_, height_, *target);
            jpeg->SetScale(jpegScaleOf(denominator));
        }
    }
    // Decoded at a reduced scale: the first resize is made exact at the
    // size it gives the full picture, so the output size is the same.
    auto pinFirstResize = [&](std::vector<TStep>& steps) {
        const std::vector<TGeometryStep> pinned = PinFirstResize(leading, width_, height_);
        for (size_t i = turns; i < pinned.size(); ++i) steps[opening + i - turns] = pinned[i];
    };
    if (auto* jpeg = dynamic_cast<TJPEGImage*>(picture_.Graphic());
        jpeg != nullptr && TJPEGRowReader::Supports(*jpeg) && streamingEnabled && !whole_) {
        std::vector<TStep> rowSteps = steps_;
        if (denominator > 1) pinFirstResize(rowSteps);
        TRecipe rows = recipe;
        rows.steps.clear();
        const std::optional<TPixelSize> size =
            RecipeMayStream(rows) ? chainRows(rowSteps, jpeg->Width(), jpeg->Height(), nullptr) : std::nullopt;
        if (size) {
            // Decoded while it is written, never whole.
            steps_ = std::move(rowSteps);
            streamed_ = true;
            streamedSize_ = *size;
            streamedLoad = {true, true, jpeg->ProgressiveEncoding()};
            return;
        }
    }
    streamedLoad = {true, false, false};
    if (auto* webp = dynamic_cast<TWebPGraphic*>(picture_.Graphic()); webp != nullptr && webp->FileWidth() > 0) {
        width_ = webp->FileWidth();
        height_ = webp->FileHeight();
    }
    original_ = MakeRenderOriginal(picture_);
    if (original_ == nullptr || original_->Empty()) throw Exception("l'image est vide");
    if (original_->Width() != width_ || original_->Height() != height_) {
        // A WebP reduced for the recipe's steps alone may not cover what an
        // orientation or a colour conversion before them needs: it is then
        // decoded whole again.
        const auto target = reducible ? ReducedDecodeTarget(leading, width_, height_) : std::nullopt;
        if (!target || original_->Width() < target->width || original_->Height() < target->height) {
            load(false);
            original_ = MakeRenderOriginal(picture_);
            if (original_ == nullptr || original_->Empty()) throw Exception("l'image est vide");
        }
    }
    if (original_->Width() != width_ || original_->Height() != height_) pinFirstResize(steps_);
}

bool TConversion::loadFileRows() {
    // Counted as streamed by a memory budget from its first size check.
    streamedLoad = {true, true, false};
    TFileRows file = OpenFileRows(job_.input);
    if (file.rows == nullptr) {
        streamedLoad = {};
        return false;
    }
    std::unique_ptr<TRowSource>& reader = file.rows;
    TPictureMetadata& source = file.metadata;
    TOpenedPhoto opened = PlanOpening(source, job_.recipe.Photo(), CarriesProfile(job_.recipe.format));
    std::vector<TStep> steps = OpeningSteps(opened, source);
    steps.insert(steps.end(), job_.recipe.steps.begin(), job_.recipe.steps.end());
    const std::optional<TPixelSize> size = chainRows(steps, reader->Width(), reader->Height(), nullptr);
    if (!size) {
        streamedLoad = {true, false, false};
        return false;
    }
    source_ = std::move(source);
    opened_ = std::move(opened);
    steps_ = std::move(steps);
    width_ = reader->Width();
    height_ = reader->Height();
    streamedSize_ = *size;
    streamedNote_ = std::move(file.note);
    fromFile_ = true;
    rows_ = std::move(reader);
    streamed_ = true;
    return true;
}

void TConversion::ApplyEffects() {
    if (streamed_) return;  // rendered band by band as it is written
    // The result is of the original's own kind, as the window's processed picture is.
    std::unique_ptr<TGraphic> result = original_->ClassType().create();
    result_.reset(dynamic_cast<TBitmap*>(result.release()));
    if (!result_) result_ = std::make_unique<TBitmap>();
    RenderSteps(steps_, *original_, *result_);
}

const TBitmap& TConversion::Result() const {
    if (!result_) throw Exception("l'image est vide");
    return *result_;
}

void TConversion::writeStreamed(TStream& out, const TExportOptions& options) {
    std::unique_ptr<TRowSource> source = std::move(rows_);
    if (source == nullptr) {
        auto* jpeg = dynamic_cast<TJPEGImage*>(picture_.Graphic());
        if (jpeg == nullptr) throw Exception("l'image est vide");
        try {
            source = std::make_unique<TJpegRows>(std::make_unique<TJPEGRowReader>(*jpeg));
        } catch (...) {
            readFailed_ = true;
            throw;
        }
    }
    source = std::make_unique<TInputRows>(std::move(source), readFailed_);
    // With cores to spare (not a batch that keeps them all busy), the input
    // of a large picture is read and the steps run on threads of their own,
    // ahead of the writer; a small one is done before a thread would start.
    const bool ahead =
        TRowPool::HelperLimitOfThisThread() != 0 && int64_t(source->Width()) * source->Height() >= (int64_t{1} << 20);
    if (ahead) source = ReadAheadRows(std::move(source));
    const TRowSource* read = source.get();
    chainRows(steps_, source->Width(), source->Height(), &source);
    if (ahead && source.get() != read) source = ReadAheadRows(std::move(source));
    const int width = source->Width(), height = source->Height();
    if (job_.recipe.format == TExportKind::WEBP) {
        // The encoder needs the whole picture in its own planes: the rows
        // fill them, then the input and its stages are let go before the
        // long part, the encoding.
        int given = 0;
        std::vector<uint8_t> file = EncodeWebPRows(
            width, height,
            [&](uint8_t* band, int count) {
                source->Read(band, size_t(width) * 3, count);
                given += count;
                if (given == height) source.reset();
            },
            options);
        if (options.metadata && !options.metadata->Empty())
            file = SpliceWebPMetadata(file, *options.metadata, width, height);
        out.WriteBuffer(file);
        return;
    }
    TRowReader rows(*source);
    if (job_.recipe.format == TExportKind::TIFF) {
        WriteTiffRgbRows(out, width, height, [&](int r) { return rows.Row(r); }, options.metadata.get());
        return;
    }
    const bool metadata = options.metadata && !options.metadata->Empty();
    if (job_.recipe.format == TExportKind::JPEG) {
        // As the JPEG export: a graphic of the options' quality with the
        // progressive setting new graphics start from; the blocks go after
        // the JFIF segment, which is within the first 64 KB.
        auto write = [&](TStream& to) {
            WriteJpegRgbRows(to, width, height, options.jpegQuality, JpegDefaults.ProgressiveEncoding,
                             [&](int r) { return rows.Row(r); });
        };
        if (!metadata) return write(out);
        TSpliceStream spliced(out, 4 + 65535 + 2, [&](std::span<const uint8_t> head) {
            return SpliceJpegMetadata(head, *options.metadata);
        });
        write(spliced);
        spliced.Finish();
        return;
    }
    // As the PNG export of a 24-bit picture: signature, header, the image
    // data with a new graphic's settings, the end; the blocks go after the
    // header.
    const TPNGObject settings;
    TMemoryStream head;
    head.WriteBuffer(kPngSignature.data(), kPngSignature.size());
    uint8_t header[13] = {};
    for (int i = 0; i < 4; ++i) {
        header[i] = uint8_t(uint32_t(width) >> (24 - 8 * i));
        header[4 + i] = uint8_t(uint32_t(height) >> (24 - 8 * i));
    }
    header[8] = 8;
    header[9] = kColorRGB;
    WritePngChunk(head, "IHDR", header, sizeof header);
    out.WriteBuffer(metadata ? SplicePngMetadata(head.Bytes(), *options.metadata) : head.Bytes());
    WritePngRgbRows(out, uint32_t(width), uint32_t(height), settings, [&](uint32_t r) { return rows.Row(int(r)); });
    WritePngChunk(out, "IEND", nullptr, 0);
}

std::string TConversion::Write(const std::string& path) {
    const TRecipe& recipe = job_.recipe;
    if (streamed_) {
        TExportOptions options = recipe.options;
        if (!options.metadata)
            options.metadata =
                OutputMetadata(source_, recipe.Photo(), opened_, streamedSize_.width, streamedSize_.height);
        return Save(path, recipe.save, [&](TStream& out) { writeStreamed(out, options); });
    }
    const TBitmap& picture = Result();
    TExportOptions options = recipe.options;
    if (!options.metadata)
        options.metadata = OutputMetadata(source_, recipe.Photo(), opened_, picture.Width(), picture.Height());
    if (recipe.maxBytes > 0 && KindHasQuality(recipe.format)) {
        // Each trial is encoded in memory, metadata included; AVIF's scale
        // starts at 0.
        const int lowest = recipe.format == TExportKind::AVIF ? 0 : 1;
        TExportOptions trial = options;
        const TQualityChoice choice = SearchQuality(recipe.maxBytes, lowest, 100, [&](int q) {
            setQuality(trial, recipe.format, q);
            return encodeInMemory(picture, recipe.format, trial);
        });
        chosenQuality_ = choice.quality;
        overBudget_ = !choice.fits;
        setQuality(options, recipe.format, choice.quality);
    }
    // A JPEG that no step changes, written as JPEG XL with its metadata as
    // it was, is recompressed without loss: the file rebuilds the JPEG bit
    // for bit, and is smaller than any lossless encoding of its pixels.
    std::vector<uint8_t> recompressed;
    if (recipe.format == TExportKind::JXL && sourceIsJpeg_ && steps_.empty() && recipe.maxBytes == 0 &&
        recipe.metadata == TMetadataChoice::Keep && IsRegularFile(job_.input)) {
        try {
            recompressed = RecompressJPEGToJXL(ReadWholeFile(job_.input));
        } catch (const EInvalidGraphicOperation&) {
            // A JPEG the library cannot take (arithmetic coding, damage the
            // decoder forgave): its pixels are encoded instead.
        }
    }
    if (recipe.skipLarger) {
        const int64_t in = sizeOf(job_.input);
        const size_t out =
            recompressed.empty() ? encodeInMemory(picture, recipe.format, options).size() : recompressed.size();
        if (in >= 0 && int64_t(out) > in) {
            keptInput_ = true;
            return {};
        }
    }
    if (!recompressed.empty())
        return Save(path, recipe.save, [&](TStream& out) { out.WriteBuffer(recompressed); });
    return WriteConverted(picture, recipe.format, path, options, recipe.save);
}

bool CopyModificationTime(const std::string& from, const std::string& path) {
    struct stat st {};
    if (::stat(from.c_str(), &st) != 0) return false;
    const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// The picture's size as it is shown, at full scale: a quarter turn swaps the
// stored sides.
int TConversion::Width() const { return opened_.orientation >= 5 ? height_ : width_; }
int TConversion::Height() const { return opened_.orientation >= 5 ? width_ : height_; }
const std::string& TConversion::Note() const { return fromFile_ ? streamedNote_ : picture_.ContentNote(); }

std::vector<std::string> TConversion::Warnings() const {
    const TGraphic* original = picture_.Graphic();
    return original != nullptr ? original->Metadata().warnings : source_.warnings;
}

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

void ProcessFrames(TAnimation& animation, const std::vector<TStep>& steps) {
    for (TAnimationFrame& frame : animation.frames) {
        TBitmap original;
        original.Assign(frame.picture.get());
        original.SetPixelFormat(pf24bit);
        auto picture = std::make_shared<TBitmap>();
        RenderSteps(steps, original, *picture);
        if (picture->Empty()) throw EInvalidGraphic("l'image est vide");
        picture->SetPixelFormat(pf24bit);
        // Geometry steps give every frame, and so the canvas, a new size.
        animation.width = picture->Width();
        animation.height = picture->Height();
        frame.picture = std::move(picture);
    }
}

void ProcessFrames(TAnimation& animation, const std::function<void(TImageColorizer&)>& apply) {
    for (TAnimationFrame& frame : animation.frames) {
        // A new colorizer for each frame, so no setting carries over from the frame before.
        TImageColorizer colorizer;
        colorizer.PictureOriginal().Assign(frame.picture.get());
        apply(colorizer);
        auto* processed = dynamic_cast<const TBitmap*>(colorizer.Picture().Graphic());
        if (processed == nullptr || processed->Empty()) throw EInvalidGraphic("l'image est vide");
        // The processed bitmap dies with the colorizer at the end of this turn, so the frame needs
        // its own copy. A new bitmap also leaves untouched whoever else shares the old one.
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
    streamedLoad = {true, false, false};  // frames are held whole
    CheckInputExists(job_.input);
    // One frame asked: the frames after it are not composed, nor held.
    animation_ = LoadAnimation(job_.input, nullptr, job_.recipe.frame > 0 ? job_.recipe.frame : 0);
    if (animation_.frames.empty()) throw EInvalidGraphic("l'image est vide");
    // A still photo opens upright and in sRGB here too, before every step.
    if (animation_.frames.size() == 1 && !animation_.metadata.Empty()) {
        opened_ = PlanOpening(animation_.metadata, job_.recipe.Photo(), CarriesProfile(job_.recipe.format));
        const std::vector<TStep> steps = OpeningSteps(opened_, animation_.metadata);
        if (!steps.empty()) {
            auto upright = std::make_shared<TBitmap>();
            RenderSteps(steps, *animation_.frames.front().picture, *upright);
            upright->SetPixelFormat(pf24bit);
            animation_.width = upright->Width();
            animation_.height = upright->Height();
            animation_.frames.front().picture = std::move(upright);
        }
    }
    const int count = Frames();
    if (job_.recipe.frame > count) {
        const std::string asked = "image " + std::to_string(job_.recipe.frame) + " demandée, ";
        throw EInvalidGraphic(count == 1 ? asked + "l'image n'en a qu'une"
                                         : asked + "l'animation en a " + std::to_string(count));
    }
    if (job_.recipe.frame > 0) {
        // Only the frame asked for goes on.
        TAnimationFrame kept = animation_.frames[size_t(job_.recipe.frame - 1)];
        animation_.frames.assign(1, std::move(kept));
    }
}

void TFrameConversion::ApplyEffects() {
    ProcessFrames(animation_, job_.recipe.steps);
}

int TFrameConversion::Files() const {
    if (job_.recipe.frame > 0 || KindAnimates(job_.recipe.format)) return 1;
    return Frames();
}

std::string TFrameConversion::FileName(int index, const std::string& output) const {
    if (job_.recipe.frame > 0 || KindAnimates(job_.recipe.format)) return output;
    return FrameFileName(output, index, Frames());
}

void TFrameConversion::WriteFile(int index, const std::string& path) const {
    Save(path, TSavePolicy::Replace(), [&](TStream& out) { WriteFile(index, out); });
}

TExportOptions TFrameConversion::optionsFor(const TBitmap& picture) const {
    TExportOptions options = job_.recipe.options;
    if (!options.metadata && !animation_.metadata.Empty())
        options.metadata =
            OutputMetadata(animation_.metadata, job_.recipe.Photo(), opened_, picture.Width(), picture.Height());
    return options;
}

void TFrameConversion::WriteFile(int index, TStream& out) const {
    if (job_.recipe.frame > 0) {
        const TBitmap& picture = *animation_.frames.front().picture;
        return WritePicture(job_.recipe.format, picture, out, optionsFor(picture));
    }
    if (KindAnimates(job_.recipe.format)) return WriteAnimation(job_.recipe.format, animation_, out, job_.recipe.options);
    const TBitmap& picture = *animation_.frames[size_t(index)].picture;
    WritePicture(job_.recipe.format, picture, out, optionsFor(picture));
}

// Rethrows the error to sort it by type, so it must not be null. Handlers are tried from top to
// bottom: bad_alloc derives from std::exception and has to stay above it, or its own message would
// never be chosen.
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

// A failed stat gives 0 rather than an error, so a written file is not reported as failed for want
// of its size.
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
    // A streamed picture is read while it is written.
    if constexpr (requires { conversion.ReadFailed(); })
        if (!outcome.Ok() && conversion.ReadFailed()) outcome.failedPhase = TConvertPhase::Read;
    return outcome;
}

}  // namespace

TConvertOutcome RunConvertJob(const TConvertJob& job, const std::string& writeAs) {
    if (job.recipe.frame != 0) {
        TFrameConversion conversion(job);
        return runSteps(conversion, [&](TConvertOutcome& outcome) {
            outcome.note = conversion.Note();
            for (int i = 0; i < conversion.Files(); ++i) {
                outcome.failedFile = conversion.FileName(i, job.output);
                conversion.WriteFile(i, outcome.failedFile);
                if (i == 0) outcome.bytes = fileSize(outcome.failedFile);
                if (job.recipe.keepDates) CopyModificationTime(job.input, outcome.failedFile);
                ++outcome.files;
            }
            outcome.failedFile.clear();
        });
    }
    TConversion conversion(job);
    return runSteps(conversion, [&](TConvertOutcome& outcome) {
        outcome.warnings = conversion.Warnings();
        const std::string& path = writeAs.empty() ? job.output : writeAs;
        outcome.note = conversion.Note();
        for (const std::string& n : conversion.Opened().notes) outcome.note += (outcome.note.empty() ? "" : " ; ") + n;
        const std::string written = conversion.Write(path);
        outcome.quality = conversion.ChosenQuality();
        outcome.overBudget = conversion.OverBudget();
        if (conversion.KeptInput()) {
            outcome.keptInput = true;
            return;
        }
        outcome.written = written;
        if (job.recipe.keepDates) CopyModificationTime(job.input, outcome.written);
        outcome.bytes = fileSize(outcome.written);
        outcome.files = 1;
    });
}

}  // namespace lumivance
