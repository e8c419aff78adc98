// SPDX-License-Identifier: GPL-3.0-or-later
// HEIF, JPEG XL, APNG and AVIF sequences against other programs: files
// written by heif-enc, cjxl, avifenc and Pillow read by us as heif-convert,
// djxl and Pillow read them (or as the frames they were made of); our HEIF,
// JPEG XL and APNG files read by those programs as we read them; JPEG XL
// recompression undone by djxl to the original bytes; our metadata read by
// exiftool.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/AnimationFrames.h"
#include "codecs/Export.h"
#include "codecs/RegisterPictureKinds.h"
#include "codecs/avif/AVIFImage.h"
#include "codecs/heif/HEIFImage.h"
#include "codecs/jxl/JXLImage.h"
#include "codecs/png/ApngReader.h"
#include "convert/ConvertJob.h"
#include "imaging/Bitmap.h"
#include "imaging/ImageColorizer.h"
#include "imaging/Picture.h"
#include "support/PhotoMetadata.h"
#include "support/TestSupport.h"

using namespace lumivance;
using namespace lumivance::test;

namespace {

// Runs our photo readers and writers against command-line tools and Pillow, in both directions. A
// picture usually comes from sourcePng or MakePhotoBitmap, Shell runs the other program, ours
// loads a file down to a 24-bit bitmap, and worst gives the largest channel difference. A limit of
// 0 goes with lossless coding, a limit of 1 with two decoders reading the same file. Animations
// are loaded by LoadAnimation after RegisterPictureKinds and compared frame by frame, delays
// included. Files pass between the programs through a temporary directory made by each test.
const std::string kScripts = LUMIVANCE_TEST_SCRIPTS;
const std::string kConvert = "/usr/bin/convert";  // ImageMagick's own

// Returns what the command prints on standard output. The exit status is dropped and a command
// that cannot be started gives an empty string, so callers have to check the text itself.
std::string ShellOutput(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}


// Any file through the registry and the colorizer, as the window shows it.
std::unique_ptr<TBitmap> ours(const std::string& file) {
    RegisterPictureKinds();
    TImageColorizer colorizer;
    colorizer.PictureOriginal().LoadFromFile(file);
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->Assign(colorizer.Picture().Graphic());
    // Everything is brought to 24 bits before a comparison, so for sources with alpha the tests
    // compare colours and not the alpha values.
    bitmap->SetPixelFormat(pf24bit);
    return bitmap;
}

// Takes the largest absolute difference over red, green and blue of all pixels: (10, 20, 30)
// against (12, 20, 25) gives 5. Different sizes give 999, more than a byte difference can reach,
// so the caller's limit fails too and no pixel outside the smaller picture is read.
int worst(const TBitmap& a, const TBitmap& b) {
    EXPECT_EQ(a.Width(), b.Width());
    EXPECT_EQ(a.Height(), b.Height());
    if (a.Width() != b.Width() || a.Height() != b.Height()) return 999;
    int w = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) {
            const TColor p = a.GetPixel(x, y), q = b.GetPixel(x, y);
            w = std::max({w, std::abs(int(GetRValue(p)) - GetRValue(q)), std::abs(int(GetGValue(p)) - GetGValue(q)),
                          std::abs(int(GetBValue(p)) - GetBValue(q))});
        }
    return w;
}

// Reads whitespace-separated integers up to the end or the first thing that is not a number; a
// file that cannot be opened gives an empty list.
std::vector<int> numbers(const std::string& file) {
    std::ifstream in(file);
    std::vector<int> v;
    int n;
    while (in >> n) v.push_back(n);
    return v;
}

// The photo-like test picture as a PNG, with an alpha ramp when asked.
std::string sourcePng(const std::string& dir, const std::string& name, bool alpha, int w = 61, int h = 37) {
    const std::string ppm = dir + "/" + name + ".ppm", png = dir + "/" + name + ".png";
    WritePPM(*MakePhotoBitmap(w, h, 9), ppm);
    // The gradient is white at the top and black at the bottom, and its brightness becomes the
    // alpha, so the picture fades from opaque to clear going down. The parentheses are escaped for
    // the shell.
    const std::string mask = alpha ? " \\( -size " + std::to_string(w) + "x" + std::to_string(h) +
                                         " gradient:white-black \\) -alpha off -compose copyopacity -composite"
                                   : "";
    // A function that returns a value cannot use ASSERT, so a failed conversion is recorded here
    // and the path is still returned.
    EXPECT_TRUE(Shell(kConvert + " " + ppm + mask + " -depth 8 " + png));
    return png;
}

}  // namespace

