// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/ResourceLimit.h"

#include <algorithm>

#include <mutex>
#include <sys/mman.h>
#include <string>

#include "runtime/Exception.h"

namespace lumivance {

namespace {

// Decides whether a picture's size is acceptable before memory is spent on it, and allocates pixel
// buffers. The limits are shared by the whole process and copied in and out under limitsLock,
// whereas the observer belongs to one thread and needs no lock. A check first compares the size
// with the limits and throws on refusal; only a size that passed reaches the observer, which may
// throw in turn.
std::mutex limitsLock;
TPictureLimits currentLimits;
thread_local TPictureSizeObserver* sizeObserver = nullptr;

[[noreturn]] void refuse(int64_t width, int64_t height, const TPictureLimits& limits) {
    throw EPictureTooLarge(FormatMessage(kMsgPictureTooLarge,
                                         {std::to_string(width), std::to_string(height),
                                          std::to_string(limits.maxSide), std::to_string(limits.maxPixels)}));
}

}  // namespace

std::vector<uint8_t> AllocatePixelBytes(size_t size, uint8_t fill) {
    std::vector<uint8_t> bytes;
    // Reserving gives the final address without writing the bytes, so the advice below comes
    // before resize first touches them; resize then stays within this capacity and does not move
    // the buffer.
    bytes.reserve(size);
    // The huge pages lying wholly inside the buffer; a refusal changes nothing.
    constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
    const auto start = reinterpret_cast<uintptr_t>(bytes.data());
    // Start rounds up and end rounds down to 2 MiB: a 6 MiB buffer at address 3 MiB advises only 4
    // to 8 MiB. A small buffer may hold no whole huge page, and then end is not above first.
    const uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (start + size) & ~(kHugePage - 1);
    if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    bytes.resize(size, fill);
    return bytes;
}

TPictureLimits PictureLimits() {
    std::lock_guard guard(limitsLock);
    return currentLimits;
}

void SetPictureLimits(const TPictureLimits& limits) {
    std::lock_guard guard(limitsLock);
    currentLimits = limits;
}

namespace {

bool sizeWithin(int64_t width, int64_t height, const TPictureLimits& limits) {
    if (width < 0 || height < 0) return false;
    if (width > limits.maxSide || height > limits.maxSide) return false;
    // Both sides are at most maxSide (well below 2^31), so the product fits in 64 bits.
    return width * height <= limits.maxPixels;
}

}  // namespace

bool PictureSizeAllowed(int64_t width, int64_t height) { return sizeWithin(width, height, PictureLimits()); }

void NotifyPictureSizeObserver(int64_t width, int64_t height) {
    if (sizeObserver != nullptr) {
        // Not reentered: whatever the observer allocates is not observed.
        TPictureSizeObserver* observer = sizeObserver;
        sizeObserver = nullptr;
        try {
            observer->observe_(width, height);
        } catch (...) {
            sizeObserver = observer;
            throw;
        }
        sizeObserver = observer;
    }
}

void CheckPictureSize(int64_t width, int64_t height) {
    if (!PictureSizeAllowed(width, height)) refuse(width, height, PictureLimits());
    NotifyPictureSizeObserver(width, height);
}

void CheckStreamedPictureSize(int64_t width, int64_t height) {
    TPictureLimits limits = PictureLimits();
    // Widens only this local copy, so the refusal message shows the count applied here. With the
    // default limits, 40000 × 40000 passes here but fails CheckPictureSize.
    limits.maxPixels = std::max(limits.maxPixels, limits.maxStreamedPixels);
    if (!sizeWithin(width, height, limits)) refuse(width, height, limits);
    NotifyPictureSizeObserver(width, height);
}

TPictureSizeObserver::TPictureSizeObserver(std::function<void(int64_t, int64_t)> observe)
    : observe_(std::move(observe)), previous_(sizeObserver) {
    // Observers nest: the newest replaces the earlier one until its destructor restores it, so
    // they must be destroyed in reverse order, on the thread that made them.
    sizeObserver = this;
}

TPictureSizeObserver::~TPictureSizeObserver() { sizeObserver = previous_; }

// At 1 byte a pixel, the default 134217728 pixels become a budget of 402653184. The total is fixed
// here; later limit changes affect only the per-picture check in Take.
TPixelBudget::TPixelBudget(int bytesPerPixel)
    : left_(PictureLimits().maxPixels * 3 / std::max(bytesPerPixel, 1)), limit_(left_) {}

void TPixelBudget::Take(int64_t width, int64_t height) {
    CheckPictureSize(width, height);
    int64_t pixels = width * height;
    // Throws before either counter changes, so a refused picture uses up no budget and left_ +
    // taken_ stays equal to limit_.
    if (pixels > left_)
        throw EPictureTooLarge(FormatMessage(kMsgFramesTooLarge, {std::to_string(taken_ + pixels),
                                                                  std::to_string(limit_)}));
    left_ -= pixels;
    taken_ += pixels;
}

}  // namespace lumivance
