// SPDX-License-Identifier: GPL-3.0-or-later
// lumivance-convert run in-process: the road it takes, its messages and its
// exit statuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <streambuf>
#include <sys/stat.h>
#include <thread>

#include "cli/Convert.h"
#include "codecs/Export.h"
#include "codecs/RegisterPictureKinds.h"
#include "imaging/Bitmap.h"
#include "imaging/ImageColorizer.h"
#include "support/ConvertRun.h"
#include "support/TestSupport.h"

using namespace lumivance;
using namespace lumivance::test;

namespace {

}  // namespace

// The command's file is compared byte for byte with one made by driving TImageColorizer and
// ExportPicture directly, so a difference in rounding, in the order of the sliders or in the
// written header fails the test.
TEST(Convert, WritesWhatTheExportWouldForTheSameSliders) {
    std::string dir = MakeTempDir("convert");
    auto photo = MakePhotoBitmap(37, 23);
    photo->SaveToFile(dir + "/in.bmp");
    ConvertOutcome r = RunTwin({"--brightness", "40", "--contrast", "20", "--saturation", "-30", dir + "/in.bmp", dir + "/out.bmp"});
    ASSERT_EQ(r.status, 0) << r.err;

    // The program's own road: open, three sliders, "Convertir", BMP export.
    RegisterPictureKinds();
    TImageColorizer colorizer;
    colorizer.PictureOriginal().LoadFromFile(dir + "/in.bmp");
    // These numbers must stay the same as those in the arguments above, since neither side is
    // compared with a stored result.
    colorizer.SetPicBrightness(40);
    colorizer.SetPicContrast(20);
    colorizer.SetPicSaturation(-30);
    TPicture pane;
    pane.Assign(&colorizer.Picture());
    ExportPicture(TExportKind::BMP, *dynamic_cast<TBitmap*>(pane.Graphic()), dir + "/gui.bmp", {});
    EXPECT_EQ(ReadFile(dir + "/out.bmp"), ReadFile(dir + "/gui.bmp"));
    // Without this check the comparison above would also hold if both sides left the picture
    // untouched.
    EXPECT_NE(ReadFile(dir + "/out.bmp"), ReadFile(dir + "/in.bmp"));
}

// Status 1 is for arguments the command refuses, 2 for an input it cannot read, 3 for an output it
// cannot write. The files "a" and "b" are never created, so a 1 there also shows that the options
// are checked before the input is opened.
TEST(Convert, ExitStatusesAndMessages) {
    std::string dir = MakeTempDir("convert-errors");
    MakeSolidBitmap(4, 4, clRed)->SaveToFile(dir + "/in.bmp");
    WriteFile(dir + "/in.unknown", {1, 2, 3});
    struct Case {
        std::vector<std::string> args;
        int status;
        // Searched for anywhere in the error text, so a case can give a fragment or, as for
        // missing.bmp, the whole message with its prefix.
        std::string errHas;
    } cases[] = {
        {{}, 1, "ENTRÉE et SORTIE attendues"},
        {{"--bogus", "a", "b"}, 1, "option inconnue"},
        {{"--brightness", "x", "a", "b"}, 1, "nombre incorrect"},
        {{"--brightness"}, 1, "attend un nombre"},
        {{dir + "/in.bmp", dir + "/out.xyz"}, 1, "extension de sortie inconnue"},
        {{dir + "/missing.bmp", dir + "/out.bmp"}, 2,
         "lumivance-convert: " + dir + "/missing.bmp: Impossible d'ouvrir le fichier " + dir + "/missing.bmp : fichier introuvable"},
        {{dir + "/in.unknown", dir + "/out.bmp"}, 2, "Extension de fichier image inconnue (.unknown)"},
        {{dir + "/in.bmp", dir + "/no/such/folder/out.bmp"}, 3, "Impossible de créer le fichier"},
    };
    for (const auto& c : cases) {
        ConvertOutcome r = RunTwin(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.errHas), std::string::npos) << "have: " << r.err << "want: " << c.errHas;
    }
}

