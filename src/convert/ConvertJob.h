// SPDX-License-Identifier: GPL-3.0-or-later
// The one conversion road: a picture file opened as the Open command opens
// it, the effect settings applied in the order given with one render pass,
// and the processed picture written by the export road of the output kind
// through the save contract. The command-line twin, the batch engine, the
// main window's exports and the icon window's save all go through here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "codecs/Animation.h"
#include "codecs/Export.h"
#include "runtime/SafeFile.h"
#include "convert/Effects.h"

namespace lumivance {

class TBitmap;
class TImageColorizer;

// TConvertJob::frame for every frame of an animation.
constexpr int kAllFrames = -1;

struct TConvertJob {
    std::string input;
    std::vector<TEffectSetting> effects;  // applied in this order
    TExportKind kind = TExportKind::PNG;
    TExportOptions options;               // JPEG quality, icon size, the TGA question
    std::string output;
    // Set: the output never replaces a file; it takes the first free name of
    // these candidates (see TNoReplaceSave). Not for jobs with a frame.
    TFreeNamePicker freeNames;
    // 0: the picture as opened. N ≥ 1: frame N of its animation (a still
    // picture is an animation of one frame). kAllFrames: every frame, as one
    // animated file when kind animates, else one file per frame named by
    // FrameFileName.
    int frame = 0;
};

// Where a conversion failed: reading the input, applying an effect, or
// writing the output.
enum class TConvertPhase { None, Read, Effect, Write };

// Writes an already processed picture as output through the export road of
// kind (the windows' export and icon commands). Throws what the writer throws.
void WriteConverted(const TBitmap& picture, TExportKind kind, const std::string& output,
                    const TExportOptions& options);

// One job, step by step; each step throws what the road throws, so callers
// know the phase from the step that failed.
class TConversion {
public:
    explicit TConversion(const TConvertJob& job);
    ~TConversion();
    TConversion(const TConversion&) = delete;
    TConversion& operator=(const TConversion&) = delete;

    // Opens the input; a picture without pixels fails here.
    void Load();
    // Applies the settings after Load, with one render pass for the picture.
    void ApplyEffects();
    const TBitmap& Result() const;
    // Writes the result as path (the job's output unless given).
    void Write(const std::string& path);
    void Write() { Write(job_.output); }

    int Width() const;
    int Height() const;
    // The reader's warnings about the input (a cut file, …), in French.
    std::vector<std::string> Warnings() const;

private:
    const TConvertJob& job_;
    std::unique_ptr<TImageColorizer> colorizer_;
};

// The file of frame index (0 = the first) of count frames when every frame
// of an animation goes to a still kind: nom.png → nom-001.png, nom-002.png…,
// numbers as wide as count's, three digits at least (nom-0001.png… for
// 1000 frames or more).
std::string FrameFileName(const std::string& output, int index, int count = 0);

// Runs each frame of animation through apply, given a colorizer holding the
// frame as its original; each frame becomes the processed picture in pf24bit.
void ProcessFrames(TAnimation& animation, const std::function<void(TImageColorizer&)>& apply);

// Writes the processed frames of animation as output: one animated file
// when kind animates, else one file per frame (FrameFileName). Throws what
// the writer throws.
void WriteAllFrames(const TAnimation& animation, TExportKind kind, const std::string& output,
                    const TExportOptions& options);

// A job with a frame (TConvertJob::frame not 0), step by step like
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
    // Writes file index as path.
    void WriteFile(int index, const std::string& path) const;

    int Width() const { return animation_.width; }
    int Height() const { return animation_.height; }
    int Frames() const { return static_cast<int>(animation_.frames.size()); }

private:
    const TConvertJob& job_;
    TAnimation animation_;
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
    std::vector<std::string> warnings;                 // the reader's, about the input (French)
    bool Ok() const { return failedPhase == TConvertPhase::None; }
};

// Runs a whole job and reports instead of throwing. writeAs, when not empty,
// is the file written instead of job.output (not for jobs with a frame,
// which write every file under job.output's names). With job.freeNames, a
// save that finds every name taken reports nameTaken.
TConvertOutcome RunConvertJob(const TConvertJob& job, const std::string& writeAs = {});

// The message of a failure as the twin and the batch report show it: the
// exception's own message, "Mémoire insuffisante pour cette image" for an
// allocation failure, empty for the silent abort.
std::string FailureMessage(std::exception_ptr error);

}  // namespace lumivance
