// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers shared by the tests: pictures made in code, temporary folders,
// byte comparison with readable failures.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "imaging/Bitmap.h"

namespace lumivance::test {

// A pf24bit bitmap whose pixel (x, y) is fill(x, y).
std::unique_ptr<TBitmap> MakeBitmap(int width, int height, TColor (*fill)(int x, int y));
std::unique_ptr<TBitmap> MakeSolidBitmap(int width, int height, TColor color);
// A deterministic photo-like picture: smooth gradients with some noise.
std::unique_ptr<TBitmap> MakePhotoBitmap(int width, int height, uint32_t seed = 1);
// The bitmap's colours row by row from the top (for readable comparisons).
std::vector<TColor> PixelsOf(const TBitmap& bitmap);
// True when both bitmaps have the same size and the same colour everywhere.
bool SamePixels(const TBitmap& a, const TBitmap& b, std::string* why = nullptr);

// A fresh empty folder under the test temp dir, removed at exit.
std::string MakeTempDir(const std::string& tag);
std::vector<uint8_t> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::string FixturePath(const std::string& name);

// Runs a shell command with its output discarded; true when it succeeded.
bool Shell(const std::string& command);
// Runs a shell command and returns its standard output; ok tells whether it
// succeeded.
std::string ShellOutput(const std::string& command, bool& ok);
// True when the shell finds the program.
bool HaveTool(const char* tool);
// Writes a bitmap as a binary portable pixmap (P6), for other programs to read.
void WritePPM(const TBitmap& bitmap, const std::string& path);

// The byte lists one after another.
inline std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Little-endian field readers for byte-exact checks.
inline uint16_t Le16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b.at(at) | (b.at(at + 1) << 8)); }
inline uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b.at(at)) | (uint32_t(b.at(at + 1)) << 8) | (uint32_t(b.at(at + 2)) << 16) |
           (uint32_t(b.at(at + 3)) << 24);
}
inline uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
    return (uint32_t(b.at(at)) << 24) | (uint32_t(b.at(at + 1)) << 16) | (uint32_t(b.at(at + 2)) << 8) |
           uint32_t(b.at(at + 3));
}

}  // namespace lumivance::test
