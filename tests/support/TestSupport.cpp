// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/TestSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace lumivance::test {

// Common helpers for the tests: they generate repeatable 24-bit bitmaps, compare pictures, and
// handle temporary directories, files and shell commands. Bitmap rows are written and decoded as
// B, G, R, so code that deals in RGB swaps the bytes. The pixel format is set before the size in
// each generator, and rows are then filled through ScanLine. The only state kept between calls is
// the list of temporary directories, removed when the process exits normally.
std::unique_ptr<TBitmap> MakeBitmap(int width, int height, TColor (*fill)(int x, int y)) {
    auto bmp = std::make_unique<TBitmap>();
    bmp->SetPixelFormat(pf24bit);
    bmp->SetSize(width, height);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bmp->ScanLine(y);
        for (int x = 0; x < width; ++x) {
            TColor c = fill(x, y);
            row[3 * x] = GetBValue(c);
            row[3 * x + 1] = GetGValue(c);
            row[3 * x + 2] = GetRValue(c);
        }
    }
    return bmp;
}

std::unique_ptr<TBitmap> MakeSolidBitmap(int width, int height, TColor color) {
    auto bmp = std::make_unique<TBitmap>();
    bmp->SetPixelFormat(pf24bit);
    bmp->SetSize(width, height);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bmp->ScanLine(y);
        for (int x = 0; x < width; ++x) {
            row[3 * x] = GetBValue(color);
            row[3 * x + 1] = GetGValue(color);
            row[3 * x + 2] = GetRValue(color);
        }
    }
    return bmp;
}

// Gradients with pseudo-random noise: red rises with x, green with y, blue along the diagonal. The
// generator depends only on seed and wraps in 32 bits, so equal arguments give equal pictures.
std::unique_ptr<TBitmap> MakePhotoBitmap(int width, int height, uint32_t seed) {
    auto bmp = std::make_unique<TBitmap>();
    bmp->SetPixelFormat(pf24bit);
    bmp->SetSize(width, height);
    uint32_t state = seed * 2654435761u + 1;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bmp->ScanLine(y);
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            // Four high bits of the state give noise from -8 to 7, added alike to all three
            // channels.
            int noise = static_cast<int>((state >> 24) & 15) - 8;
            // Dividing by width - 1 makes the last column reach 255; the fallback to 1 avoids a
            // division by zero for a single column. Green and blue do the same with their own
            // spans.
            int r = (x * 255) / (width > 1 ? width - 1 : 1) + noise;
            int g = (y * 255) / (height > 1 ? height - 1 : 1) + noise;
            int b = ((x + y) * 127) / (width + height > 2 ? width + height - 2 : 1) + 64 + noise;
            // Noise can push red and green outside 0 to 255, where a bare cast would wrap black to
            // white.
            row[3 * x] = uint8_t(std::clamp(b, 0, 255));
            row[3 * x + 1] = uint8_t(std::clamp(g, 0, 255));
            row[3 * x + 2] = uint8_t(std::clamp(r, 0, 255));
        }
    }
    return bmp;
}

// Row by row from y = 0, so pixel (x, y) is at index y * width + x.
std::vector<TColor> PixelsOf(const TBitmap& bitmap) {
    std::vector<TColor> all;
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) all.push_back(bitmap.GetPixel(x, y));
    return all;
}

// Compares colours, not storage: both rows are decoded to BGR, so bitmaps of different pixel
// formats can be equal. In the message "have" is a and "want" is b. It stops at the first
// difference, and why, which may be null, is written only then.
bool SamePixels(const TBitmap& a, const TBitmap& b, std::string* why) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) {
        if (why) *why = "size: have " + std::to_string(a.Width()) + "x" + std::to_string(a.Height()) + ", want " +
                        std::to_string(b.Width()) + "x" + std::to_string(b.Height());
        return false;
    }
    std::vector<uint8_t> ra(static_cast<size_t>(a.Width()) * 3), rb(ra.size());
    for (int y = 0; y < a.Height(); ++y) {
        a.DecodeRowBGR(y, ra.data());
        b.DecodeRowBGR(y, rb.data());
        for (int x = 0; x < a.Width(); ++x) {
            if (std::memcmp(&ra[3 * x], &rb[3 * x], 3) != 0) {
                if (why) {
                    char buf[128];
                    std::snprintf(buf, sizeof buf, "pixel (%d, %d): have %02x%02x%02x, want %02x%02x%02x (RGB)", x, y,
                                  ra[3 * x + 2], ra[3 * x + 1], ra[3 * x], rb[3 * x + 2], rb[3 * x + 1], rb[3 * x]);
                    *why = buf;
                }
                return false;
            }
        }
    }
    return true;
}

std::string MakeTempDir(const std::string& tag) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/lumivance-" + tag + "-XXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    char* dir = ::mkdtemp(buf.data());
    if (dir == nullptr) std::abort();
    // Must be declared before cleanup: statics are destroyed in reverse order, and the Cleanup
    // destructor still reads this list.
    static std::vector<std::string> made;
    static struct Cleanup {
        ~Cleanup() {
            // The error_code overload reports a failed removal without throwing, as an exception
            // leaving a destructor would end the process.
            std::error_code ec;
            for (const auto& d : made) std::filesystem::remove_all(d, ec);
        }
    } cleanup;
    made.emplace_back(dir);
    return dir;
}

// A file that cannot be opened gives an empty vector, the same result as an empty file.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// True only for exit status 0; the redirection keeps the command's output out of the test log.
bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Captures standard output only. Text read before a failure is still returned, so callers must
// look at ok, which is true only when the command exits with 0.
std::string ShellOutput(const std::string& command, bool& ok) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    ok = false;
    if (p == nullptr) return out;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ok = ::pclose(p) == 0;
    return out;
}

bool HaveTool(const char* tool) { return Shell(std::string("command -v ") + tool); }

// Binary PPM wants R, G, B without row padding, so each decoded pixel is reversed and the rows are
// joined directly.
void WritePPM(const TBitmap& b, const std::string& path) {
    std::string head = "P6\n" + std::to_string(b.Width()) + " " + std::to_string(b.Height()) + "\n255\n";
    std::vector<uint8_t> bytes(head.begin(), head.end());
    std::vector<uint8_t> bgr(size_t(b.Width()) * 3);
    for (int y = 0; y < b.Height(); ++y) {
        b.DecodeRowBGR(y, bgr.data());
        for (int x = 0; x < b.Width(); ++x) bytes.insert(bytes.end(), {bgr[3 * x + 2], bgr[3 * x + 1], bgr[3 * x]});
    }
    WriteFile(path, bytes);
}

std::string FixturePath(const std::string& name) {
#ifdef LUMIVANCE_FIXTURES
    return std::string(LUMIVANCE_FIXTURES) + "/" + name;
#else
    // Without the macro the path is relative, so the tests must start in the directory that
    // contains tests.
    return "tests/fixtures/" + name;
#endif
}

}  // namespace lumivance::test
