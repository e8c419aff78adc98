// SPDX-License-Identifier: GPL-3.0-or-later
// Output names from patterns: every field, padding, dates taken or not,
// malformed patterns, names that cannot be file names, and the clash check
// that runs before anything is written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "convert/NamePattern.h"
#include "runtime/Exception.h"

using namespace lumivance;

namespace {

// Expands output-name patterns for made-up inputs and checks the names, the refusals and the
// search for clashes. The fixture sets the time zone to UTC before each test, so that the expected
// dates do not depend on the machine's own zone. Inputs come from one helper with fixed size,
// format and time, and a test changes only what it needs to differ. Refusals surface at two
// moments: a malformed pattern throws when it is constructed, a result that cannot be a file name
// when it is expanded.
class NamePatternTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

// index counts from 0 while {n} counts from 1, so index 41 is written as 42.
TNameFields fields(const std::string& input, int64_t index = 0) {
    TNameFields f;
    f.input = input;
    f.index = index;
    f.width = 800;
    f.height = 600;
    f.modified = 1798848000;  // 2027-01-02 00:00:00 UTC
    f.format = "webp";
    return f;
}

TEST_F(NamePatternTest, ExpandsEveryField) {
    TNameFields f = fields("/photos/Été 2026/IMG 0042.large.JPG", 41);
    // Only the last dot starts the extension, and its case is kept. The number after n is a least
    // width, so {n:1} still writes 42. A doubled brace stands for one literal brace, which makes
    // {{{name}}} the name inside braces.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{name}", "IMG 0042.large"},
        {"{name}-{ext}", "IMG 0042.large-JPG"},
        {"{n}", "42"},
        {"{n:4}", "0042"},
        {"{n:1}", "42"},
        {"{width}x{height}", "800x600"},
        {"{date}", "2027-01-02"},
        {"{date:%Y%m%d-%H%M}", "20270102-0000"},
        {"{dir}_{name}", "Été 2026_IMG 0042.large"},
        {"{format}", "webp"},
        {"{{{name}}}", "{IMG 0042.large}"},
        {"plain", "plain"},
        {"l'été « {n:3} »", "l'été « 042 »"},
    };
    for (const auto& [pattern, want] : cases) EXPECT_EQ(TNamePattern(pattern).Expand(f), want) << pattern;

    f.taken = 1700000000;  // 2023-11-14 22:13:20 UTC
    EXPECT_EQ(TNamePattern("{date:%Y-%m-%d %H.%M}").Expand(f), "2023-11-14 22.13") << "the date taken comes first";
    EXPECT_EQ(TNamePattern("{dir}-{name}").Expand(fields("/photo.png")), "-photo");
    // A leading dot belongs to the name, so .hidden has an empty extension and the pattern's own
    // dot ends the result.
    EXPECT_EQ(TNamePattern("{name}.{ext}").Expand(fields("/a/.hidden")), ".hidden.");
}

TEST_F(NamePatternTest, NeedsPictureOnlyForPictureFields) {
    EXPECT_FALSE(TNamePattern("{name}-{n:3}-{dir}-{ext}-{format}").NeedsPicture());
    EXPECT_TRUE(TNamePattern("{name}-{width}").NeedsPicture());
    EXPECT_TRUE(TNamePattern("{height}").NeedsPicture());
    // A date needs the picture too, since the date taken goes before the file's modification time.
    EXPECT_TRUE(TNamePattern("{date:%Y}").NeedsPicture());
}

TEST_F(NamePatternTest, RefusesMalformedPatterns) {
    // A field without a format refuses even an empty one, as {ext:} shows, and a width for n can
    // be a number and still be out of range, as 0 and 99 are.
    for (const char* bad : {"", "{name", "name}", "{size}", "{n:0}", "{n:x}", "{n:99}", "{name:3}", "{date:}",
                            "sub/{name}", "{}", "{ext:}"})
        EXPECT_THROW(TNamePattern{bad}, EConvertError) << bad;
    try {
        TNamePattern("{taille}");
        ADD_FAILURE();
    } catch (const EConvertError& e) {
        EXPECT_NE(e.Message().find("{taille}"), std::string::npos) << e.Message();
    }
}

TEST_F(NamePatternTest, RefusesNamesThatAreNotFileNames) {
    EXPECT_THROW(TNamePattern("{ext}").Expand(fields("/a/README")), EConvertError);  // empty
    EXPECT_THROW(TNamePattern("{date:%D}").Expand(fields("a.png")), EConvertError);  // 01/02/27
    // The last folder in this path is .., which expands to a parent folder and not to a file name.
    EXPECT_THROW(TNamePattern("{dir}").Expand(fields("/x/../a.png")), EConvertError);
    EXPECT_THROW(TNamePattern("{dir}").Expand(fields("/a.png")), EConvertError);
    // The extension of a. is empty, so the pattern comes out as a single dot.
    EXPECT_THROW(TNamePattern(".{ext}").Expand(fields("a.")), EConvertError);
}

TEST_F(NamePatternTest, ClashesFoundBeforeWriting) {
    std::vector<TNameFields> in = {fields("/p/a.gif", 0), fields("/p/a.bmp", 1), fields("/q/b.gif", 2)};
    for (auto& f : in) f.outputFolder = "/out";
    in[1].modified += 86400;  // another day, but the date taken could still agree
    struct Case {
        const char* pattern;
        bool clash;
        size_t first, second;
    };
    const std::vector<Case> cases = {
        {"{name}", true, 0, 1},            // a.gif and a.bmp
        {"{name}-{ext}", false, 0, 0},
        {"{name}-{n}", false, 0, 0},
        {"{dir}", true, 0, 1},
        {"{name}-{width}", true, 0, 1},    // sizes may agree
        {"{name}-{date}", true, 0, 1},     // the date taken may agree
        {"{format}", true, 0, 1},
        {"{n:2}", false, 0, 0},
    };
    in[2].outputFolder = "/elsewhere";  // b.gif lands in a folder of its own
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        // Fields that depend on the picture cannot settle the question here, so {name}-{width}
        // counts as a clash for a.gif and a.bmp. {name}-{n} does not, because the counter differs
        // for each input.
        auto clash = FindNameClash(TNamePattern(c.pattern), in);
        ASSERT_EQ(clash.has_value(), c.clash) << c.pattern;
        if (clash) {
            EXPECT_EQ(clash->first, c.first) << c.pattern;
            EXPECT_EQ(clash->second, c.second) << c.pattern;
        }
    }
    // Only names in one folder can clash.
    EXPECT_FALSE(FindNameClash(TNamePattern("{format}"), {in[0], in[2]}));
}

TEST_F(NamePatternTest, CounterFollowsTheWholeBatch) {
    // A shard holding inputs 5 to 7 of the batch numbers them 6, 7, 8.
    TNamePattern p("img-{n:3}");
    EXPECT_EQ(p.Expand(fields("c.png", 5)), "img-006");
    EXPECT_EQ(p.Expand(fields("a.png", 7)), "img-008");
    // The width pads but does not cut: index 999 gives 1000, one digit more than asked for.
    EXPECT_EQ(p.Expand(fields("z.png", 999)), "img-1000");
}

}  // namespace
