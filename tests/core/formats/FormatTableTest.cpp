// SPDX-License-Identifier: GPL-3.0-or-later
// The format table: every row offered wherever formats are listed, writers
// whose files the table recognises, and inputs opened by their content.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "cli/Convert.h"
#include "codecs/AnimationFrames.h"
#include "codecs/FormatTable.h"
#include "codecs/RegisterPictureKinds.h"
#include "imaging/Bitmap.h"
#include "imaging/Picture.h"
#include "runtime/Stream.h"
#include "support/ConvertRun.h"
#include "support/TestSupport.h"

using namespace lumivance;
using namespace lumivance::test;

TEST(FormatTable, EveryWritableRowIsOfferedEverywhere) {
    RegisterPictureKinds();
    const ConvertOutcome help = RunTwin({"--help"});
    ASSERT_EQ(help.status, 0);
    std::set<int> ids;
    for (const TFormatRow* row : WritableFormats()) {
        SCOPED_TRACE(row->name);
        EXPECT_TRUE(ids.insert(int(row->id)).second) << "two rows with one id";
        EXPECT_EQ(&FormatOf(row->id), row);
        for (const std::string& ext : row->extensions) {
            // Output extensions, as typed in any case, and --to.
            EXPECT_EQ(FindExportFormat(ext), row);
            EXPECT_EQ(FindExportFormat("." + ext), row);
            std::string upper = ext;
            for (auto& c : upper) c = char(std::toupper(c));
            EXPECT_EQ(FindExportFormat(upper), row);
            TConvertArguments a;
            std::string error;
            ASSERT_TRUE(ParseConvertArguments({"--to", ext, "in"}, a, error)) << error;
            EXPECT_EQ(a.batch.kind, row->id);
            EXPECT_NE(WritableExtensionList(true).find(ext), std::string::npos);
            // Every output extension also opens (a converted file converts again).
            EXPECT_EQ(FindReadFormat(ext), row);
        }
        // --help names the proposed extension, in the --to list and the outputs.
        EXPECT_NE(help.out.find("." + row->extensions.front()), std::string::npos);
        EXPECT_NE(WritableExtensionList(false).find(row->extensions.front()), std::string::npos);
        EXPECT_EQ(std::string(row->dialogPattern), "*." + row->extensions.front());
        EXPECT_NE(std::string(row->listLabel), "");
        EXPECT_NE(std::string(row->label), "");
        // The animation writer only for formats the twin's --frame all writes as one file.
        EXPECT_EQ(row->writeAnimation != nullptr,
                  row->id == TExportKind::PNG || row->id == TExportKind::WEBP || row->id == TExportKind::GIF);
        // --frame all writes one file exactly for the rows with an animation writer.
        EXPECT_EQ(KindAnimates(row->id), row->writeAnimation != nullptr);
    }
}

// The defaults the table shows (help, option ranges) are those the writers
// use when nothing is asked.
TEST(FormatTable, OptionDefaultsAreTheWritersDefaults) {
    const TExportOptions none;
    const std::map<std::pair<TExportKind, std::string>, int> actual = {
        {{TExportKind::JPEG, "quality"}, none.jpegQuality}, {{TExportKind::WEBP, "quality"}, none.webpQuality},
        {{TExportKind::WEBP, "lossless"}, none.webpLossless}, {{TExportKind::AVIF, "quality"}, none.avifQuality},
        {{TExportKind::AVIF, "speed"}, none.avifSpeed},     {{TExportKind::ICO, "iconSize"}, none.iconSize},
        {{TExportKind::GIF, "dither"}, none.gifDither},     {{TExportKind::GIF, "colors"}, none.gifColors},
        {{TExportKind::GIF, "interlace"}, none.gifInterlace},
        {{TExportKind::HEIF, "quality"}, none.heifQuality}, {{TExportKind::JXL, "quality"}, none.jxlQuality},
        {{TExportKind::JXL, "lossless"}, none.jxlLossless},
    };
    size_t options = 0;
    for (const TFormatRow* row : WritableFormats())
        for (const TFormatOption& o : row->options) {
            ++options;
            const auto it = actual.find({row->id, o.field});
            ASSERT_NE(it, actual.end()) << row->name << " " << o.field;
            EXPECT_EQ(o.defaultValue, it->second) << row->name << " " << o.field;
            EXPECT_LE(o.low, o.defaultValue);
            EXPECT_GE(o.high, o.defaultValue);
        }
    EXPECT_EQ(options, actual.size());
}

// The registry and the table agree: every extension the registry opens is
// one row's, and every row's reading extensions reach a graphic kind.
TEST(FormatTable, ReadingExtensionsAreTheRegistrys) {
    RegisterPictureKinds();
    std::set<std::string> registry;
    for (const TFileFormat& f : FileFormats().Entries()) registry.insert(f.extension);
    std::set<std::string> table;
    for (const TFormatRow& row : Formats())
        for (const std::string& ext : row.readExtensions) {
            EXPECT_TRUE(table.insert(ext).second) << ext << " in two rows";
            EXPECT_NE(FileFormats().FindExt(ext), nullptr) << ext;
        }
    EXPECT_EQ(registry, table);
}

