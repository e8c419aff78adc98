// SPDX-License-Identifier: GPL-3.0-or-later
// The one conversion road: a picture file opened as the Open command opens
// it, its recipe's steps rendered (RenderSteps, one pass for the effects),
// and the result written by the format table's writer through the save
// contract with the recipe's policy. The command-line twin, the batch
// engine, the main window's exports and the icon window's save all go
// through here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "codecs/Animation.h"
#include "codecs/Export.h"
#include "convert/Effects.h"
#include "convert/Recipe.h"
#include "imaging/Picture.h"
#include "imaging/RowStream.h"
#include "runtime/SafeFile.h"

namespace lumivance {

class TBitmap;
class TImageColorizer;

// One conversion: an input, its recipe and the output's name. Every frame
// to a still format writes FrameFileName's files.
struct TConvertJob {
    std::string input;
    TRecipe recipe;
    std::string output;
};

// Where a conversion failed: reading the input, applying an effect, or
// writing the output.
enum class TConvertPhase { None, Read, Effect, Write };

// Writes an already processed picture as output with kind's writer under
// policy (the windows' export and icon commands). Throws what the writer
// throws. Returns the name the file took.
std::string WriteConverted(const TBitmap& picture, TExportKind kind, const std::string& output,
                           const TExportOptions& options, const TSavePolicy& policy = {});

// One job, step by step; each step throws what the road throws, so callers
// know the phase from the step that failed.
class TConversion {
public:
    // whole: the picture is always decoded whole, so that Result() holds it
    // (a preview); otherwise a recipe that can stream it does.
    explicit TConversion(const TConvertJob& job, bool whole = false);
    ~TConversion();
    TConversion(const TConversion&) = delete;
    TConversion& operator=(const TConversion&) = delete;

    // Opens the input and makes its 24-bit original; a picture without
    // pixels fails here.
    void Load();
    // Renders the recipe's steps from the original (RenderSteps).
    void ApplyEffects();
    const TBitmap& Result() const;
    // Writes the result as path (the job's output unless given) under the
    // job's save policy; returns the name the file took.
    std::string Write(const std::string& path);
    std::string Write() { return Write(job_.output); }

    int Width() const;
    int Height() const;
    // Set by Load when the input's content is another format than its name says.
    const std::string& Note() const;
    // The quality the recipe's maxBytes chose (0 when it was not asked), and
    // whether even the lowest quality was over the budget.
    int ChosenQuality() const { return chosenQuality_; }
    bool OverBudget() const { return overBudget_; }
    // With skipLarger: the output would have been larger than the input, so
    // nothing was written.
    bool KeptInput() const { return keptInput_; }
    // What opening did (orientation, colour conversion) and its notes.
    const TOpenedPhoto& Opened() const { return opened_; }
    // The reader's warnings about the input (a cut file, …), in French.
    std::vector<std::string> Warnings() const;
    // Set by Load when the picture goes through in bands of rows, never
    // whole: a JPEG whose every step works on rows (no noise), written as
    // PNG or JPEG without a size search or skipLarger. Its rows are then
    // decoded, rendered and written by Write (ApplyEffects does nothing and
    // Result has no picture); the file is the same, byte for byte.
    bool Streamed() const { return streamed_; }
    // Whether a failure of a streamed Write came from reading the input.
    bool ReadFailed() const { return readFailed_; }

private:
    void writeStreamed(TStream& out, const TExportOptions& options);
    bool loadFileRows();