TEST(PhotosInterop, HEICOfHeifEncReadsWithinOneOfHeifConvert) {
    if (!HaveTool("heif-enc") || !HaveTool("heif-convert")) GTEST_SKIP() << "libheif-examples absent";
    const std::string dir = MakeTempDir("heic-in");
    struct Case {
        const char* name;
        bool alpha;
        const char* options;
    };
    for (Case c : {Case{"rgb8", false, "-q 70"}, Case{"alpha8", true, "-q 70"}, Case{"rgb10", false, "-q 70 -b 10"},
                   Case{"rgb444", false, "-q 90 -p chroma=444"}}) {
        SCOPED_TRACE(c.name);
        // The default size of 61 by 37 is odd both ways, so a coder that halves the chroma has to
        // round up: 61 columns need 31 samples.
        const std::string png = sourcePng(dir, c.name, c.alpha);
        const std::string heic = dir + "/" + c.name + ".heic", back = dir + "/" + c.name + "-ref.png";
        ASSERT_TRUE(Shell("heif-enc " + std::string(c.options) + " -o " + heic + " " + png));
        ASSERT_TRUE(Shell("heif-convert " + heic + " " + back));
        // Both bitmaps come from the same HEIC file, so the loss from encoding is in both and the
        // one level is left for differences between the decoders.
        EXPECT_LE(worst(*ours(heic), *ours(back)), 1);
    }
}

TEST(PhotosInterop, ACollectionShowsItsPrimaryImage) {
    if (!HaveTool("heif-enc") || !HaveTool("heif-info")) GTEST_SKIP() << "libheif-examples absent";
    const std::string dir = MakeTempDir("heic-collection");
    ASSERT_TRUE(Shell(kConvert + " -size 30x20 xc:red PNG24:" + dir + "/red.png"));
    ASSERT_TRUE(Shell(kConvert + " -size 40x24 xc:blue PNG24:" + dir + "/blue.png"));
    ASSERT_TRUE(Shell("heif-enc -q 90 -o " + dir + "/two.heic " + dir + "/red.png " + dir + "/blue.png"));
    // The first image is the primary one as written; the primary item box
    // is pointed at the second (the blue one) so the choice shows.
    std::vector<uint8_t> file = ReadFile(dir + "/two.heic");
    const std::string bytes(file.begin(), file.end());
    // After the four letters of the box type come one version byte and three flag bytes, then the
    // item number, big-endian. In a version 0 box that number has two bytes, which puts it at
    // offsets 8 and 9 from the letters.
    const size_t pitm = bytes.find("pitm");
    ASSERT_NE(pitm, std::string::npos);
    ASSERT_EQ(file.at(pitm + 8), 0);
    ASSERT_EQ(file.at(pitm + 9), 2);
    // Changing the number in place keeps the file length, so no box size or offset elsewhere has
    // to follow.
    file[pitm + 9] = 4;
    WriteFile(dir + "/second.heic", file);
    // Confirms through another program that item 4 is the blue image and now the primary one,
    // before our reader is judged on it.
    ASSERT_NE(ShellOutput("heif-info " + dir + "/second.heic").find("image: 40x24 (id=4), primary"), std::string::npos);
    for (const char* name : {"two", "second"}) {
        SCOPED_TRACE(name);
        const bool second = std::string(name) == "second";
        const auto picture = ours(dir + "/" + name + ".heic");
        EXPECT_EQ(picture->Width(), second ? 40 : 30);
        EXPECT_EQ(picture->Height(), second ? 24 : 20);
        const TColor c = picture->GetPixel(5, 5);
        // The colours were coded with loss, so the main channel may fall a little short of 255 and
        // the opposite one may rise a little above 0.
        EXPECT_GT(second ? GetBValue(c) : GetRValue(c), 240);
        EXPECT_LT(second ? GetRValue(c) : GetBValue(c), 15);
    }
}

