// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/RowStream.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "imaging/geometry/Transform.h"
#include "runtime/Exception.h"
#include "runtime/RowPool.h"

namespace lumivance {

// Passes a picture through crop, mirror, effects and read-ahead in bands of rows. A caller builds
// the chain with the functions at the end, each taking ownership of the source before it, and
// pulls rows from the last stage, whose Read() pulls from the stage below. The place in the
// picture lives in the stages, so rows go through once, top to bottom, and a chain cannot be
// rewound.
int BandRowsFor(int width) {
    const int64_t rowBytes = int64_t(std::max(width, 1)) * 3;
    // A 4000-pixel row takes 12000 bytes, and 2097152 / 12000 gives 174 rows; 1000 pixels would
    // give 699, held to 256, and 100000 pixels 6, raised to 8.
    return int(std::clamp<int64_t>((int64_t{2} << 20) / rowBytes, 8, 256));
}

TRowReader::TRowReader(TRowSource& source)
    : source_(source), bandRows_(std::min(BandRowsFor(source.Width()), std::max(source.Height(), 1))) {}

const uint8_t* TRowReader::Row(int r) {
    if (r < start_ || r >= start_ + count_) {
        // A row inside the held band may be asked for again; outside it only the very next row is
        // accepted, since the source cannot skip or go back. The first call, for row 0, passes
        // because start_ and count_ are both 0.
        if (r != start_ + count_ || r >= source_.Height()) throw Exception("lignes demandées dans le désordre");
        start_ = r;
        count_ = std::min(bandRows_, source_.Height() - r);
        band_.resize(source_.RowBytes() * size_t(bandRows_));
        source_.Read(band_.data(), source_.RowBytes(), count_);
    }
    return band_.data() + size_t(r - start_) * source_.RowBytes();
}

namespace {

class TCropRows : public TRowSource {
public:
    TCropRows(std::unique_ptr<TRowSource> in, const TCropRect& rect)
        : TRowSource(rect.width, rect.height), in_(std::move(in)), rect_(rect) {}

    void Read(uint8_t* out, size_t stride, int count) override {
        const int bandRows = BandRowsFor(in_->Width());
        band_.resize(in_->RowBytes() * size_t(bandRows));
        // The rows above the rectangle, read and left.
        while (skipped_ < rect_.top) {
            const int n = std::min(bandRows, rect_.top - skipped_);
            in_->Read(band_.data(), in_->RowBytes(), n);
            skipped_ += n;
        }
        for (int done = 0; done < count;) {
            const int n = std::min(bandRows, count - done);
            in_->Read(band_.data(), in_->RowBytes(), n);
            for (int i = 0; i < n; ++i)
                std::memcpy(out + size_t(done + i) * stride, band_.data() + size_t(i) * in_->RowBytes() + size_t(rect_.left) * 3,
                            RowBytes());
            done += n;
        }
        given_ += count;
        // After the last row the source is read to its end, so a reader
        // checks the rest of its file as for a whole picture.
        if (given_ == height_) {
            // With 1000 source rows, top 100 and height 300, 600 rows remain to be read and
            // dropped.
            int left = in_->Height() - rect_.top - rect_.height;
            while (left > 0) {
                const int n = std::min(bandRows, left);
                in_->Read(band_.data(), in_->RowBytes(), n);
                left -= n;
            }
        }
    }

private:
    std::unique_ptr<TRowSource> in_;
    TCropRect rect_;
    int skipped_ = 0, given_ = 0;
    std::vector<uint8_t> band_;
};

class TFlopRows : public TRowSource {
public:
    // The base is initialised before in_, so the size is read while the parameter still owns the
    // source.
    explicit TFlopRows(std::unique_ptr<TRowSource> in) : TRowSource(in->Width(), in->Height()), in_(std::move(in)) {}

