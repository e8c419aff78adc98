// SPDX-License-Identifier: GPL-3.0-or-later
// lumivance-convert's effect options: applied in the order given, they give
// the same file as the same setters called in that order on the colorizer.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "cli/Convert.h"
#include "codecs/Export.h"
#include "codecs/RegisterPictureKinds.h"
#include "imaging/Bitmap.h"
#include "imaging/ImageColorizer.h"
#include "imaging/effects/Neighbourhood.h"
#include "support/ConvertRun.h"
#include "support/TestSupport.h"

using namespace lumivance;
using namespace lumivance::test;

namespace {

// The program's own road: open, the given setters, "Convertir", BMP export.
std::vector<uint8_t> guiRoad(const std::string& input, const std::string& output,
                             const std::function<void(TImageColorizer&)>& steps) {
    RegisterPictureKinds();
    TImageColorizer colorizer;
    colorizer.PictureOriginal().LoadFromFile(input);
    // The setters run only after the picture is loaded, in the order in which the case's lambda
    // calls them. That order is half of what the caller compares.
    steps(colorizer);
    TPicture pane;
    pane.Assign(&colorizer.Picture());
    // The exporter is handed a TBitmap, so pane must hold one at this point, as it does for the
    // BMP inputs used here. The empty braces leave the export options at their defaults.
    ExportPicture(TExportKind::BMP, *dynamic_cast<TBitmap*>(pane.Graphic()), output, {});
    return ReadFile(output);
}

}  // namespace

// Each case is run twice on one input, through the command line and through guiRoad, and the two
// BMP files must agree byte for byte. An ASSERT ends the whole test at the first refused
// conversion, so the comparison after the loop only runs once every case has stored its output.
TEST(EffectOptions, ApplyInTheOrderGivenAsTheSettersDo) {
    const std::string dir = MakeTempDir("effect-options");
    MakePhotoBitmap(41, 27, 3)->SaveToFile(dir + "/in.bmp");
    using Steps = std::function<void(TImageColorizer&)>;
    // The options and the setters of a case must name the same effects, with the same values, in
    // the same order. The file names are left out, as the loop appends them.
    struct Case {
        std::vector<std::string> options;
        Steps steps;
    } cases[] = {
        // Exclusive groups: the later option clears the earlier one.
        {{"--mosaic", "4", "--emboss", "--brightness", "20"},
         [](TImageColorizer& c) { c.SetPicMosaic(4); c.SetPicEmboss(true); c.SetPicBrightness(20); }},
        {{"--emboss", "--mosaic", "4"}, [](TImageColorizer& c) { c.SetPicEmboss(true); c.SetPicMosaic(4); }},
        {{"--color-noise", "30", "--mono-noise", "20", "--posterize", "40", "--solarize", "100"},
         [](TImageColorizer& c) {
             c.SetPicColorNoise(30); c.SetPicMonoNoise(20); c.SetPicPosterize(40); c.SetPicSolorize(100);
         }},
        {{"--grayscale", "--invert", "--lightness", "10", "--darkness", "5", "--splitlight", "1"},
         [](TImageColorizer& c) {
             c.SetPicGrayScale(true); c.SetPicInvert(true); c.SetPicLightness(10); c.SetPicDarkness(5);
             c.SetPicSplitlight(1);
         }},
        {{"--split-blur", "2"}, [](TImageColorizer& c) { c.SetPicSplitBlur(2); }},
        {{"--gaussian-blur=1", "--contrast", "30"}, [](TImageColorizer& c) { c.SetPicGaussianBlur(1); c.SetPicContrast(30); }},
        {{"--anti-alias", "2"}, [](TImageColorizer& c) { c.SetPicAntiAlias(2); }},
        {{"--trace", "2"}, [](TImageColorizer& c) { c.SetPicTrace(2); }},
        {{"--tile", "3", "--saturation", "-40"}, [](TImageColorizer& c) { c.SetPicTile(3); c.SetPicSaturation(-40); }},
    };
    std::vector<std::vector<uint8_t>> outputs;
    for (const auto& k : cases) {
        std::string label;
        for (const auto& o : k.options) label += o + " ";
        SCOPED_TRACE(label);
        // A copy, because the cases are const here; the input path goes after the options and the
        // output path last.
        std::vector<std::string> args = k.options;
        args.push_back(dir + "/in.bmp");
        args.push_back(dir + "/cli.bmp");
        SetRandomState(12345);  // a conversion starts the generator afresh, as a new process does
        ConvertOutcome r = RunTwin(args);
        ASSERT_EQ(r.status, 0) << r.err;
        // The setter road gets its starting state by hand. As 12345 was set before the conversion,
        // noise that carried on from the caller's state would not match the noise made from 0.
        SetRandomState(0);
        auto gui = guiRoad(dir + "/in.bmp", dir + "/gui.bmp", k.steps);
        auto cli = ReadFile(dir + "/cli.bmp");
        EXPECT_EQ(cli, gui);
        // Without this, two roads that both ignored an option would still agree and pass.
        EXPECT_NE(cli, ReadFile(dir + "/in.bmp"));
        outputs.push_back(cli);
    }
    // The indexes mean the first two cases of the table, so those two must stay at its head.
    EXPECT_NE(outputs[0], outputs[1]);  // order decides which neighbourhood effect stays
}

TEST(EffectOptions, AFailingEffectIsReportedAndHelpListsEveryOption) {
    const std::string dir = MakeTempDir("effect-options-fail");
    // Nine pixels wide and a single row high: emboss then asks for a row outside the picture,
    // which gives the error expected below.
    MakePhotoBitmap(9, 1)->SaveToFile(dir + "/row.bmp");
    ConvertOutcome r = RunTwin({"--emboss", dir + "/row.bmp", dir + "/out.bmp"});
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.err.find("Indice ligne hors limites"), std::string::npos) << r.err;
    // A flag given a value is refused as a usage error, with status 1, where the effect that
    // failed while running gave 4. The "=" form itself is accepted for options that take a number,
    // as --gaussian-blur=1 above.
    r = RunTwin({"--emboss=1", dir + "/row.bmp", dir + "/out.bmp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ne prend pas de valeur"), std::string::npos) << r.err;

    // The help is looked for in the standard output text, not in err. The list is written by hand,
    // so a new option has to be added to it to be checked.
    ConvertOutcome help = RunTwin({"--help"});
    for (const char* o : {"--grayscale", "--invert", "--lightness N", "--darkness N", "--splitlight N",
                          "--posterize N", "--solarize N", "--color-noise N", "--mono-noise N", "--emboss",
                          "--mosaic N", "--split-blur N", "--gaussian-blur N", "--anti-alias N", "--trace N",
                          "--tile N"})
        EXPECT_NE(help.out.find(o), std::string::npos) << o;
}