    const TConvertJob& job_;
    bool whole_ = false;
    TPicture picture_;                // the input, then its original
    const TBitmap* original_ = nullptr;
    std::unique_ptr<TBitmap> result_;
    TPictureMetadata source_;    // the input's blocks, as read
    TOpenedPhoto opened_;        // what the opening steps do
    // The opening steps, then the recipe's, the first resize pinned to its
    // full-size result when the input was decoded at a reduced scale.
    std::vector<TStep> steps_;
    int width_ = 0, height_ = 0;  // the input's stored size at full scale
    int chosenQuality_ = 0;
    bool overBudget_ = false;
    bool keptInput_ = false;
    bool sourceIsJpeg_ = false;   // the input was read by the JPEG reader
    bool streamed_ = false;
    bool readFailed_ = false;
    std::unique_ptr<TRowSource> rows_;  // a streamed input read from its file (TIFF, PNG)
    TPixelSize streamedSize_;           // the size a streamed picture is written at
    bool fromFile_ = false;             // read by a row reader from its file (no picture loaded)
    std::string streamedNote_;          // what the content says of such a file when misnamed
};

// What the conversion being loaded on this thread streams, from the time
// its Load decides it until the next Load on this thread: streamed is set
// for a picture that goes through in bands, multiScan when its file is
// progressive (the decoder then holds its coefficients whole). A memory
// budget checking a picture's size as it opens reads it.
struct TStreamedLoad {
    bool decided = false;  // Load has chosen between the two roads
    bool streamed = false;
    bool multiScan = false;
};
TStreamedLoad StreamedLoadOnThisThread();
// Whether a job of recipe on a JPEG input can go through in bands (its
// steps, format and options allow it; the file itself may still not).
bool RecipeMayStream(const TRecipe& recipe);

// Whether conversions that can stream do (the default); off, every picture
// goes through whole, as to compare the two roads.
void SetConversionStreaming(bool enabled);

// The formats --max-bytes searches a quality for (JPEG, WebP, AVIF, HEIF,
// JPEG XL).
bool KindHasQuality(TExportKind kind);

// Gives path the modification time of the file from (--keep-dates); false
// when either cannot be reached.
bool CopyModificationTime(const std::string& from, const std::string& path);

// The file of frame index (0 = the first) of count frames when every frame
// of an animation goes to a still kind: nom.png → nom-001.png, nom-002.png…,
// numbers as wide as count's, three digits at least (nom-0001.png… for
// 1000 frames or more).
std::string FrameFileName(const std::string& output, int index, int count = 0);

// Renders steps over every frame of animation (RenderSteps, in frame
// order); each frame becomes its rendered picture in pf24bit.
void ProcessFrames(TAnimation& animation, const std::vector<TStep>& steps);
// The same through a colorizer holding each frame as its original, set up
// by apply (the window's settings).
void ProcessFrames(TAnimation& animation, const std::function<void(TImageColorizer&)>& apply);

// Writes the processed frames of animation as output: one animated file
// when kind animates, else one file per frame (FrameFileName). Throws what
// the writer throws.
void WriteAllFrames(const TAnimation& animation, TExportKind kind, const std::string& output,
                    const TExportOptions& options);

// A job with a frame (TRecipe::frame not 0), step by step like
// TConversion: it writes Files() files, each by WriteFile.
class TFrameConversion {
public:
    explicit TFrameConversion(const TConvertJob& job);

    // Opens the input's animation; a frame number beyond its frames fails here.
    void Load();
    void ApplyEffects();
    // How many files the job writes: one (a frame, or an animated file), or
    // one per frame.
    int Files() const;
    // The name of file index for the output output (FrameFileName, or output itself).
    std::string FileName(int index, const std::string& output) const;
    // Writes file index as path (replacing), or into out.
    void WriteFile(int index, const std::string& path) const;
    void WriteFile(int index, TStream& out) const;

    int Width() const { return animation_.width; }
    int Height() const { return animation_.height; }
    int Frames() const { return static_cast<int>(animation_.frames.size()); }
    const std::string& Note() const { return animation_.contentNote; }

private:
    // The options a still's file is written with: its metadata edited for it.
    TExportOptions optionsFor(const TBitmap& picture) const;

    const TConvertJob& job_;
    TAnimation animation_;
    TOpenedPhoto opened_;  // what the opening steps did to a still picture
};

struct TConvertOutcome {
    TConvertPhase failedPhase = TConvertPhase::None;  // None: written
    std::string message;                               // the failure's message
    int width = 0, height = 0;
    int64_t bytes = 0;                                 // size of the written file (the first of several)
    int files = 0;                                     // files written
    std::string failedFile;                            // the file being written when writing failed
    std::string written;                               // the name it took (a job without a frame)
    bool nameTaken = false;                            // every free name was taken
    std::string note;                                  // the input opened as another format than its name says
    int quality = 0;                                   // chosen by maxBytes (0: not asked)
    bool overBudget = false;                           // maxBytes not reached even at the lowest quality
    bool keptInput = false;                            // skipLarger: nothing written
    std::vector<std::string> warnings;                 // the reader's, about the input (French)
    bool Ok() const { return failedPhase == TConvertPhase::None; }
};

// Runs a whole job and reports instead of throwing. writeAs, when not empty,
// is the file written instead of job.output (not for jobs with a frame,
// which write every file under job.output's names). With a FirstFreeName
// save, a save that finds every name taken reports nameTaken.
TConvertOutcome RunConvertJob(const TConvertJob& job, const std::string& writeAs = {});

// The message of a failure as the twin and the batch report show it: the
// exception's own message, "Mémoire insuffisante pour cette image" for an
// allocation failure, empty for the silent abort.
std::string FailureMessage(std::exception_ptr error);

}  // namespace lumivance
