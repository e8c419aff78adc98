// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the row readers of the streamed road (TIFF, PNG, 24-bit BMP,
// opened by OpenFileRows as the conversion opens them) against the whole
// read of the same file. Where a row reader takes the file, it must fail
// exactly when the whole read fails, and otherwise give its rows byte for
// byte, read in bands of any height and through the read-ahead stage.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "codecs/FileRows.h"
#include "codecs/RegisterPictureKinds.h"
#include "imaging/Picture.h"
#include "imaging/RowStream.h"
#include "imaging/Steps.h"
#include "runtime/Exception.h"
#include "runtime/ResourceLimit.h"

using namespace lumivance;

namespace {

std::string base, path;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SetPictureLimits({/*maxSide=*/2048, /*maxPixels=*/int64_t{1} << 18, /*maxStreamedPixels=*/int64_t{1} << 18});
    RegisterPictureKinds();
    const char* dir = std::getenv("TMPDIR");
    base = std::string(dir != nullptr ? dir : "/tmp") + "/lumivance-streamed-rows-" + std::to_string(::getpid());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Named as its first byte suggests, so that a weak signature is read by
    // its name, as the conversion would read it.
    const char first = size > 0 ? char(data[0]) : 0;
    path = base + (first == 'B' ? ".bmp" : first == 'I' || first == 'M' ? ".tif" : ".png");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, data, size) != ssize_t(size)) std::abort();
    ::close(fd);
    std::unique_ptr<TRowSource> rows = OpenFileRows(path).rows;
    if (rows == nullptr) return 0;  // left to the whole read
    const int w = rows->Width(), h = rows->Height();
    if (size % 2 == 1) rows = ReadAheadRows(std::move(rows));
    std::vector<uint8_t> streamed(size_t(w) * 3 * size_t(h));
    bool streamFailed = false;
    try {
        const int band = 1 + int(size % 13);
        for (int y = 0; y < h; y += band) rows->Read(streamed.data() + size_t(y) * w * 3, size_t(w) * 3, std::min(band, h - y));
    } catch (const Exception&) {
        streamFailed = true;
    }
    rows.reset();
    bool wholeFailed = false;
    TPicture picture;
    const TBitmap* whole = nullptr;
    try {
        picture.LoadFromFile(path);
        whole = MakeRenderOriginal(picture);
        wholeFailed = whole == nullptr || whole->Empty();
    } catch (const Exception&) {
        wholeFailed = true;
    }
    if (streamFailed != wholeFailed) std::abort();
    ::unlink(path.c_str());
    if (streamFailed) return 0;
    if (whole->Width() != w || whole->Height() != h) std::abort();
    for (int y = 0; y < h; ++y)
        if (std::memcmp(whole->ScanLineRead(y), streamed.data() + size_t(y) * w * 3, size_t(w) * 3) != 0) std::abort();
    return 0;
}
