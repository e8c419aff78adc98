// SPDX-License-Identifier: GPL-3.0-or-later
// The GIF writer's side of bench/gif_encode.sh, as one small program:
//
//   gif_encode_tool encode [--dither none|fs] [--colors N] [--interlace] OUT.gif IN...
//       IN is one picture (any kind the program reads; an animated GIF keeps
//       its frames) or several pictures taken as the frames of an animation
//       (40 ms each, looping forever). Prints the load and encode times.
//   gif_encode_tool psnr REFERENCE CANDIDATE.gif
//   gif_encode_tool psnr-frames CANDIDATE.gif REFERENCE...
//       PSNR over every frame's pixels of the candidate against the reference
//       (one picture or animation, or one file per frame), and frame counts.
//   gif_encode_tool make-frames DIR COUNT WIDTH HEIGHT
//       COUNT PNG frames of a panning, photo-like scene with a moving disc.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/AnimationFrames.h"
#include "codecs/Export.h"
#include "codecs/RegisterPictureKinds.h"
#include "codecs/gif/GifWriter.h"
#include "imaging/Bitmap.h"
#include "runtime/Exception.h"
#include "runtime/SafeFile.h"
#include "runtime/Stream.h"

using namespace lumivance;

namespace {

// Encodes GIFs, measures how close a result is to its reference, and makes test frames, one
// command per process. main picks the command, and the value the command returns becomes the exit
// status: 0 for success, 1 for wrong usage, 2 for an exception or for animations whose shapes
// differ. Loading goes through LoadAnimation, so a still picture and an animation take the same
// path as a list of frames.
double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// A single file keeps its own frames, delays and loop count. With several, only the first frame of
// each is taken, in argument order, and a file without frames makes at() throw, which main
// reports.
TAnimation loadFrames(const std::vector<std::string>& files) {
    if (files.size() == 1) return LoadAnimation(files[0]);
    TAnimation animation;
    for (const std::string& f : files) {
        TAnimation one = LoadAnimation(f);
        animation.width = one.width;
        animation.height = one.height;
        animation.frames.push_back({one.frames.at(0).picture, 40});
    }
    animation.loopCount = 0;
    return animation;
}

int encode(int argc, char** argv) {
    TGifWriteOptions options;
    // argv[1] is the command, so options start at 2 and end at the first argument without "--".
    // For "encode --colors 64 out.gif a.png b.png" the loop stops at i = 4, out is argv[4] and the
    // inputs are argv[5] and argv[6].
    int i = 2;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        const std::string o = argv[i];
        if (o == "--dither" && i + 1 < argc) {
            // Any value other than "none" selects Floyd-Steinberg. An option that lacks its value
            // ends in the unknown option branch.
            options.dither = std::string(argv[++i]) == "none" ? TGifDither::None : TGifDither::FloydSteinberg;
        } else if (o == "--colors" && i + 1 < argc) {
            options.colors = std::atoi(argv[++i]);
        } else if (o == "--interlace") {
            options.interlace = true;
        } else {
            std::fprintf(stderr, "unknown option %s\n", o.c_str());
            return 1;
        }
    }
    if (argc - i < 2) return 1;
    const std::string out = argv[i++];
    const std::vector<std::string> inputs(argv + i, argv + argc);
    const auto t0 = std::chrono::steady_clock::now();
    const TAnimation animation = loadFrames(inputs);
    const auto t1 = std::chrono::steady_clock::now();
    const std::vector<uint8_t> file = animation.frames.size() == 1
                                          ? EncodeGIF(*animation.frames[0].picture, options)
                                          : EncodeAnimatedGIF(animation, options);
    const auto t2 = std::chrono::steady_clock::now();
    // Saving comes after t2, so the encode time holds no file writing.
    SaveFileSafely(out, [&](TStream& s) { s.WriteBuffer(file); });
    std::printf("load %.3f s, encode %.3f s, %zu bytes, %zu frames\n", seconds(t0, t1), seconds(t1, t2), file.size(),
                animation.frames.size());
    return 0;
}

// Rows are packed without padding: at width 100, row 2 starts at byte 600. The bytes come in blue,
// green, red order, which does not matter to psnr as both sides use it.
std::vector<uint8_t> rgbOf(const TBitmap& b) {
    std::vector<uint8_t> rgb(size_t(b.Width()) * size_t(b.Height()) * 3);
    for (int y = 0; y < b.Height(); ++y) b.DecodeRowBGR(y, rgb.data() + size_t(y) * size_t(b.Width()) * 3);
    return rgb;
}