TEST(PhotosInterop, AGridIsComposedAndAProfileKept) {
    if (!HaveTool("avifenc") || !HaveTool("heif-enc")) GTEST_SKIP() << "libavif-bin or libheif-examples absent";
    const std::string dir = MakeTempDir("heif-grid");
    // A lossless 2 × 2 grid (the library composes every HEIF grid the same
    // way, whatever codes its cells; avifenc writes grids, heif-enc does not).
    const std::string png = sourcePng(dir, "grid", false, 160, 128);
    // 160 by 128 pixels in a 2 by 2 grid make cells of 80 by 64.
    ASSERT_TRUE(Shell("avifenc -l -s 10 --grid 2x2 " + png + " " + dir + "/grid.avif"));
    TBitmap grid;
    // Calling DecodeHEIF directly makes sure the HEIF reader handles this file, whatever reader is
    // registered for its extension.
    DecodeHEIF(ReadFile(dir + "/grid.avif"), grid);
    EXPECT_EQ(worst(grid, *ours(png)), 0);
    // heif-enc carries a PNG's ICC profile into the file's colour box.
    if (!std::filesystem::exists(kAdobeCompatibleProfile)) GTEST_SKIP() << kAdobeCompatibleProfile << " absent";
    ASSERT_TRUE(Shell(kConvert + " " + png + " -profile " + kAdobeCompatibleProfile + " " + dir + "/adobe.png"));
    ASSERT_TRUE(Shell("heif-enc -q 80 -o " + dir + "/adobe.heic " + dir + "/adobe.png"));
    TBitmap tagged;
    DecodeHEIF(ReadFile(dir + "/adobe.heic"), tagged);
    // The profile must come back byte for byte, not merely describe the same colours.
    EXPECT_EQ(tagged.Metadata().icc, ReadFile(kAdobeCompatibleProfile));
}

TEST(PhotosInterop, OurHEICReadsInHeifConvertAsInOurReaderAndKeepsItsExif) {
    if (!HaveTool("heif-convert") || !HEIFEncoderAvailable()) GTEST_SKIP() << "libheif-examples or encoder absent";
    const std::string dir = MakeTempDir("heic-out");
    TExportOptions options;
    options.metadata = MakeTestMetadata(false);
    ExportPicture(TExportKind::HEIF, *MakePhotoBitmap(50, 30, 4), dir + "/a.heic", options);
    ASSERT_TRUE(Shell("heif-convert " + dir + "/a.heic " + dir + "/a.png"));
    // The export is lossy, so the two readings are compared with each other and not with the
    // source picture.
    EXPECT_LE(worst(*ours(dir + "/a.heic"), *ours(dir + "/a.png")), 1);
    if (HaveTool("exiftool")) {
        // With -s3 exiftool prints the bare value and a newline, without the tag name. A missing
        // exiftool leaves this check out and the test still passes.
        EXPECT_EQ(ShellOutput("exiftool -s3 -Make " + dir + "/a.heic"), std::string(kTestCameraMaker) + "\n");
    }
}

TEST(PhotosInterop, AnNclxColourBoxIsReportedAsCoded) {
    if (!HaveTool("avifenc")) GTEST_SKIP() << "libavif-bin absent";
    // avifenc writes an nclx box; libheif reads AVIF files as HEIF too.
    const std::string dir = MakeTempDir("nclx");
    const std::string png = sourcePng(dir, "a", false, 16, 16);
    // The three codes are primaries, transfer and matrix in that order, the same order as the
    // checks below.
    ASSERT_TRUE(Shell("avifenc -s 10 --cicp 9/16/9 -r limited " + png + " " + dir + "/a.avif"));
    TBitmap bitmap;
    THeifNclx nclx;
    DecodeHEIF(ReadFile(dir + "/a.avif"), bitmap, &nclx);
    EXPECT_TRUE(nclx.present);
    EXPECT_EQ(nclx.colourPrimaries, 9);
    EXPECT_EQ(nclx.transferCharacteristics, 16);
    EXPECT_EQ(nclx.matrixCoefficients, 9);
    EXPECT_FALSE(nclx.fullRange);
    // The box carries code numbers and no profile, so the reader must not hand out an ICC profile
    // for it.
    EXPECT_TRUE(bitmap.Metadata().icc.empty());
}