TEST(Convert, HelpAndVersionFollowTheConventions) {
    ConvertOutcome help = RunTwin({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--brightness N"), std::string::npos);
    EXPECT_NE(help.out.find("--tile N"), std::string::npos);
    ConvertOutcome version = RunTwin({"--version"});
    EXPECT_EQ(version.status, 0);
    // rfind with position 0 only matches at the start of the text; what follows the prefix is left
    // open, so a new version number does not break the test.
    EXPECT_EQ(version.out.rfind("lumivance-convert (Lumivance) ", 0), 0u);
}

TEST(Convert, InfoReportsSizeAndKind) {
    std::string dir = MakeTempDir("convert-info");
    MakeSolidBitmap(7, 5, clRed)->SaveToFile(dir + "/in.bmp");
    ConvertOutcome r = RunTwin({"--info", dir + "/in.bmp"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<uint8_t> bytes = ReadFile(dir + "/in.bmp");
    // Both the plain file and the FIFO must give this same tail. The byte count is taken from the
    // saved file rather than written out, so the test does not depend on how the bitmap is laid
    // out on disk.
    const std::string tail = ": 7 × 5 pixels, TBitmap, " + std::to_string(bytes.size()) + " octets\n";
    EXPECT_EQ(r.out, dir + "/in.bmp" + tail);

    // A FIFO has no size of its own: the bytes read from it are reported.
    const std::string fifo = dir + "/tube.bmp";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (bool json : {false, true}) {
        // Opening a FIFO to write waits until someone opens it to read, so the writer needs its
        // own thread while the command reads in this one. Each pass starts a new writer, as the
        // bytes of the previous pass have been consumed.
        std::thread writer([&] { WriteFile(fifo, bytes); });
        ConvertOutcome piped = json ? RunTwin({"--info", "--json", fifo}) : RunTwin({"--info", fifo});
        writer.join();
        EXPECT_EQ(piped.status, 0) << piped.err;
        // The JSON is checked for its byte count alone, the plain text as a whole line.
        if (json)
            EXPECT_NE(piped.out.find(",\"bytes\":" + std::to_string(bytes.size())), std::string::npos) << piped.out;
        else
            EXPECT_EQ(piped.out, fifo + tail);
    }
}

TEST(Convert, ExtremeValuesGiveTheRulesResult) {
    // Wide enough for the sixteen- and thirty-two-pixel roads as well as the tail.
    std::string dir = MakeTempDir("convert-extreme");
    // One high, one middle and one zero channel make the results differ by channel: full contrast
    // sends 200 to 255 and 100 to 0, while a negative darkness lifts 200 and 100 to 255 and leaves
    // 0 where it is.
    MakeSolidBitmap(45, 2, RGB(200, 100, 0))->SaveToFile(dir + "/in.bmp");
    RegisterPictureKinds();
    // The values sit at or near the ends of int, where plain arithmetic overflows: the negative of
    // -2147483648 is 2147483648, one more than an int holds. The expected colours are the clamped
    // results, not wrapped ones.
    struct Case {
        const char* option;
        const char* value;
        TColor want;
    } cases[] = {
        {"--saturation", "2147483393", RGB(255, 100, 0)},
        {"--saturation", "2147483647", RGB(255, 100, 0)},
        {"--lightness", "-2147483648", RGB(0, 0, 0)},
        {"--darkness", "-2147483648", RGB(255, 255, 0)},
        {"--contrast", "2147483647", RGB(255, 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.value);
        ConvertOutcome r = RunTwin({c.option, c.value, dir + "/in.bmp", dir + "/out.bmp"});
        // Fatal, because out.bmp is reused by each case: after a failed run the checks below could
        // read the picture of the case before.
        ASSERT_EQ(r.status, 0) << r.err;
        TPicture out;
        out.LoadFromFile(dir + "/out.bmp");
        auto* bmp = dynamic_cast<TBitmap*>(out.Graphic());
        ASSERT_NE(bmp, nullptr);
        // Every pixel is compared because a mistake may show in some columns only: 45 is 32 + 13,
        // or twice 16 + 13, so the last 13 columns do not fill a block of either width.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 45; ++x) ASSERT_EQ(bmp->GetPixel(x, y), c.want) << x << "," << y;
    }
}

TEST(Convert, EveryFailureNamesItsFileAndItsStep) {
    std::string dir = MakeTempDir("convert-steps");
    MakeSolidBitmap(5, 1, clRed)->SaveToFile(dir + "/row.bmp");
    // A picture one pixel high is one that emboss cannot apply to. The input opens without
    // trouble, so the status is 4 and not 2, and the message names the input file.
    ConvertOutcome emboss = RunTwin({"--emboss", dir + "/row.bmp", dir + "/out.bmp"});
    EXPECT_EQ(emboss.status, 4) << "an effect that cannot apply";
    EXPECT_EQ(emboss.err.rfind("lumivance-convert: " + dir + "/row.bmp: ", 0), 0u) << emboss.err;
    EXPECT_FALSE(std::filesystem::exists(dir + "/out.bmp"));
    // Here the output name is at fault, so the message starts with that path instead of the
    // input's.
    ConvertOutcome ext = RunTwin({dir + "/row.bmp", dir + "/out.xyz"});
    EXPECT_EQ(ext.err.rfind("lumivance-convert: " + dir + "/out.xyz: extension de sortie inconnue", 0), 0u) << ext.err;
    EXPECT_NE(RunTwin({"--help"}).out.find("4 effet impossible à appliquer"), std::string::npos);
}

TEST(Convert, StandardOutputThatCannotBeWrittenIsAFailure) {
    // A stream buffer that refuses every byte, as a full disk or a closed descriptor does.
    struct Refusing : std::streambuf {
        // Single characters reach the buffer through overflow and whole strings through xsputn, so
        // both have to refuse; otherwise part of the text would count as written. Either refusal
        // sets the stream's badbit.
        int overflow(int) override { return traits_type::eof(); }
        std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
    };
    std::string dir = MakeTempDir("convert-stdout");
    MakeSolidBitmap(2, 2, clRed)->SaveToFile(dir + "/in.bmp");
    // The first element spells out its type because the list's element type is deduced from it;
    // the bare braces after it could not provide one.
    for (std::vector<std::string> args : {std::vector<std::string>{"--help"}, {"--version"}, {"--info", dir + "/in.bmp"}}) {
        SCOPED_TRACE(args[0]);
        Refusing sink;
        // A new stream for each run, since an error state stays set on a stream until it is
        // cleared.
        std::ostream out(&sink);
        std::ostringstream err;
        EXPECT_EQ(RunConvert(args, out, err), 3);
        // The whole error text is compared, so the failure must be reported once and with nothing
        // else. "sortie standard" stands where other messages have the file's path.
        EXPECT_EQ(err.str(), "lumivance-convert: sortie standard: Erreur d'écriture dans le flux\n");
    }
}

// The option table: --help shows every option, and a value given after the
// option or after "=" is the same value, parsed once.
TEST(Convert, EveryOptionIsInTheHelpAndTakesItsValueEitherWay) {
    const ConvertOutcome help = RunTwin({"--help"});
    ASSERT_EQ(help.status, 0);
    // Values for the options that "7" does not suit or that are given a more telling sample. A new
    // option that refuses "7" needs an entry here, or the parse below fails.
    const std::map<std::string, std::string> samples = {
        {"--frame", "2"}, {"--quality", "55"}, {"--speed", "9"}, {"--to", "webp"}, {"--output-dir", "o"},
        {"--on-exists", "rename"}, {"--jobs", "3"}, {"--memory", "64M"}, {"--files-from", "-"}, {"--shard", "1/3"},
        {"--resize", "800x600^"}, {"--rotate", "90"}, {"--crop", "16:9"}, {"--filter", "box"}, {"--max-bytes", "500K"},
        {"--name", "{name}-{n:3}"}, {"--preset", "Courriel"}, {"--save-preset", "Mien"},
        {"--dither", "none"}, {"--colors", "16"}, {"--convolve", "-1,-1,-1,-1,16,-1,-1,-1,-1"}};
    for (const auto& [name, takesValue] : ConvertOptionNames()) {
        SCOPED_TRACE(name);
        // With a value, the name must be followed by a space, so a longer option that begins the
        // same way does not count. A flag may end its line, so only the space before it is
        // required.
        EXPECT_NE(help.out.find(" " + name + (takesValue ? " " : "")), std::string::npos);
        if (!takesValue || name == "--help" || name == "--version") continue;
        const auto sample = samples.find(name);
        const std::string value = sample != samples.end() ? sample->second : "7";  // an effect's number
        TConvertArguments apart, joined;
        std::string error;
        // "--to png" comes first so that the single path "in" is enough. When the option tested is
        // --to itself, it appears twice, png and then webp, in both spellings.
        ASSERT_TRUE(ParseConvertArguments({"--to", "png", name, value, "in"}, apart, error)) << error;
        ASSERT_TRUE(ParseConvertArguments({"--to", "png", name + "=" + value, "in"}, joined, error)) << error;
        // The fields are compared one by one, so an option that fills a new field needs its own
        // line here to be covered.
        EXPECT_EQ(apart.batch.steps, joined.batch.steps);
        EXPECT_EQ(apart.batch.kind, joined.batch.kind);
        EXPECT_EQ(apart.batch.options.jpegQuality, joined.batch.options.jpegQuality);
        EXPECT_EQ(apart.batch.options.avifSpeed, joined.batch.options.avifSpeed);
        EXPECT_EQ(apart.batch.options.gifDither, joined.batch.options.gifDither);
        EXPECT_EQ(apart.batch.options.gifColors, joined.batch.options.gifColors);
        EXPECT_EQ(apart.batch.jobs, joined.batch.jobs);
        EXPECT_EQ(apart.batch.memoryBudget, joined.batch.memoryBudget);
        EXPECT_EQ(apart.batch.shardIndex, joined.batch.shardIndex);
        EXPECT_EQ(apart.batch.outputDir, joined.batch.outputDir);
        EXPECT_EQ(apart.batch.frame, joined.batch.frame);
        EXPECT_EQ(apart.batch.geometry, joined.batch.geometry);
        EXPECT_EQ(apart.batch.maxBytes, joined.batch.maxBytes);
        EXPECT_EQ(apart.batch.namePattern, joined.batch.namePattern);
        EXPECT_EQ(apart.savePreset, joined.savePreset);
        // A value is needed.
        TConvertArguments missing;
        // The option is the last argument, so there is nothing after it to take as its value.
        EXPECT_FALSE(ParseConvertArguments({name}, missing, error));
        EXPECT_NE(error.find("attend"), std::string::npos) << error;
    }
    // The ranges come from the format table.
    TConvertArguments a;
    std::string error;
    EXPECT_FALSE(ParseConvertArguments({"--speed", "11", "a", "b"}, a, error));
    EXPECT_EQ(error, "« --speed » attend un nombre de 0 à 10 : 11");
    // An empty value after "=" is still the value given: the parser must not go on to take "a"
    // instead. The message therefore ends with nothing after its colon.
    EXPECT_FALSE(ParseConvertArguments({"--brightness=", "a", "b"}, a, error));
    EXPECT_EQ(error, "nombre incorrect pour « --brightness » : ");
    // A flag given a value is refused, not accepted with the value ignored.
    EXPECT_FALSE(ParseConvertArguments({"--grayscale=1", "a", "b"}, a, error));
    EXPECT_EQ(error, "l'option « --grayscale » ne prend pas de valeur");
}