// What each writer writes, into memory, is recognised as its own format;
// the writers of formats without a signature write what their extension opens.
TEST(FormatTable, EveryWrittenFileIsRecognisedAsItsFormat) {
    RegisterPictureKinds();
    const auto photo = MakePhotoBitmap(19, 11);
    for (const TFormatRow* row : WritableFormats()) {
        SCOPED_TRACE(row->name);
        const std::vector<uint8_t> file = EncodePicture(row->id, *photo);
        ASSERT_FALSE(file.empty());
        const TFormatRow* found = RecogniseContent(file);
        if (row->recognise != nullptr) {
            EXPECT_EQ(found, row);
        } else {
            EXPECT_TRUE(found == nullptr || !found->strong);
        }
        // A file cut short anywhere in its first bytes is never taken for
        // another strong signature, and nothing is read beyond what is there.
        for (size_t n = 0; n <= std::min(file.size(), kRecogniseBytes); ++n) {
            const std::vector<uint8_t> head(file.begin(), file.begin() + static_cast<ptrdiff_t>(n));
            const TFormatRow* cut = RecogniseContent(head);
            EXPECT_TRUE(cut == nullptr || cut == row || !cut->strong) << n << " bytes: " << cut->name;
        }
        // And the same bytes through the stream a file save uses.
        TMemoryStream stream;
        WritePicture(row->id, *photo, stream);
        EXPECT_EQ(stream.Bytes(), file);
    }
    EXPECT_EQ(RecogniseContent(std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}), nullptr);
    EXPECT_EQ(RecogniseContent(std::vector<uint8_t>{}), nullptr);
}

// A file opens by its content whatever its name says, the extension only
// breaking ties; the note tells it in --info and the batch's JSON lines.
TEST(FormatTable, MisnamedInputsOpenByTheirContent) {
    RegisterPictureKinds();
    const std::string dir = MakeTempDir("content");
    const auto photo = MakePhotoBitmap(13, 7);
    struct Case {
        const char* name;
        TExportKind written;
        const char* kind;  // the graphic kind opened, "" when it must fail
        bool note;
    };
    const Case cases[] = {
        {"webp.jpg", TExportKind::WEBP, "TWebPGraphic", true},
        {"png.gif", TExportKind::PNG, "TPNGObject", true},
        {"jpeg.png", TExportKind::JPEG, "TJPEGImage", true},
        {"bmp.tif", TExportKind::BMP, "TBitmap", true},
        {"png.xyz", TExportKind::PNG, "TPNGObject", true},   // an unknown extension, a known content
        {"tga.tga", TExportKind::TGA, "TTargaGraphic", false},  // no signature: the extension
        {"pcx.pcx", TExportKind::PCX, "TPCXGraphic", false},
        {"png.png", TExportKind::PNG, "TPNGObject", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.name;
        WriteFile(path, EncodePicture(c.written, *photo));
        TPicture picture;
        picture.LoadFromFile(path);
        ASSERT_NE(picture.Graphic(), nullptr);
        EXPECT_EQ(std::string(picture.Graphic()->ClassName()), c.kind);
        EXPECT_EQ(picture.Width(), 13);
        EXPECT_EQ(!picture.ContentNote().empty(), c.note) << picture.ContentNote();
        const ConvertOutcome info = RunTwin({"--info", path});
        EXPECT_EQ(info.status, 0) << info.err;
        EXPECT_EQ(info.out.find("le contenu est") != std::string::npos, c.note) << info.out;
        const ConvertOutcome json = RunTwin({"--info", "--json", path});
        EXPECT_EQ(json.out.find("\"note\":") != std::string::npos, c.note) << json.out;
    }
    // A text named .jpg is no picture of any kind: the JPEG reader says so.
    WriteFile(dir + "/text.jpg", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e', '\n'});
    EXPECT_EQ(RunTwin({"--info", dir + "/text.jpg"}).status, 2);
    // A misnamed file converts in a batch, its line carrying the note.
    const ConvertOutcome batch = RunTwin({"--to", "png", "--json", "--output-dir", dir + "/out", dir + "/webp.jpg"});
    EXPECT_EQ(batch.status, 0) << batch.err;
    EXPECT_NE(batch.out.find("\"status\":\"ok\""), std::string::npos) << batch.out;
    EXPECT_NE(batch.out.find("\"note\":\"le nom dit .jpg, le contenu est WebP\""), std::string::npos) << batch.out;
    // And with a frame.
    const ConvertOutcome frames =
        RunTwin({"--to", "png", "--frame", "1", "--json", "--output-dir", dir + "/frames", dir + "/png.gif"});
    EXPECT_EQ(frames.status, 0) << frames.err;
    EXPECT_NE(frames.out.find("\"note\":\"le nom dit .gif, le contenu est PNG\""), std::string::npos) << frames.out;
}