    void Read(uint8_t* out, size_t stride, int count) override {
        in_->Read(out, stride, count);
        for (int i = 0; i < count; ++i) {
            uint8_t* row = out + size_t(i) * stride;
            // Pixels swap from both ends inward, blue with blue and so on; of 5 pixels, 0 and 4
            // then 1 and 3 change places, and 2 stays.
            for (int a = 0, b = width_ - 1; a < b; ++a, --b)
                for (int c = 0; c < 3; ++c) std::swap(row[3 * a + c], row[3 * b + c]);
        }
    }

private:
    std::unique_ptr<TRowSource> in_;
};

class TStepRows : public TRowSource {
public:
    TStepRows(std::unique_ptr<TRowSource> in, std::vector<TStep> steps)
        : TRowSource(in->Width(), in->Height()), in_(std::move(in)), steps_(std::move(steps)) {}

    void Read(uint8_t* out, size_t stride, int count) override {
        // The size changes only when count does, as for a shorter last band; every row is
        // overwritten below, so it needs no filling.
        if (band_.Width() != width_ || band_.Height() != count) {
            band_.SetPixelFormat(pf24bit);
            band_.SetSizeUnfilled(width_, count);
        }
        // The band's rows top first; a bitmap's rows are stored bottom-up.
        in_->Read(out, stride, count);
        for (int i = 0; i < count; ++i) std::memcpy(band_.ScanLine(i), out + size_t(i) * stride, RowBytes());
        // out held the source's rows until here and now receives the result. The steps see only
        // these count rows and must keep their size, as the copy back takes width_ pixels from
        // count rows.
        RenderSteps(steps_, band_, rendered_);
        for (int i = 0; i < count; ++i) std::memcpy(out + size_t(i) * stride, rendered_.ScanLineRead(i), RowBytes());
    }

private:
    std::unique_ptr<TRowSource> in_;
    std::vector<TStep> steps_;
    TBitmap band_, rendered_;
};

// A producer thread fills three band buffers while Read() empties them. A slot's number is in
// free_, in filled_ or held by one of the two threads, so its bytes are touched without the lock.
class TReadAheadRows : public TRowSource {
public:
    explicit TReadAheadRows(std::unique_ptr<TRowSource> in)
        : TRowSource(in->Width(), in->Height()), in_(std::move(in)),
          bandRows_(std::min(BandRowsFor(width_), std::max(height_, 1))) {
        for (auto& slot : slots_) slot.resize(RowBytes() * size_t(bandRows_));
        for (int i = 0; i < kSlots; ++i) free_.push_back(i);
        // The limit belongs to a thread, so it is taken here, on the creating one, and handed to
        // the new one.
        const int helpers = TRowPool::HelperLimitOfThisThread();
        try {
            thread_ = std::thread([this, helpers] { produce(helpers); });
        } catch (const std::system_error&) {
            direct_ = true;  // no thread to be had: the rows are read when asked for
        }
    }
    ~TReadAheadRows() override {
        {
            // Setting stop_ under the lock keeps it from falling between the producer's test and
            // its wait, which would lose the wake-up. A band being read is finished before join()
            // returns.
            std::lock_guard guard(lock_);
            stop_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    void Read(uint8_t* out, size_t stride, int count) override {
        if (direct_) return in_->Read(out, stride, count);
        for (int done = 0; done < count;) {
            // count need not match the bands: with 174-row bands, a first request for 200 rows
            // takes 174 from one and 26 from the next.
            if (current_ < 0 || used_ == filledRows_) nextBand();
            const int n = std::min(count - done, filledRows_ - used_);
            for (int i = 0; i < n; ++i)
                std::memcpy(out + size_t(done + i) * stride, slots_[size_t(current_)].data() + size_t(used_ + i) * RowBytes(),
                            RowBytes());
            used_ += n, done += n;
        }
    }

private:
    static constexpr int kSlots = 3;

    void nextBand() {
        std::unique_lock guard(lock_);
        if (current_ >= 0) free_.push_back(current_);
        changed_.notify_all();
        changed_.wait(guard, [&] { return !filled_.empty() || failure_; });
        // Filled bands go out before a failure, so the rows read ahead of the error still reach
        // the caller.
        if (filled_.empty()) std::rethrow_exception(failure_);
        current_ = filled_.front().first;
        filledRows_ = filled_.front().second;
        filled_.pop_front();
        used_ = 0;
    }

    void produce(int helpers) {
        std::unique_ptr<TRowPool::THelperLimit> limit;
        if (helpers >= 0) limit = std::make_unique<TRowPool::THelperLimit>(helpers);
        for (int top = 0; top < height_; top += bandRows_) {
            int slot = -1;
            {
                std::unique_lock guard(lock_);
                changed_.wait(guard, [&] { return stop_ || !free_.empty(); });
                if (stop_) return;
                slot = free_.front();
                free_.pop_front();
            }
            const int rows = std::min(bandRows_, height_ - top);
            std::exception_ptr failure;
            try {
                // The lock is not held while the source works, so the other thread can go on
                // copying an earlier band.
                in_->Read(slots_[size_t(slot)].data(), RowBytes(), rows);
            } catch (...) {
                // An exception leaving a thread's function would end the program, so it is kept
                // for nextBand() to rethrow on the reading thread.
                failure = std::current_exception();
            }
            {
                std::lock_guard guard(lock_);
                if (failure)
                    failure_ = failure;
                else
                    filled_.push_back({slot, rows});
            }
            changed_.notify_all();
            if (failure) return;
        }
    }

    std::unique_ptr<TRowSource> in_;
    int bandRows_;
    std::vector<uint8_t> slots_[kSlots];
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<int> free_;
    std::deque<std::pair<int, int>> filled_;  // slot, rows
    std::exception_ptr failure_;
    bool stop_ = false;
    bool direct_ = false;
    // Used only by the thread that calls Read(), so they need no lock.
    int current_ = -1, used_ = 0, filledRows_ = 0;
    std::thread thread_;
};

class TBitmapRows : public TRowSource {
public:
    explicit TBitmapRows(const TBitmap& b) : TRowSource(b.Width(), b.Height()), bitmap_(b) {}
    void Read(uint8_t* out, size_t stride, int count) override {
        for (int i = 0; i < count; ++i, ++next_) std::memcpy(out + size_t(i) * stride, bitmap_.ScanLineRead(next_), RowBytes());
    }

private:
    // Not copied: the bitmap must outlive this stage.
    const TBitmap& bitmap_;
    int next_ = 0;
};

}  // namespace

std::unique_ptr<TRowSource> CroppedRows(std::unique_ptr<TRowSource> source, const TCropRect& rect) {
    // Checked before any row is read: in a 640-pixel width, left 600 with width 40 passes and
    // width 41 throws.
    if (rect.left < 0 || rect.top < 0 || rect.width < 1 || rect.height < 1 || rect.left + rect.width > source->Width() ||
        rect.top + rect.height > source->Height())
        throw EConvertError("Zone de recadrage hors de l'image");
    return std::make_unique<TCropRows>(std::move(source), rect);
}

std::unique_ptr<TRowSource> FloppedRows(std::unique_ptr<TRowSource> source) {
    return std::make_unique<TFlopRows>(std::move(source));
}

std::unique_ptr<TRowSource> RowStepRows(std::unique_ptr<TRowSource> source, std::vector<TStep> steps) {
    return std::make_unique<TStepRows>(std::move(source), std::move(steps));
}

std::unique_ptr<TRowSource> ReadAheadRows(std::unique_ptr<TRowSource> source) {
    return std::make_unique<TReadAheadRows>(std::move(source));
}

std::unique_ptr<TRowSource> BitmapRows(const TBitmap& bitmap) {
    // TBitmapRows copies width * 3 bytes a row, which fits only 24-bit pixels.
    if (bitmap.PixelFormat() != pf24bit) throw EConvertError("Image de 24 bits attendue");
    return std::make_unique<TBitmapRows>(bitmap);
}

}  // namespace lumivance