TEST(PhotosInterop, JXLOfCjxlReadsWithinOneOfDjxl) {
    if (!HaveTool("cjxl") || !HaveTool("djxl")) GTEST_SKIP() << "libjxl-tools absent";
    const std::string dir = MakeTempDir("jxl-in");
    struct Case {
        const char* name;
        bool alpha;
        const char* options;
    };
    for (Case c : {Case{"lossy", false, "-q 75"}, Case{"lossy-alpha", true, "-q 85"}, Case{"lossless", true, "-d 0"},
                   Case{"fast", false, "-q 50 -e 1"}}) {
        SCOPED_TRACE(c.name);
        const std::string png = sourcePng(dir, c.name, c.alpha);
        const std::string jxl = dir + "/" + c.name + ".jxl", back = dir + "/" + c.name + "-ref.png";
        ASSERT_TRUE(Shell("cjxl " + std::string(c.options) + " " + png + " " + jxl));
        // Asking for 8 bits gives the reference the same depth as our 24-bit bitmap.
        ASSERT_TRUE(Shell("djxl " + jxl + " " + back + " --bits_per_sample=8"));
        EXPECT_LE(worst(*ours(jxl), *ours(back)), 1);
    }
}

TEST(PhotosInterop, OurLosslessJXLDecodesInDjxlToOurPixelsAndKeepsItsExif) {
    if (!HaveTool("djxl")) GTEST_SKIP() << "libjxl-tools absent";
    const std::string dir = MakeTempDir("jxl-out");
    auto photo = MakePhotoBitmap(47, 31, 6);
    TExportOptions options;
    options.jxlLossless = true;
    options.metadata = MakeTestMetadata(false);
    ExportPicture(TExportKind::JXL, *photo, dir + "/a.jxl", options);
    ASSERT_TRUE(Shell("djxl " + dir + "/a.jxl " + dir + "/a.png"));
    // The first comparison tests our writer through djxl, the second our own reader; both are held
    // against the source, which lossless coding makes possible.
    EXPECT_EQ(worst(*ours(dir + "/a.png"), *photo), 0);
    EXPECT_EQ(worst(*ours(dir + "/a.jxl"), *photo), 0);
    if (HaveTool("exiftool")) {
        EXPECT_EQ(ShellOutput("exiftool -s3 -Make " + dir + "/a.jxl"), std::string(kTestCameraMaker) + "\n");
        EXPECT_EQ(ShellOutput("exiftool -s3 -XMP-dc:Title " + dir + "/a.jxl"), "Essai\n");
    }
}

TEST(PhotosInterop, ARecompressedJPEGComesBackFromDjxlByteForByte) {
    if (!HaveTool("djxl")) GTEST_SKIP() << "libjxl-tools absent";
    // This test does not load through ours, which would otherwise register the kinds, and the
    // conversion jobs below start from JPEG files.
    RegisterPictureKinds();
    const std::string dir = MakeTempDir("jxl-jpeg");
    // Our own JPEG, and one of ImageMagick's (progressive, 4:2:0, with a
    // comment and an EXIF block written by exiftool when present).
    ExportPicture(TExportKind::JPEG, *MakePhotoBitmap(120, 80, 2), dir + "/ours.jpg");
    const std::string png = sourcePng(dir, "src", false, 97, 53);
    ASSERT_TRUE(Shell(kConvert + " " + png + " -interlace Plane -sampling-factor 2x2 -quality 85 -set comment essai " +
                      dir + "/magick.jpg"));
    if (HaveTool("exiftool")) {
        // The tag is added before the file is read as the original, so the EXIF block is part of
        // the bytes that must come back.
        ASSERT_TRUE(Shell("exiftool -q -overwrite_original -Make=Lumicam " + dir + "/magick.jpg"));
    }
    for (const char* name : {"ours", "magick"}) {
        SCOPED_TRACE(name);
        const std::string jpg = dir + "/" + name + ".jpg", jxl = dir + "/" + name + ".jxl",
                          back = dir + "/" + name + "-back.jpg";
        const std::vector<uint8_t> original = ReadFile(jpg);
        WriteFile(jxl, RecompressJPEGToJXL(original));
        ASSERT_TRUE(Shell("djxl " + jxl + " " + back));
        EXPECT_EQ(ReadFile(back), original);
        // A plain copy of the JPEG inside a container would also come back unchanged; the smaller
        // size shows that it was really recompressed.
        EXPECT_LT(ReadFile(jxl).size(), original.size());

        // The conversion road recompresses a JPEG that no step changes; a
        // pixel step, or metadata to strip, encodes its pixels instead (djxl
        // then has no JPEG to rebuild).
        struct Case {
            const char* suffix;
            bool brighter;
            TMetadataChoice metadata;
            bool rebuilt;
        } cases[] = {{"road", false, TMetadataChoice::Keep, true},
                     {"brighter", true, TMetadataChoice::Keep, false},
                     {"stripped", false, TMetadataChoice::Strip, false}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.suffix);
            TConvertJob job;
            job.input = jpg;
            job.output = dir + "/" + name + "-" + c.suffix + ".jxl";
            job.recipe.format = TExportKind::JXL;
            job.recipe.metadata = c.metadata;
            if (c.brighter) job.recipe.AddEffects({{TEffectKind::Brightness, 20}});
            const TConvertOutcome outcome = RunConvertJob(job);
            ASSERT_TRUE(outcome.Ok()) << outcome.message;
            const std::string rebuilt = dir + "/" + name + "-" + c.suffix + "-back.jpg";
            // Removes a leftover result, so that the existence check below can succeed only
            // through this run of djxl.
            std::remove(rebuilt.c_str());
            const bool made = Shell("djxl " + job.output + " " + rebuilt + " >/dev/null 2>&1") &&
                              std::filesystem::exists(rebuilt);
            // djxl may fail, write nothing, or write a JPEG made from pixels; each of these counts
            // as not rebuilt. The file is read only when it was made. For the brightened job the
            // left side must be false, which equals its rebuilt value.
            EXPECT_EQ(made && ReadFile(rebuilt) == original, c.rebuilt);
        }
    }
}

