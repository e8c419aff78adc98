// SPDX-License-Identifier: GPL-3.0-or-later
// Rows in bands: every stage gives the rows of its whole-picture step, in
// bands of any height, and the read-ahead stage gives its source's rows and
// its failure where the rows would have come.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "imaging/Bitmap.h"
#include "imaging/RowStream.h"
#include "imaging/geometry/Convolve.h"
#include "imaging/geometry/Resample.h"
#include "imaging/geometry/Transform.h"
#include "runtime/Exception.h"

using namespace lumivance;

namespace {

// Runs each row-by-row stage on a noisy picture and compares the collected rows with what the
// matching whole-picture function returns. A stage wraps a source and is pulled from top to
// bottom; a helper does the pulling in bands of chosen heights and rebuilds a bitmap. A second
// kind of source throws at a chosen row, to show when the read-ahead stage passes a failure on.
// Pictures here are 24-bit throughout, which the copying and comparing depend on.
std::unique_ptr<TBitmap> noise(int w, int h, uint32_t seed) {
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(pf24bit);
    b->SetSizeUnfilled(w, h);
    std::mt19937 random(seed);
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < w * 3; ++i) b->ScanLine(y)[i] = uint8_t(random() % 64 + (y * 3 + i) % 160);
    return b;
}

// Every row of source, asked for in bands of the given heights in turn.
std::unique_ptr<TBitmap> readInBands(TRowSource& source, std::vector<int> heights) {
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(pf24bit);
    b->SetSizeUnfilled(source.Width(), source.Height());
    std::vector<uint8_t> rows;
    for (int y = 0, k = 0; y < source.Height(); ++k) {
        // Heights repeat in turn and the last band is cut to the rows left. For 701 rows and
        // heights 7, 300, 2 the bands are 7, 300, 2, 7, 300, 2, 7 and then 76 instead of 300.
        const int n = std::min(heights[size_t(k) % heights.size()], source.Height() - y);
        rows.resize(source.RowBytes() * size_t(n));
        source.Read(rows.data(), source.RowBytes(), n);
        // Rows are copied one at a time because the buffer is packed at RowBytes, while the
        // bitmap's rows may lie further apart.
        for (int i = 0; i < n; ++i) std::memcpy(b->ScanLine(y + i), rows.data() + size_t(i) * source.RowBytes(), source.RowBytes());
        y += n;
    }
    return b;
}

// Compares three bytes a pixel and leaves out any padding after them. The pixel format is not
// checked, so both pictures have to be 24-bit.
bool same(const TBitmap& a, const TBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.ScanLineRead(y), b.ScanLineRead(y), size_t(a.Width()) * 3) != 0) return false;
    return true;
}

// A source that fails at a given row.
class TFailingRows : public TRowSource {
public:
    TFailingRows(int width, int height, int failAt) : TRowSource(width, height), failAt_(failAt) {}
    // Each row is filled with its own number modulo 256, so a reader can tell which row it got.
    // next_ runs on across calls, and rows of a band before the failing one are already written
    // when the exception leaves. A negative failAt never matches, which gives a source without
    // failure.
    void Read(uint8_t* out, size_t stride, int count) override {
        for (int i = 0; i < count; ++i, ++next_) {
            if (next_ == failAt_) throw EInvalidGraphic("ligne illisible");
            std::memset(out + size_t(i) * stride, next_ % 256, RowBytes());
        }
    }

private:
    int failAt_, next_ = 0;
};

}  // namespace

TEST(RowStream, StagesGiveTheRowsOfTheWholeSteps) {
    auto picture = noise(83, 701, 3);
    const TKernel kernel = *ParseKernel("1,-2,1,-2,9,-2,1,-2,1");
    // Rows 17 to 616 of 701 are kept, so the stage has to skip rows above the rectangle and stop
    // before the source ends.
    const TCropRect rect{5, 17, 70, 600};
    const struct {
        const char* name;
        std::function<std::unique_ptr<TRowSource>(std::unique_ptr<TRowSource>)> stage;
        std::function<std::unique_ptr<TBitmap>(const TBitmap&)> whole;
    } cases[] = {
        {"crop", [&](auto s) { return CroppedRows(std::move(s), rect); }, [&](const TBitmap& b) { return Cropped(b, rect); }},
        {"flop", [](auto s) { return FloppedRows(std::move(s)); }, [](const TBitmap& b) { return Flopped(b); }},
        {"convolve", [&](auto s) { return ConvolvedRows(std::move(s), kernel); },
         [&](const TBitmap& b) { return Convolved(b, kernel); }},
        {"shrink", [](auto s) { return ResampledRows(std::move(s), 31, 97); },
         [](const TBitmap& b) { return Resampled(b, 31, 97); }},
        {"enlarge mitchell", [](auto s) { return ResampledRows(std::move(s), 120, 1403, {TResampleFilter::Mitchell}); },
         [](const TBitmap& b) { return Resampled(b, 120, 1403, {TResampleFilter::Mitchell}); }},
        {"linear box", [](auto s) { return ResampledRows(std::move(s), 50, 300, {TResampleFilter::Box, true}); },
         [](const TBitmap& b) { return Resampled(b, 50, 300, {TResampleFilter::Box, true}); }},
        {"nearest", [](auto s) { return ResampledRows(std::move(s), 40, 1000, {TResampleFilter::Nearest}); },
         [](const TBitmap& b) { return Resampled(b, 40, 1000, {TResampleFilter::Nearest}); }},
        {"read ahead", [](auto s) { return ReadAheadRows(std::move(s)); },
         [](const TBitmap& b) {
             // Reading ahead must change nothing, so its whole-picture step is a plain copy.
             auto copy = std::make_unique<TBitmap>();
             copy->Assign(&b);
             return copy;
         }},
    };
    for (const auto& c : cases) {
        const auto expected = c.whole(*picture);
        // One row at a time, uneven bands, and 5000, which is more than the tallest output of 1403
        // rows and so asks for everything in one call.
        for (const std::vector<int>& heights : {std::vector<int>{1}, std::vector<int>{7, 300, 2}, std::vector<int>{5000}}) {
            // A source is used up by reading, so each set of heights needs a new one.
            auto rows = c.stage(BitmapRows(*picture));
            EXPECT_TRUE(same(*readInBands(*rows, heights), *expected)) << c.name << " in bands of " << heights[0];
        }
    }
}

TEST(RowStream, AFailureAheadComesOutWhereItsRowsWould) {
    for (int failAt : {0, 5, 700}) {
        auto rows = ReadAheadRows(std::make_unique<TFailingRows>(16, 800, failAt));
        std::vector<uint8_t> row(rows->RowBytes());
        int read = 0;
        try {
            // read goes up only after a row has arrived and been checked, so in the handler it is
            // the number of rows delivered.
            for (; read < rows->Height(); ++read) {
                rows->Read(row.data(), row.size(), 1);
                ASSERT_EQ(row[0], read % 256);
            }
            ADD_FAILURE() << "no failure";
        } catch (const EInvalidGraphic& e) {
            EXPECT_STREQ(e.what(), "ligne illisible");
        }
        // Every row of the bands before the failing one's band came out.
        EXPECT_LE(read, failAt);
        // The integer division rounds failAt down to the start of its band: if bands had 64 rows,
        // a failure at 700 would require at least 640 rows.
        EXPECT_GE(read, failAt / BandRowsFor(16) * BandRowsFor(16));
    }
    // Left unread, a read-ahead stage still ends.
    auto rows = ReadAheadRows(std::make_unique<TFailingRows>(16, 100000, -1));
}
