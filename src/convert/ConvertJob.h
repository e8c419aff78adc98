// SPDX-License-Identifier: GPL-3.0-or-later
// The one conversion road: a picture file opened as the Open command opens
// it, the effect settings applied in the order given with one render pass,
// and the processed picture written by the export road of the output kind
// through the save contract. The command-line twin, the batch engine, the
// main window's exports and the icon window's save all go through here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codecs/Export.h"
#include "convert/Effects.h"

namespace lumivance {

class TBitmap;
class TImageColorizer;

struct TConvertJob {
    std::string input;
    std::vector<TEffectSetting> effects;  // applied in this order
    TExportKind kind = TExportKind::PNG;
    TExportOptions options;               // JPEG quality, icon size, the TGA question
    std::string output;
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

private:
    const TConvertJob& job_;
    std::unique_ptr<TImageColorizer> colorizer_;
};

struct TConvertOutcome {
    TConvertPhase failedPhase = TConvertPhase::None;  // None: written
    std::string message;                               // the failure's message
    int width = 0, height = 0;
    int64_t bytes = 0;                                 // size of the written file
    bool Ok() const { return failedPhase == TConvertPhase::None; }
};

// Runs a whole job and reports instead of throwing. writeAs, when not empty,
// is the file written instead of job.output (the batch's private name).
TConvertOutcome RunConvertJob(const TConvertJob& job, const std::string& writeAs = {});

// The message of a failure as the twin and the batch report show it: the
// exception's own message, "Mémoire insuffisante pour cette image" for an
// allocation failure, empty for the silent abort.
std::string FailureMessage(std::exception_ptr error);

}  // namespace lumivance