TEST(PhotosInterop, AnimatedJXLShowsItsFramesAsDjxlDoes) {
    if (!HaveTool("cjxl") || !HaveTool("djxl")) GTEST_SKIP() << "libjxl-tools absent";
    const std::string dir = MakeTempDir("jxl-anim");
    // LoadAnimation runs here before the first call of ours, so the kinds are registered
    // explicitly.
    RegisterPictureKinds();
    // Whole frames of our APNG writer, made lossless JPEG XL by cjxl: the
    // frames and delays come back exactly.
    TAnimation written;
    written.width = 21;
    written.height = 14;
    for (uint32_t seed = 1; seed <= 3; ++seed)
        written.frames.push_back({std::shared_ptr<TBitmap>(MakePhotoBitmap(21, 14, seed)), int(seed) * 30});
    ExportAnimation(TExportKind::PNG, written, dir + "/ours.png", {});
    ASSERT_TRUE(Shell("cjxl -d 0 " + dir + "/ours.png " + dir + "/ours.jxl"));
    const TAnimation a = LoadAnimation(dir + "/ours.jxl");
    ASSERT_EQ(a.frames.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(worst(*a.frames[k].picture, *written.frames[k].picture), 0) << k;
        EXPECT_EQ(a.frames[k].delayMs, written.frames[k].delayMs) << k;
    }
    // Frames of partial rectangles, composed by the library: as djxl
    // composes them (its frames written as an APNG).
    ASSERT_TRUE(Shell(kScripts + "/apng_frames.py make " + dir));
    ASSERT_TRUE(Shell("cjxl -d 0 " + dir + "/opaque.png " + dir + "/opaque.jxl"));
    // djxl chooses its output format by the extension, and the result is renamed so that
    // LoadAnimation gets it as a .png, like the other APNG files here.
    ASSERT_TRUE(Shell("djxl " + dir + "/opaque.jxl " + dir + "/djxl.apng && mv " + dir + "/djxl.apng " + dir +
                      "/djxl.png"));
    const TAnimation partial = LoadAnimation(dir + "/opaque.jxl"), reference = LoadAnimation(dir + "/djxl.png");
    // The loop indexes both lists by the first one's size, so the counts must agree before it
    // starts.
    ASSERT_EQ(partial.frames.size(), reference.frames.size());
    for (size_t k = 0; k < partial.frames.size(); ++k) {
        EXPECT_LE(worst(*partial.frames[k].picture, *reference.frames[k].picture), 1) << k;
        EXPECT_EQ(partial.frames[k].delayMs, reference.frames[k].delayMs) << k;
    }
}

