// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures given as rows, top row first, 3 bytes a pixel in a 24-bit
// bitmap's order (blue, green, red). A reader that decodes in order, the
// steps that need only a few neighbouring rows (point effects, colour
// conversion, crop, mirror, resize, convolution) and writers that take rows
// in order are chained, so a picture flows through a conversion in bands
// and is never whole in memory. Each stage gives exactly the rows the same
// step gives the whole picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/Bitmap.h"
#include "imaging/Steps.h"

namespace lumivance {

class TRowSource {
public:
    TRowSource(int width, int height) : width_(width), height_(height) {}
    virtual ~TRowSource() = default;
    TRowSource(const TRowSource&) = delete;
    TRowSource& operator=(const TRowSource&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    size_t RowBytes() const { return size_t(width_) * 3; }
    // The next count rows (at least 1, none past the last) into out, each
    // row stride bytes after the one above.
    virtual void Read(uint8_t* out, size_t stride, int count) = 0;

protected:
    int width_, height_;
};

// The rows of a band of about 2 MB of a width-pixel picture (8 to 256).
int BandRowsFor(int width);

// Rows one at a time from a source read a band at a time; rows are asked
// for in order, each pointer valid until the next band is read.
class TRowReader {
public:
    explicit TRowReader(TRowSource& source);
    const uint8_t* Row(int r);

private:
    TRowSource& source_;
    int bandRows_;
    int start_ = 0, count_ = 0;
    std::vector<uint8_t> band_;
};

// The rows of rect (within the source).
std::unique_ptr<TRowSource> CroppedRows(std::unique_ptr<TRowSource> source, const TCropRect& rect);
// Each row mirrored left ↔ right.
std::unique_ptr<TRowSource> FloppedRows(std::unique_ptr<TRowSource> source);
// A run of steps that work on rows (StepWorksOnRows, no noise) applied by
// RenderSteps band by band.
std::unique_ptr<TRowSource> RowStepRows(std::unique_ptr<TRowSource> source, std::vector<TStep> steps);
// The rows of source read ahead, a band at a time, on a thread of its own,
// while the rows before them are used, so reading overlaps the work after
// it: at most two bands are held besides the one being used. A failure of
// the source comes out of Read where its rows would have. The thread keeps
// the row pool share of the thread that makes the stage.
std::unique_ptr<TRowSource> ReadAheadRows(std::unique_ptr<TRowSource> source);
// The rows of a whole 24-bit bitmap.
std::unique_ptr<TRowSource> BitmapRows(const TBitmap& bitmap);

}  // namespace lumivance
