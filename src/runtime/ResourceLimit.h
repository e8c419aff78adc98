// SPDX-License-Identifier: GPL-3.0-or-later
// The picture-size limit every reader checks before it allocates what a
// file's header implies. Checked in 64-bit arithmetic, so no product of two
// header fields can overflow on the way.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <new>
#include <utility>
#include <vector>

#include "runtime/Exception.h"

namespace lumivance {

struct TPictureLimits {
    int64_t maxSide = 65535;           // pixels along either side
    int64_t maxPixels = int64_t{1} << 27;  // pixels in all: a 384 MiB 24-bit bitmap
    // Pixels in all of a picture read and written in bands of rows, never
    // whole: what its rows and the file's own buffers need is what counts.
    int64_t maxStreamedPixels = int64_t{1} << 32;
};

inline constexpr const char* kMsgPictureTooLarge =
    "Image trop grande : %d × %d pixels (au plus %d pixels de côté et %d pixels en tout)";
inline constexpr const char* kMsgFramesTooLarge =
    "Images trop grandes : %d pixels pour toutes les images (au plus %d pixels en tout)";
inline constexpr const char* kMsgOutOfMemory = "Mémoire insuffisante pour cette image";

// Runs fn and gives back what it returns; running out of memory inside it
// becomes EOutOfResources with kMsgOutOfMemory, the error every caller shows.
template <class Fn>
decltype(auto) CatchOutOfMemory(Fn&& fn) {
    try {
        return std::forward<Fn>(fn)();
    } catch (const std::bad_alloc&) {
        throw EOutOfResources(kMsgOutOfMemory);
    }
}

// A vector of size bytes, each set to fill. A picture-sized one (several
// megabytes) asks the system for huge pages before its bytes are first
// touched: a whole picture then costs a few hundred page faults instead of
// thousands, and fewer address-translation misses when its rows are read.
std::vector<uint8_t> AllocatePixelBytes(size_t size, uint8_t fill);

TPictureLimits PictureLimits();
void SetPictureLimits(const TPictureLimits& limits);

// Refuses a width × height picture beyond the limit with EPictureTooLarge.
// Negative sizes are refused as well.
void CheckPictureSize(int64_t width, int64_t height);
bool PictureSizeAllowed(int64_t width, int64_t height);
// The same for a picture that is only ever held as bands of rows: the side
// limit, and maxStreamedPixels (or maxPixels when larger) in all. The
// size observer is told as for CheckPictureSize.
void CheckStreamedPictureSize(int64_t width, int64_t height);

// A budget of pixels shared by the several images of one file (GIF frames):
// each Take() counts against the limit's pixel count in all.
// Told, on the thread that checks, of every picture size that passed
// CheckPictureSize, before the picture is allocated: the batch engine holds
// a large picture back there until its memory budget has room. May throw
// (the check then fails with that error).
// Tells this thread's observer of a size that passed a check.
void NotifyPictureSizeObserver(int64_t width, int64_t height);
class TPictureSizeObserver {
public:
    explicit TPictureSizeObserver(std::function<void(int64_t width, int64_t height)> observe);
    ~TPictureSizeObserver();
    TPictureSizeObserver(const TPictureSizeObserver&) = delete;
    TPictureSizeObserver& operator=(const TPictureSizeObserver&) = delete;

private:
    std::function<void(int64_t, int64_t)> observe_;
    TPictureSizeObserver* previous_;
    friend void NotifyPictureSizeObserver(int64_t width, int64_t height);
};

class TPixelBudget {
public:
    // The limit is the memory of maxPixels 24-bit pixels: pictures held at
    // bytesPerPixel bytes a pixel (1 for a GIF's colour indices) get that
    // memory's worth of pixels.
    explicit TPixelBudget(int bytesPerPixel = 3);
    // Checks width × height against the limit, then against what is left;
    // that refusal (kMsgFramesTooLarge) counts the images taken so far and
    // this one: a reader that can count the images still to come says more.
    void Take(int64_t width, int64_t height);
    int64_t Left() const { return left_; }
    int64_t Taken() const { return taken_; }
    int64_t Limit() const { return limit_; }

private:
    int64_t left_;
    int64_t limit_;
    int64_t taken_ = 0;
};

}  // namespace lumivance