TEST(PhotosInterop, APNGOfPillowShowsTheFramesItWasMadeOf) {
    const std::string dir = MakeTempDir("apng-in");
    // A missing Pillow fails this test instead of skipping it.
    ASSERT_TRUE(Shell(kScripts + "/apng_frames.py make " + dir)) << "Pillow (python3-pil) absent?";
    RegisterPictureKinds();
    for (const char* name : {"opaque", "background", "over", "default"}) {
        SCOPED_TRACE(name);
        const std::string base = dir + "/" + name;
        // The numbers are the frame count, the loop count, then one delay in milliseconds per
        // frame, so frame k has its delay at index 2 + k.
        const std::vector<int> facts = numbers(base + ".txt");
        const TAnimation a = LoadAnimation(base + ".png");
        ASSERT_EQ(a.frames.size(), size_t(facts[0]));
        EXPECT_EQ(a.loopCount, facts[1]);
        for (size_t k = 0; k < a.frames.size(); ++k) {
            SCOPED_TRACE(k);
            // The script stores each frame as a finished picture next to the animation, so this
            // checks our handling of partial frames as well as the decoding.
            EXPECT_EQ(worst(*a.frames[k].picture, *ours(base + "-" + std::to_string(k) + ".ppm")), 0);
            EXPECT_EQ(a.frames[k].delayMs, facts[2 + k]);
        }
    }
}

TEST(PhotosInterop, OurAPNGReadsInPillowFrameForFrame) {
    const std::string dir = MakeTempDir("apng-out");
    TAnimation animation;
    animation.width = 19;
    animation.height = 13;
    animation.loopCount = 3;
    for (uint32_t seed = 1; seed <= 3; ++seed)
        animation.frames.push_back({std::shared_ptr<TBitmap>(MakePhotoBitmap(19, 13, seed)), int(seed) * 40});
    ExportAnimation(TExportKind::PNG, animation, dir + "/a.png", {});
    ASSERT_TRUE(Shell(kScripts + "/apng_frames.py dump " + dir + "/a.png " + dir));
    const std::vector<int> facts = numbers(dir + "/frames.txt");
    // Frame count, loop count and three delays make five numbers, here 3, 3, 40, 80 and 120. The
    // size is checked before they are indexed.
    ASSERT_EQ(facts.size(), 5u);
    EXPECT_EQ(facts[0], 3);
    EXPECT_EQ(facts[1], 3);
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(worst(*ours(dir + "/frame-" + std::to_string(k) + ".ppm"), *animation.frames[k].picture), 0) << k;
        EXPECT_EQ(facts[2 + k], animation.frames[k].delayMs);
    }
}

TEST(PhotosInterop, AnAVIFSequenceOfAvifencShowsItsFramesAndDurations) {
    if (!HaveTool("avifenc")) GTEST_SKIP() << "libavif-bin absent";
    const std::string dir = MakeTempDir("avif-seq");
    std::string inputs;
    std::vector<std::unique_ptr<TBitmap>> frames;
    for (int k = 0; k < 3; ++k) {
        // Each frame has its own seed, so frames in the wrong order would show as different
        // pixels. The bitmaps are kept for the comparison at the end.
        frames.push_back(MakePhotoBitmap(24, 16, uint32_t(10 + k)));
        const std::string ppm = dir + "/f" + std::to_string(k) + ".ppm";
        WritePPM(*frames.back(), ppm);
        ASSERT_TRUE(Shell(kConvert + " " + ppm + " " + dir + "/f" + std::to_string(k) + ".png"));
        // A duration applies to the input that follows it and is counted in ticks of the 20 per
        // second set below: 1, 2 and 3 ticks are 50, 100 and 150 ms.
        inputs += " --duration " + std::to_string(k + 1) + " " + dir + "/f" + std::to_string(k) + ".png";
    }
    ASSERT_TRUE(Shell("avifenc -l -s 10 --fps 20" + inputs + " " + dir + "/seq.avif"));
    RegisterPictureKinds();
    TPicture picture;
    picture.LoadFromFile(dir + "/seq.avif");
    // Being recognised as animated from the loaded picture is checked separately from reading the
    // frames, which LoadAnimation does from the file again.
    EXPECT_TRUE(IsAnimatedPicture(*picture.Graphic(), dir + "/seq.avif"));
    const TAnimation a = LoadAnimation(dir + "/seq.avif");
    ASSERT_EQ(a.frames.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        // The sequence was encoded with -l, lossless, so the pixels must match the source frames
        // exactly.
        EXPECT_EQ(worst(*a.frames[k].picture, *frames[k]), 0);
        EXPECT_EQ(a.frames[k].delayMs, int(k + 1) * 50);
    }
}