int psnr(const TAnimation& reference, const TAnimation& candidate) {
    // The loops below index both animations by the reference's counts, so a mismatch has to end
    // here.
    if (reference.frames.size() != candidate.frames.size() || reference.width != candidate.width ||
        reference.height != candidate.height) {
        std::printf("frames %zu against %zu, size %dx%d against %dx%d\n", candidate.frames.size(),
                    reference.frames.size(), candidate.width, candidate.height, reference.width, reference.height);
        return 2;
    }
    // Squared errors are summed over all frames before the logarithm, giving one figure for the
    // whole animation and not a mean of per-frame values. A mean squared error of 6.5025 gives 10
    // * log10(65025 / 6.5025) = 40 dB.
    double sum = 0, n = 0;
    for (size_t f = 0; f < reference.frames.size(); ++f) {
        const std::vector<uint8_t> a = rgbOf(*reference.frames[f].picture), b = rgbOf(*candidate.frames[f].picture);
        for (size_t i = 0; i < a.size(); ++i) sum += double(int(a[i]) - int(b[i])) * double(int(a[i]) - int(b[i]));
        n += double(a.size());
    }
    const double mse = sum / n;
    // Identical pixels would mean a division by zero, so 99 is printed for them.
    std::printf("psnr %.3f dB over %zu frames\n", mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0,
                reference.frames.size());
    return 0;
}

int makeFrames(const std::string& dir, int count, int width, int height) {
    for (int f = 0; f < count; ++f) {
        TBitmap b;
        b.SetImage(pf24bit, width, height, {});
        // The disc's centre goes from 0.2 of the width towards 0.8 without reaching it: with 10
        // frames at width 1000, from 200 to 740. The product 0.6 * f is taken first, so f / count
        // is never an integer division.
        const double pan = f * 0.01, cx = width * (0.2 + 0.6 * f / count), cy = height * 0.5;
        for (int y = 0; y < height; ++y) {
            uint8_t* row = b.ScanLine(y);
            for (int x = 0; x < width; ++x) {
                // The sky and hills keep still in the upper half; the lower half pans.
                const double u = double(x) / width + (y > height / 2 ? pan : 0), v = double(y) / height;
                double r = 120 + 90 * std::sin(5 * u + 3 * v) + 30 * std::sin(23 * u * v + 1);
                double g = 110 + 80 * std::cos(4 * v - 2 * u) + 30 * std::sin(13 * u);
                double bl = 140 + 70 * std::sin(7 * u * u + 4 * v) - 40 * v;
                const double d = std::hypot(x - cx, y - cy);
                if (d < height * 0.12) {
                    // k blends the disc over the scene and falls from 1 to 0 across its outermost
                    // pixel, which softens the edge. At height 500 the radius is 60, so d = 59.5
                    // gives k = 0.5. The green part grows with f, so the disc's colour changes
                    // between frames too.
                    const double k = std::clamp(height * 0.12 - d, 0.0, 1.0);
                    r = r * (1 - k) + 240 * k;
                    g = g * (1 - k) + (60 + f) * k;
                    bl = bl * (1 - k) + 30 * k;
                }
                // Converting a double outside the byte range is undefined, and the disc's green
                // passes 255 once f is above 195, so the clamp has to come before the cast. Blue
                // is stored first.
                row[3 * x] = uint8_t(std::clamp(bl, 0.0, 255.0));
                row[3 * x + 1] = uint8_t(std::clamp(g, 0.0, 255.0));
                row[3 * x + 2] = uint8_t(std::clamp(r, 0.0, 255.0));
            }
        }
        char name[64];
        // Numbers start at 001 and are zero-padded, so sorting by name keeps the frame order up to
        // 999.
        std::snprintf(name, sizeof name, "/frame-%03d.png", f + 1);
        ExportPicture(TExportKind::PNG, b, dir + name);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Comes before any command, as they all load or export pictures.
    RegisterPictureKinds();
    try {
        const std::string command = argc > 1 ? argv[1] : "";
        if (command == "encode") return encode(argc, argv);
        if (command == "psnr" && argc == 4) return psnr(LoadAnimation(argv[2]), LoadAnimation(argv[3]));
        if (command == "psnr-frames" && argc >= 4)
            return psnr(loadFrames(std::vector<std::string>(argv + 3, argv + argc)), LoadAnimation(argv[2]));
        if (command == "make-frames" && argc == 6)
            return makeFrames(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gif_encode_tool: %s\n", e.what());
        return 2;
    }
    // Reached for an unknown command or a wrong argument count.
    std::fprintf(stderr, "usage: see bench/gif_encode_tool.cpp\n");
    return 1;
}
