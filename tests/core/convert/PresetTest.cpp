// SPDX-License-Identifier: GPL-3.0-or-later
// Presets: their text read back as written (values with spaces, quotes and
// accents), malformed files, names, and the folder under $XDG_CONFIG_HOME
// where saved presets take the place of built-in ones.
#include <gtest/gtest.h>

#include <cstdlib>

#include "convert/Preset.h"
#include "runtime/Exception.h"
#include "support/TestSupport.h"

using namespace lumivance;
using namespace lumivance::test;

namespace {

// Writes presets as text, reads them back and saves them in a folder, checking that nothing is
// lost on the way. kFlags lists the options that take no value; reader and writer both receive it,
// because the text alone cannot tell a bare flag from an option whose value is missing. The folder
// test points the configuration folder at a temporary one before it lists or saves, so its counts
// do not depend on presets already on the machine.
const std::vector<std::string> kFlags = {"--flip", "--shrink-only", "--lossless", "--strip-gps", "--keep-profile"};

TEST(Preset, TextReadsBackAsWritten) {
    TPreset p{"Mon « réglage »", "Une description, avec des virgules",
              {"--resize", "800x600^", "--flip", "--name", "{name} l'été \"2026\"", "--sharpen=0.6,0.5", "--to",
               "webp", "--shrink-only"},
              false};
    const std::string text = PresetText(p, kFlags);
    EXPECT_EQ(ParsePresetText(p.name, text, kFlags), p) << text;
    // The value is written raw, without quoting or escapes: inner spaces and quotes stay part of
    // it up to the end of the line.
    EXPECT_NE(text.find("--name {name} l'été \"2026\"\n"), std::string::npos) << text;
    for (const TPreset& builtIn : BuiltInPresets()) {
        TPreset back = ParsePresetText(builtIn.name, PresetText(builtIn, kFlags), kFlags);
        // The text does not carry builtIn, and a parsed preset has it false, so it is set by hand
        // before comparing.
        back.builtIn = true;
        EXPECT_EQ(back, builtIn) << builtIn.name;
    }
}

TEST(Preset, MalformedTextAndValuesAreRefused) {
    // In turn: no leading dashes, a missing value, a value given to a flag, and a value of white
    // space only.
    for (const char* bad : {"resize 800x600\n", "--resize\n", "--flip yes\n", "--to\t\n"})
        EXPECT_THROW(ParsePresetText("p", bad, kFlags), EConvertError) << bad;
    EXPECT_EQ(ParsePresetText("p", "# note\n\n  --to png  \r\n", kFlags).arguments,
              (std::vector<std::string>{"--to", "png"}));
    // None of these could be read back unchanged: a newline ends the value, a leading space is
    // trimmed, an empty value looks missing, and a bare word is no option.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--name", "a\nb"}, {"--name", " lead"}, {"--name", ""}, {"input.png"}})
        EXPECT_THROW(PresetText(TPreset{"p", "", args}, kFlags), EConvertError) << args[0];
}

TEST(Preset, Names) {
    for (const char* good : {"Web", "Archive sans perte", "été-2026", "a.b"}) EXPECT_TRUE(ValidPresetName(good));
    for (const std::string& bad : std::vector<std::string>{"", ".hidden", "..", "a/b", "tab\there", std::string(101, 'x')})
        EXPECT_FALSE(ValidPresetName(bad)) << bad;
}

TEST(Preset, SavedFilesLiveUnderTheConfigFolder) {
    const std::string home = MakeTempDir("presets");
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    EXPECT_EQ(PresetDirectory(), home + "/lumivance/presets");

    const std::vector<TPreset> builtIns = ListPresets(kFlags);
    EXPECT_EQ(builtIns.size(), BuiltInPresets().size());
    EXPECT_FALSE(FindPreset("Inconnu", kFlags));
    EXPECT_EQ(FindPreset("Courriel", kFlags)->arguments[1], "1280");

    // A saved preset of a built-in's name takes its place.
    TPreset mine{"Courriel", "Le mien", {"--long-edge", "1024", "--to", "png"}, false};
    const std::string path = SavePreset(mine, kFlags);
    EXPECT_EQ(path, home + "/lumivance/presets/Courriel.preset");
    EXPECT_EQ(*FindPreset("Courriel", kFlags), mine);
    SavePreset({"Été", "", {"--flip"}, false}, kFlags);
    // The word is no option line, so this file cannot be parsed; the listing has to go on past it
    // and leave a warning.
    WriteFile(home + "/lumivance/presets/Cassé.preset", {'o', 'o', 'p', 's', '\n'});
    std::vector<std::string> warnings;
    const std::vector<TPreset> all = ListPresets(kFlags, &warnings);
    // Three files add one entry: Courriel replaces a built-in, Été is new, and Cassé is left out.
    ASSERT_EQ(all.size(), BuiltInPresets().size() + 1);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("Cassé.preset"), std::string::npos);
    // The name becomes part of the path, so a slash in it could lead out of the preset folder.
    EXPECT_THROW(SavePreset({"../x", "", {"--flip"}, false}, kFlags), EConvertError);

    // A relative XDG_CONFIG_HOME is ignored, as the base directory rules say.
    setenv("XDG_CONFIG_HOME", "relative", 1);
    // The fallback path is built from HOME, so HOME must be set to a known folder first.
    setenv("HOME", home.c_str(), 1);
    EXPECT_EQ(PresetDirectory(), home + "/.config/lumivance/presets");
}

}  // namespace
