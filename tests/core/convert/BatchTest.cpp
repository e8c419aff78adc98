// SPDX-License-Identifier: GPL-3.0-or-later
// Batch conversion: naming, existing-file policies, collisions, folders and
// lists, shards, the report, interruption and the memory budget.
#include <gtest/gtest.h>

#include <atomic>

#include <chrono>
#include <cstring>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "cli/Convert.h"
#include "codecs/Export.h"
#include "codecs/FormatTable.h"
#include "codecs/RegisterPictureKinds.h"
#include "codecs/jpeg/JPEGImage.h"
#include "convert/Batch.h"
#include "imaging/Bitmap.h"
#include "support/ConvertRun.h"
#include "support/TestSupport.h"

using namespace lumivance;
using namespace lumivance::test;

namespace {

// Every regular file below dir, relative to it, with its bytes.
std::map<std::string, std::vector<uint8_t>> filesBelow(const std::string& dir, const std::string& prefix = {}) {
    // The walk recurses on folders and carries the path so far in prefix, so b.png inside sub
    // comes back under the key "sub/b.png". Comparing two of these maps therefore checks names,
    // layout and bytes at once, and an unexpected extra file makes them differ.
    std::map<std::string, std::vector<uint8_t>> files;
    DIR* d = ::opendir(dir.c_str());
    // A folder that cannot be opened gives the same empty map as an empty one, which lets callers
    // ask about an output folder that may not have been created.
    if (d == nullptr) return files;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = dir + "/" + name, rel = prefix.empty() ? name : prefix + "/" + name;
        // lstat does not follow links, so a link to a folder is not descended into and a link back
        // up the tree cannot make this recursion endless.
        struct stat st {};
        ::lstat(path.c_str(), &st);
        if (S_ISDIR(st.st_mode)) {
            for (auto& [k, v] : filesBelow(path, rel)) files[k] = v;
        } else {
            files[rel] = ReadFile(path);
        }
    }
    ::closedir(d);
    return files;
}

// Pictures of distinct content: name → size.
void makePictures(const std::string& dir, const std::vector<std::string>& names, int side = 24) {
    // The seed starts at 1 for each call and gives both the content and the width, side + seed %
    // 5. With side 24 the widths run 25, 26, 27, 28, 24 and then repeat, so the first name in the
    // list gives a 25 by 24 picture; the report test relies on that.
    uint32_t seed = 1;
    for (const auto& name : names) {
        const std::string path = dir + "/" + name;
        const size_t slash = path.find_last_of('/');
        // The folder part stands between single quotes for the shell, so it may hold spaces but no
        // single quote. The file name itself does not go through the shell, which is why tests can
        // use odd bytes in it.
        Shell("mkdir -p '" + path.substr(0, slash) + "'");
        auto picture = MakePhotoBitmap(side + int(seed % 5), side, seed);
        // The extension after the last dot picks the format. One with no export format, such as
        // txt, is written as a BMP under that name.
        const TFormatRow* format = FindExportFormat(path.substr(path.find_last_of('.') + 1));
        ExportPicture(format ? format->id : TExportKind::BMP, *picture, path, {});
        ++seed;
    }
}

// What the single-file form writes for input with the batch's effects.
std::vector<uint8_t> reference(const std::string& input, const std::string& dir, const std::string& ext,
                               std::vector<std::string> effects = {}) {
    // The counter lives across calls, so two references made in the same folder do not share a
    // name.
    static int n = 0;
    const std::string out = dir + "/ref-" + std::to_string(n++) + "." + ext;
    // Options come first, then the input and the output, which is the order of the single-file
    // form.
    effects.push_back(input);
    effects.push_back(out);
    ConvertOutcome r = RunTwin(effects);
    EXPECT_EQ(r.status, 0) << r.err;
    // The file is read and then removed, leaving the folder as it was. Some tests use this same
    // folder as the batch's input, where a leftover reference would be taken for one more picture.
    auto bytes = ReadFile(out);
    ::unlink(out.c_str());
    return bytes;
}

// A flat JSON object of strings and integers, as the report writes it.
std::map<std::string, std::string> parseFlatJson(const std::string& line, std::vector<std::string>* order) {
    // Each value keeps its type as a prefix: "abc" is stored as s:abc and 24 as n:24. A number
    // written as a string therefore fails a comparison. When order is given it receives the keys
    // as they come, since the map sorts them.
    std::map<std::string, std::string> fields;
    size_t i = 0;
    // ADD_FAILURE marks the test as failed without stopping it, and the caller gets an empty map.
    auto fail = [&] { ADD_FAILURE() << "not a flat JSON object: " << line; return std::map<std::string, std::string>{}; };
    auto str = [&](std::string& s) {
        if (line[i] != '"') return false;
        for (++i; i < line.size() && line[i] != '"'; ++i) {
            if (line[i] == '\\') {
                ++i;
                if (i >= line.size()) return false;
                if (line[i] == 'u') { s += '?'; i += 4; continue; }
            }
            // JSON forbids raw control characters inside a string, so one that was not escaped
            // makes the line invalid.
            if (static_cast<unsigned char>(line[i]) < 0x20) return false;
            s += line[i];
        }
        ++i;
        return true;
    };
    if (line.empty() || line[i++] != '{') return fail();
    for (;;) {
        std::string key, value;
        if (!str(key) || line[i++] != ':') return fail();
        if (line[i] == '"') {
            if (!str(value)) return fail();
            value = "s:" + value;
        } else {
            // Digits and minus signs are gathered from i to j; an empty run means the value is
            // neither a string nor an integer, as with true or null, and is refused.
            size_t j = i;
            while (j < line.size() && (isdigit(static_cast<unsigned char>(line[j])) || line[j] == '-')) ++j;
            if (j == i) return fail();
            value = "n:" + line.substr(i, j - i);
            i = j;
        }
        // A repeated key overwrites the value here but appears twice in order, so a check on order
        // still notices it.
        fields[key] = value;
        if (order) order->push_back(key);
        if (line[i] == ',') { ++i; continue; }
        // The closing brace must be the last character, so trailing text or a second object on the
        // line is refused.
        if (line[i] == '}' && i + 1 == line.size()) return fields;
        return fail();
    }
}

// A final newline adds no empty line at the end, and empty text gives no lines, so the size of the
// result is the number of lines printed.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

}  // namespace

// Without an output folder the result lies beside the input; with one, the path relative to the
// input folder is kept below it. The cases also fix that a trailing slash is not doubled, that
// b.tar.gif loses just its last extension, and that the dot in the folder p.d is not taken for one
// when the file has none.
TEST(Batch, OutputNames) {
    struct Case {
        TBatchInput input;
        TExportKind kind;
        std::string outputDir, expected;
    } cases[] = {
        {{"photos/chat.gif", "photos/chat.gif", "chat.gif"}, TExportKind::PNG, "", "photos/chat.png"},
        {{"photos/chat.gif", "photos/chat.gif", "chat.gif"}, TExportKind::JPEG, "out", "out/chat.jpg"},
        {{"photos/chat.gif", "photos/chat.gif", "chat.gif"}, TExportKind::TIFF, "out/", "out/chat.tif"},
        {{"p/a/b.tar.gif", "a/b.tar.gif", "a/b.tar.gif"}, TExportKind::ICO, "/tmp/o", "/tmp/o/a/b.tar.ico"},
        {{"p.d/sans", "sans", "sans"}, TExportKind::BMP, "", "p.d/sans.bmp"},
    };
    for (const auto& c : cases) EXPECT_EQ(OutputNameFor(c.input, c.kind, c.outputDir), c.expected) << c.input.path;
}

TEST(Batch, ExistingFilePolicies) {
    RegisterPictureKinds();
    const std::string dir = MakeTempDir("batch-policies");
    makePictures(dir + "/in", {"a.bmp", "b.bmp"});
    const auto refA = reference(dir + "/in/a.bmp", dir, "png");
    const auto refB = reference(dir + "/in/b.bmp", dir, "png");
    // These bytes are no picture, so a file left alone cannot be confused with one that was
    // converted again.
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    struct Case {
        std::string policy;
        std::map<std::string, std::vector<uint8_t>> expected;  // the output folder afterwards
        std::string statusOfA;
    } cases[] = {
        {"skip", {{"a.png", old}, {"a-1.png", old}, {"b.png", refB}}, "skipped"},
        {"rename", {{"a.png", old}, {"a-1.png", old}, {"a-2.png", refA}, {"b.png", refB}}, "ok"},
        {"overwrite", {{"a.png", refA}, {"a-1.png", old}, {"b.png", refB}}, "ok"},
    };
    // Both a.png and a-1.png exist beforehand, so rename has to go past the first free-looking
    // number and reach a-2.png, while overwrite must replace a.png and leave a-1.png alone. b.png
    // is new and is written under each of the policies.
    for (const auto& c : cases) {
        const std::string out = dir + "/out-" + c.policy;
        Shell("mkdir -p '" + out + "'");
        WriteFile(out + "/a.png", old);
        WriteFile(out + "/a-1.png", old);
        ConvertOutcome r = RunTwin({"--to", "png", "--on-exists", c.policy, "--output-dir", out, "--json", dir + "/in"});
        EXPECT_EQ(r.status, 0) << c.policy << r.err;
        // The whole folder is compared, so a temporary left behind fails the test as much as a
        // wrong picture does.
        EXPECT_EQ(filesBelow(out), c.expected) << c.policy;
        for (const auto& l : lines(r.out)) {
            auto f = parseFlatJson(l, nullptr);
            if (f["input"] == "s:" + dir + "/in/a.bmp") {
                EXPECT_EQ(f["status"], "s:" + c.statusOfA) << c.policy;
                if (c.policy == "rename") {
                    EXPECT_EQ(f["output"], "s:" + out + "/a-2.png");
                }
            }
        }
    }
}

TEST(Batch, RenamingRunsSideBySideNeverShareAName) {
    RegisterPictureKinds();
    const std::string dir = MakeTempDir("batch-rename-race");
    std::vector<std::string> names;
    for (int i = 0; i < 10; ++i) names.push_back("p" + std::to_string(i) + ".bmp");
    makePictures(dir + "/in", names, 16);
    TBatchSettings settings;
    settings.outputDir = dir + "/out";
    settings.onExists = TExistingPolicy::Rename;
    settings.jobs = 3;
    std::vector<std::string> errors;
    // The plan is made once, before any output exists, so the four runs start from identical
    // names. Numbers settled at planning time would collide; they have to be settled when a file
    // is put in place.
    const auto items = PlanBatch(CollectInputs({dir + "/in"}, false, errors), settings);
    // Four batches at once onto the same names, as four processes would.
    std::vector<std::unique_ptr<TBatchRun>> runs;
    std::vector<std::thread> threads;
    // The vector is filled before the first thread starts, because the threads hold references to
    // its elements and a later growth would move them.
    for (int r = 0; r < 4; ++r) runs.push_back(std::make_unique<TBatchRun>(items, settings));
    for (auto& run : runs) threads.emplace_back([&run] { run->Run(); });
    for (auto& t : threads) t.join();
    std::set<std::string> written;
    for (auto& run : runs) {
        EXPECT_EQ(run->Counts().ok, 10);
        // After a run an item's output is the name it really got. The set is shared by the four
        // runs, so insert reports false as soon as two of them claim the same name.
        for (const auto& item : run->Items()) EXPECT_TRUE(written.insert(item.output).second) << item.output;
    }
    const auto files = filesBelow(dir + "/out");
    EXPECT_EQ(files.size(), 40u);  // nothing replaced, nothing left over
    for (const auto& name : names) {
        const auto expected = reference(dir + "/in/" + name, dir, "png");
        const std::string stem = name.substr(0, name.size() - 4);
        // Which run gets which number depends on timing, so the test asks just that p0.png,
        // p0-1.png, p0-2.png and p0-3.png exist with the right bytes. With ten names that accounts
        // for the 40 files.
        for (const std::string suffix : {"", "-1", "-2", "-3"}) EXPECT_EQ(files.at(stem + suffix + ".png"), expected);
    }
}

TEST(Batch, CollisionsAndOutputsOnInputsAreRefusedPerPicture) {
    RegisterPictureKinds();
    const std::string dir = MakeTempDir("batch-collide");
    makePictures(dir, {"a.bmp", "a.png", "b.png", "c.pcx"});
    // The inputs are recorded beforehand, as they share the folder with the outputs and must come
    // through both policies unchanged.
    const auto before = filesBelow(dir);
    // To PNG beside the inputs: a.png and b.png already are their own
    // outputs and are left out; a.bmp would write a.png, which exists
    // (skipped by default, refused with overwrite, since it is an input);
    // c.pcx is fine.
    struct Case {
        std::vector<std::string> policy;
        int status;
        std::string bmp;  // a.bmp's status
    } cases[] = {{{}, 0, "skipped"}, {{"--on-exists", "overwrite"}, 3, "failed"}};
    // A skipped picture leaves the exit status at 0, while the refused overwrite of an input gives
    // 3. In both cases c.pcx is still converted, so a refusal concerns one picture and not the
    // batch.
    for (const auto& c : cases) {
        std::vector<std::string> args{"--to", "png", "--json", dir};
        args.insert(args.begin(), c.policy.begin(), c.policy.end());
        ConvertOutcome r = RunTwin(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        std::map<std::string, std::string> status, message;
        for (const auto& l : lines(r.out)) {
            auto f = parseFlatJson(l, nullptr);
            // substr(2) drops the type prefix that parseFlatJson puts before a value.
            status[f["input"].substr(2)] = f["status"].substr(2);
            message[f["input"].substr(2)] = f["message"].substr(2);
        }
        EXPECT_EQ(status[dir + "/a.bmp"], c.bmp);
        if (c.bmp == "failed") {
            EXPECT_NE(message[dir + "/a.bmp"].find("serait l'entrée"), std::string::npos) << message[dir + "/a.bmp"];
        }
        for (const char* own : {"/a.png", "/b.png"}) {
            EXPECT_EQ(status[dir + own], "skipped") << own;
            EXPECT_NE(message[dir + own].find("sa propre sortie"), std::string::npos) << message[dir + own];
        }
        EXPECT_EQ(status[dir + "/c.pcx"], "ok");
        EXPECT_EQ(ReadFile(dir + "/c.png"), reference(dir + "/c.pcx", dir, "png"));
        ::unlink((dir + "/c.png").c_str());
        // This runs after c.png has been removed. If it stayed, the next case would find it as an
        // input and c.pcx would no longer be free to write it.
        for (const auto& [name, bytes] : before) EXPECT_EQ(ReadFile(dir + "/" + name), bytes) << name;
    }

    // Two inputs with one output, none of them an input: both reported,
    // nothing written for either.
    const std::string out = dir + "/out";
    // a.bmp and a.png both lead to a.tif, and no a.tif exists among the inputs, so this is purely
    // a clash between two outputs. c.pcx is there to show that the rest goes on.
    ConvertOutcome r = RunTwin({"--to", "tif", "--output-dir", out, dir + "/a.bmp", dir + "/a.png", dir + "/c.pcx"});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find(dir + "/a.bmp: même sortie " + out + "/a.tif que " + dir + "/a.png"), std::string::npos)
        << r.err;
    EXPECT_EQ(filesBelow(out).count("a.tif"), 0u);
    EXPECT_EQ(filesBelow(out).count("c.tif"), 1u);
}

TEST(Batch, FoldersListsAndLayout) {
    RegisterPictureKinds();
    const std::string dir = MakeTempDir("batch-folders");
    makePictures(dir + "/in", {"a.bmp", "notes.txt", "sub/b.bmp", "sub/deeper/c.pcx"});
    // makePictures has put a real BMP under this name; replacing it with text makes the file a
    // non-picture by content as well as by name.
    WriteFile(dir + "/in/notes.txt", {'h', 'i'});
    // A pipe named like a picture is not opened (it would hold a thread).
    ASSERT_EQ(::mkfifo((dir + "/in/tube.bmp").c_str(), 0600), 0);
    // A folder gives its own pictures, and those of its subfolders just with --recursive, which
    // also keeps the layout. Paths from a list are laid out flat: sub/b.bmp becomes b.png. The
    // list cases also cover a carriage return before the newline, a blank line, and names
    // separated by zero bytes with -0.
    struct Case {
        std::vector<std::string> args;
        std::string input;  // --files-from - reads this
        std::set<std::string> outputs;
    } cases[] = {
        {{"--to", "png", "--output-dir", dir + "/o1", dir + "/in"}, "", {"a.png"}},
        {{"--to", "png", "--recursive", "--output-dir", dir + "/o2", dir + "/in"}, "",
         {"a.png", "sub/b.png", "sub/deeper/c.png"}},
        {{"--to", "png", "--output-dir", dir + "/o3", "--files-from", "-"},
         dir + "/in/sub/b.bmp\r\n\n" + dir + "/in/a.bmp\n", {"a.png", "b.png"}},
        {{"--to", "png", "--output-dir", dir + "/o4", "-0", "--files-from", "-"},
         std::string(dir + "/in/sub/deeper/c.pcx") + '\0' + dir + "/in/a.bmp" + '\0', {"a.png", "c.png"}},
    };
    int n = 1;
    for (const auto& c : cases) {
        ConvertOutcome r = RunTwin(c.args, c.input);
        EXPECT_EQ(r.status, 0) << r.err;
        std::set<std::string> names;
        // n counts along with the cases, so it must match the o1 to o4 written in their arguments.
        for (const auto& [name, bytes] : filesBelow(dir + "/o" + std::to_string(n))) names.insert(name);
        EXPECT_EQ(names, c.outputs) << "case " << n;
        ++n;
    }
    // --files-from a file; the recursive layout keeps the bytes of the single form.
    WriteFile(dir + "/list", std::vector<uint8_t>{});
    const std::string list = dir + "/in/sub/b.bmp\n";
    WriteFile(dir + "/list", std::vector<uint8_t>(list.begin(), list.end()));
    ConvertOutcome r = RunTwin({"--brightness", "30", "--to", "bmp", "--output-dir", dir + "/o5", "--files-from", dir + "/list"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The effect has to reach pictures named in a list too, hence a reference made with the same
    // brightness.
    EXPECT_EQ(ReadFile(dir + "/o5/b.bmp"), reference(dir + "/in/sub/b.bmp", dir, "bmp", {"--brightness", "30"}));
    EXPECT_EQ(ReadFile(dir + "/o2/sub/deeper/c.png"), reference(dir + "/in/sub/deeper/c.pcx", dir, "png"));

    // A link back up the tree is entered once; the outputs' folder inside
    // the input folder is not taken for pictures on the next run.
    ASSERT_EQ(::symlink("..", (dir + "/in/sub/up").c_str()), 0);
    // The second run finds the first one's three files under in/bmp. Three report lines again, and
    // no bmp/bmp below, show that they were not taken as inputs.
    for (int run = 0; run < 2; ++run) {
        r = RunTwin({"--to", "bmp", "--recursive", "--output-dir", dir + "/in/bmp", "--json", dir + "/in"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(lines(r.out).size(), 3u) << r.out;
    }
    std::set<std::string> names;
    for (const auto& [name, bytes] : filesBelow(dir + "/in/bmp")) names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"a.bmp", "sub/b.bmp", "sub/deeper/c.bmp"}));
}

TEST(Batch, OneBrokenFileAmongGoodOnes) {
    RegisterPictureKinds();
    const std::string dir = MakeTempDir("batch-broken");
    makePictures(dir + "/in", {"a.bmp", "c.bmp", "d.bmp"});
    // The file has the two letters that open a BMP but nothing usable after them, so it is picked
    // up as an input and fails when it is read.
    WriteFile(dir + "/in/b.bmp", {'B', 'M', 1, 2, 3});
    ConvertOutcome r = RunTwin({"--contrast", "15", "--to", "jpg", "--output-dir", dir + "/out", "--jobs", "3", dir + "/in"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("lumivance-convert: " + dir + "/in/b.bmp: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("3 converties, 0 ignorées, 1 en échec sur 4"), std::string::npos) << r.err;
    auto files = filesBelow(dir + "/out");
    // Three files for four inputs: the broken one leaves neither an output nor a temporary. Its
    // failure gives status 2 while the other pictures are finished.
    EXPECT_EQ(files.size(), 3u);
    for (const char* name : {"a", "c", "d"})
        EXPECT_EQ(files[std::string(name) + ".jpg"],
                  reference(dir + "/in/" + name + ".bmp", dir, "jpg", {"--contrast", "15"}));
}

TEST(Batch, ExitStatusIsTheLargestAmongTheFailures) {
    RegisterPictureKinds();
    const std::string dir = MakeTempDir("batch-status");
    makePictures(dir + "/in", {"good.bmp"});
    WriteFile(dir + "/in/bad.bmp", {'B', 'M'});
    // The picture is a single row, 9 by 1. It reads correctly and fails at the effect, which is a
    // different failure from bad.bmp and has its own status.
    MakePhotoBitmap(9, 1)->SaveToFile(dir + "/in/row.bmp");  // too small for the relief
    ConvertOutcome r = RunTwin({"--emboss", "--to", "png", "--output-dir", dir + "/out", dir + "/in"});
    EXPECT_EQ(r.status, 4) << r.err;  // 2 for bad.bmp, 4 for row.bmp
    EXPECT_NE(r.err.find(dir + "/in/row.bmp: "), std::string::npos) << r.err;
    EXPECT_EQ(filesBelow(dir + "/out").size(), 1u);
    // Without the relief, and with row.bmp left out, the unreadable file is the one failure and
    // its status 2 comes through.
    r = RunTwin({"--to", "png", "--output-dir", dir + "/out2", dir + "/in/good.bmp", dir + "/in/bad.bmp"});
    EXPECT_EQ(r.status, 2) << r.err;
}

TEST(Batch, JsonReportSchema) {
    RegisterPictureKinds();
    const std::string dir = MakeTempDir("batch-json");
    // The quote and the backslash must be escaped in the report. This name comes first in the
    // list, so its picture is the 25 by 24 one checked below.
    makePictures(dir + "/in", {"b\"x\\y.bmp", "a.bmp"});
    WriteFile(dir + "/in/bad.bmp", {'x'});
    Shell("mkdir -p '" + dir + "/out'");
    // With a.png already there, the default policy skips a.bmp, so the report shows one ok, one
    // skipped and one failed picture.
    WriteFile(dir + "/out/a.png", {'o'});
    ConvertOutcome r = RunTwin({"--to", "png", "--output-dir", dir + "/out", "--json", dir + "/in"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "");  // the report is all on standard output
    const auto all = lines(r.out);
    ASSERT_EQ(all.size(), 3u) << r.out;
    std::map<std::string, std::string> statusOf;
    for (const auto& l : all) {
        std::vector<std::string> order;
        auto f = parseFlatJson(l, &order);
        // The order of the fields is part of the format, and skipped and failed pictures carry the
        // same eight fields as converted ones.
        EXPECT_EQ(order, (std::vector<std::string>{"input", "output", "status", "message", "width", "height", "bytes",
                                                    "milliseconds"}));
        for (const char* k : {"input", "output", "status", "message"}) EXPECT_EQ(f[k].substr(0, 2), "s:") << k;
        for (const char* k : {"width", "height", "bytes", "milliseconds"}) EXPECT_EQ(f[k].substr(0, 2), "n:") << k;
        statusOf[f["input"]] = f["status"];
        // One picture can be ok here, so the expected name and size are written out; the byte
        // count must be that of the file on disk.
        if (f["status"] == "s:ok") {
            EXPECT_EQ(f["input"], "s:" + dir + "/in/b\"x\\y.bmp");
            EXPECT_EQ(f["width"], "n:25");
            EXPECT_EQ(f["height"], "n:24");
            EXPECT_EQ(f["bytes"], "n:" + std::to_string(ReadFile(dir + "/out/b\"x\\y.png").size()));
        }
        if (f["status"] == "s:failed") {
            EXPECT_NE(f["message"], "s:");
        }
    }
    EXPECT_EQ(statusOf["s:" + dir + "/in/a.bmp"], "s:skipped");
    EXPECT_EQ(statusOf["s:" + dir + "/in/bad.bmp"], "s:failed");

    // A report that cannot be written is a failure, not a success.
    std::ostream closed(nullptr);
    std::ostringstream err;
    std::istringstream in;
    const int status = RunConvert({"--to", "png", "--json", "--output-dir", dir + "/out2", dir + "/in/a.bmp"},
                                  closed, err, in);
    // The picture itself is convertible, so the 3 comes from the report and not from the
    // conversion.
    EXPECT_EQ(status, 3);
    EXPECT_NE(err.str().find("sortie standard"), std::string::npos) << err.str();
}

TEST(Batch, ProgressLineRedrawsAtMostTenTimesASecond) {
    RegisterPictureKinds();
    const std::string dir = MakeTempDir("batch-progress");
    std::vector<std::string> names;
    for (int i = 0; i < 60; ++i) names.push_back("p" + std::to_string(i) + ".bmp");
    makePictures(dir + "/in", names, 60);
    const auto start = std::chrono::steady_clock::now();
    ConvertOutcome r = RunTwin({"--to", "png", "--jobs", "2", "--progress", "--output-dir", dir + "/out", dir + "/in"});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.status, 0) << r.err;
    size_t draws = 0;
    // The text images/s serves as the mark of one drawn line; counting it counts the redraws.
    for (size_t at = r.err.find("images/s"); at != std::string::npos; at = r.err.find("images/s", at + 1)) ++draws;
    EXPECT_GE(draws, 1u);
    // The bound follows the time measured around the whole call: 0.35 s allows 3 + 2 = 5 draws. A
    // slow machine gets a higher bound, so the test does not depend on speed.
    EXPECT_LE(draws, static_cast<size_t>(seconds * 10) + 2) << seconds << " s";
    // The last drawn line counts everything, then the summary follows.
    EXPECT_NE(r.err.find("60/60"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("60 converties, 0 ignorées, 0 en échec sur 60"), std::string::npos);
}

TEST(Batch, DryRunWritesNothing) {
    RegisterPictureKinds();
    const std::string dir = MakeTempDir("batch-dry");
    makePictures(dir + "/in", {"a.bmp", "b.bmp"});
    ConvertOutcome r = RunTwin({"--to", "pcx", "--dry-run", "--output-dir", dir + "/out", dir + "/in"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The pairs are expected in name order, one per line, and the output names are the ones a real
    // run would plan.
    EXPECT_EQ(r.out, dir + "/in/a.bmp -> " + dir + "/out/a.pcx\n" + dir + "/in/b.bmp -> " + dir + "/out/b.pcx\n");
    EXPECT_TRUE(filesBelow(dir + "/out").empty());
}

TEST(Batch, ShardsAddUpToTheWholeBatch) {
    RegisterPictureKinds();
    const std::string dir = MakeTempDir("batch-shards");
    std::vector<std::string> names;
    // Multiples of 3 go into the subfolder s: 8 of the 23 names, with the other 15 at the top. The
    // shares thus have to cover nested paths too.
    for (int i = 0; i < 23; ++i) names.push_back((i % 3 ? "" : "s/") + std::string("p") + std::to_string(i) + ".bmp");
    makePictures(dir + "/in", names, 12);
    ConvertOutcome whole = RunTwin({"--to", "png", "--recursive", "--output-dir", dir + "/whole", dir + "/in"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    const auto expected = filesBelow(dir + "/whole");
    ASSERT_EQ(expected.size(), names.size());
    const int n = 4;
    std::map<std::string, std::vector<uint8_t>> united;
    size_t sum = 0;
    // Each shard writes to a folder of its own. In a shared one, a picture given to two shards
    // would be skipped the second time and the overlap would go unseen.
    for (int k = 0; k < n; ++k) {
        const std::string out = dir + "/shard" + std::to_string(k);
        ConvertOutcome r = RunTwin({"--to", "png", "--recursive", "--shard", std::to_string(k) + "/" + std::to_string(n),
                             "--output-dir", out, dir + "/in"});
        EXPECT_EQ(r.status, 0) << r.err;
        auto part = filesBelow(out);
        EXPECT_FALSE(part.empty()) << "shard " << k;  // 23 names over 4 shards
        sum += part.size();
        // insert keeps the first entry for a repeated name, so the union alone hides duplicates;
        // the sum of the sizes is what reveals them.
        united.insert(part.begin(), part.end());
    }
    EXPECT_EQ(sum, expected.size());  // no picture twice
    EXPECT_EQ(united, expected);      // every picture, same bytes
    // The share depends on the path under the folder, not on how the folder is named.
    Shell("cp -r '" + dir + "/in' '" + dir + "/elsewhere'");
    ConvertOutcome a = RunTwin({"--to", "png", "--recursive", "--shard", "1/4", "--dry-run", dir + "/in"});
    ConvertOutcome b = RunTwin({"--to", "png", "--recursive", "--shard", "1/4", "--dry-run", dir + "/elsewhere/"});
    std::string aNames, bNames;
    // This cuts out what lies between "/in/" (4 characters) and the arrow: a line with
    // .../in/p1.bmp -> ... gives "p1.bmp;". The same is done below with "/elsewhere/", 11
    // characters long. That folder is passed with a trailing slash, which must not change the
    // shares either.
    for (const auto& l : lines(a.out)) aNames += l.substr(l.find("/in/") + 4, l.find(" -> ") - l.find("/in/") - 4) + ";";
    for (const auto& l : lines(b.out))
        bNames += l.substr(l.find("/elsewhere/") + 11, l.find(" -> ") - l.find("/elsewhere/") - 11) + ";";
    EXPECT_EQ(aNames, bNames);
    // With a single shard, index 0 is the one possible answer.
    EXPECT_EQ(ShardOf("s/p3.bmp", 1), 0);
}

// Each of these must end with status 1 and a message naming the problem. The input called a is not
// created by the test, so the complaint has to come from the arguments themselves. Shards count
// from 0, which makes 4/4 out of range.
TEST(Batch, UsageErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string errHas;
    } cases[] = {
        {{"--to", "xyz", "a"}, "format inconnu « xyz »"},
        {{"--to", "png"}, "ENTRÉE attendue"},
        {{"--to", "png", "--on-exists", "maybe", "a"}, "skip, rename ou overwrite"},
        {{"--to", "png", "--jobs", "0", "a"}, "--jobs"},
        {{"--to", "png", "--shard", "4/4", "a"}, "0 ≤ K < N"},
        {{"--to", "png", "--shard", "1", "a"}, "0 ≤ K < N"},
        {{"--to", "png", "--memory", "12X", "a"}, "--memory"},
        {{"--output-dir", "o", "a", "b.png"}, "demandent --to"},
        {{"--json=1", "--to", "png", "a"}, "ne prend pas de valeur"},
    };
    for (const auto& c : cases) {
        ConvertOutcome r = RunTwin(c.args);
        EXPECT_EQ(r.status, 1) << c.errHas;
        EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
    }
    TConvertArguments a;
    std::string error;
    // This is the accepting side: the --to=JPG form with an equals sign, a format in capitals, and
    // the suffix G. 2G is 2 × 2^30 = 2147483648, one more than a 32-bit int can hold, hence the
    // 64-bit constant in the check.
    ASSERT_TRUE(ParseConvertArguments({"--memory", "2G", "--to=JPG", "--shard", "2/5", "x"}, a, error)) << error;
    EXPECT_EQ(a.batch.memoryBudget, int64_t{2} << 30);
    EXPECT_EQ(a.batch.kind, TExportKind::JPEG);
    EXPECT_EQ(a.batch.shardIndex, 2);
    EXPECT_EQ(a.batch.shardCount, 5);
}

TEST(Batch, MemoryBudgetHoldsBackLargePictures) {
    RegisterPictureKinds();
    const std::string dir = MakeTempDir("batch-memory");
    std::vector<std::string> names;
    for (int i = 0; i < 8; ++i) names.push_back("p" + std::to_string(i) + ".bmp");
    makePictures(dir + "/in", names, 200);
    std::vector<std::string> errors;
    TBatchSettings settings;
    settings.outputDir = dir + "/out";
    settings.jobs = 8;
    // With side 200 the widths run from 200 to 204, so the estimate is taken for the largest
    // picture the folder can hold.
    const int64_t one = PictureMemoryEstimate(204, 200);
    settings.memoryBudget = one + one / 2;  // room for one picture at a time
    TBatchRun run(PlanBatch(CollectInputs({dir + "/in"}, false, errors), settings), settings);
    run.Run();
    EXPECT_EQ(run.Counts().ok, 8);
    // Without this the upper bound would also pass if nothing were ever reserved. Eight jobs
    // against room for one picture make the budget, not the number of jobs, the limit.
    EXPECT_GT(run.PeakReserved(), 0);
    EXPECT_LE(run.PeakReserved(), settings.memoryBudget);
}

// A JPEG or BMP streamed in bands reserves what the bands hold (never more
// than whole); one that goes whole (progressive coefficients counted,
// noise, a turn) what the whole picture holds, topped up once its
// conversion has chosen.
TEST(Batch, MemoryReservedForStreamedAndWholePictures) {
    RegisterPictureKinds();
    const std::string dir = MakeTempDir("batch-streamed-memory");
    const int w = 300, h = 200;
    auto photo = MakePhotoBitmap(w, h, 6);
    for (const char* folder : {"/in-baseline", "/in-progressive", "/in-bmp"}) ::mkdir((dir + folder).c_str(), 0755);
    // The same photo is saved in both JPEG forms, so a different reservation comes from the way
    // the file is coded and not from its size or content.
    for (bool progressive : {false, true}) {
        TJPEGImage jpeg;
        jpeg.SetProgressiveEncoding(progressive);
        jpeg.Assign(photo.get());
        jpeg.SaveToFile(dir + (progressive ? "/in-progressive/p.jpg" : "/in-baseline/p.jpg"));
    }
    photo->SaveToFile(dir + "/in-bmp/p.bmp");
    TGeometryStep turn;
    turn.kind = TGeometryKind::Rotate;
    // A streamed picture never counts more than it would whole.
    auto streamed = [&](TExportKind kind, bool multiScan) {
        return std::min(StreamedMemoryEstimate(w, h, kind, multiScan), PictureMemoryEstimate(w, h, kind));
    };
    // The baseline and BMP folders appear several times with different work: a contrast change
    // keeps the picture streamed, while noise or a rotation makes it count as whole. multiScan is
    // true for the progressive file alone.
    const struct {
        const char* folder;
        TExportKind kind;
        std::vector<TEffectSetting> effects;
        std::vector<TStep> steps;
        int64_t reserved;
    } cases[] = {
        {"in-baseline", TExportKind::JPEG, {{TEffectKind::Contrast, 30}}, {}, streamed(TExportKind::JPEG, false)},
        {"in-baseline", TExportKind::PNG, {}, {}, streamed(TExportKind::PNG, false)},
        {"in-progressive", TExportKind::PNG, {}, {}, streamed(TExportKind::PNG, true)},
        {"in-baseline", TExportKind::PNG, {{TEffectKind::MonoNoise, 10}}, {},
         PictureMemoryEstimate(w, h, TExportKind::PNG)},
        {"in-baseline", TExportKind::JPEG, {}, {turn}, PictureMemoryEstimate(w, h, TExportKind::JPEG)},
        {"in-bmp", TExportKind::JPEG, {}, {}, streamed(TExportKind::JPEG, false)},
        {"in-bmp", TExportKind::JPEG, {}, {turn}, PictureMemoryEstimate(w, h, TExportKind::JPEG)},
    };
    for (const auto& c : cases) {
        std::vector<std::string> errors;
        TBatchSettings settings;
        settings.outputDir = dir + "/out";
        // Several cases write the same p.jpg or p.png. With the default policy the later ones
        // would be skipped and reserve nothing for a conversion.
        settings.onExists = TExistingPolicy::Overwrite;
        settings.kind = c.kind;
        settings.effects = c.effects;
        settings.steps = c.steps;
        // One job and one picture per folder make the peak equal to that single picture's
        // reservation, which is why it can be compared exactly.
        settings.jobs = 1;
        TBatchRun run(PlanBatch(CollectInputs({dir + "/" + c.folder}, false, errors), settings), settings);
        run.Run();
        const std::string what = std::string(c.folder) + " case " + std::to_string(&c - cases);
        EXPECT_EQ(run.Counts().ok, 1) << what;
        EXPECT_EQ(run.PeakReserved(), c.reserved) << what;
    }
    // At 4000 by 3000, or 12 million pixels, streaming has to cost less than a fifth of the whole
    // picture. The small pictures above do not show such a gain.
    EXPECT_LT(StreamedMemoryEstimate(4000, 3000, TExportKind::JPEG, false),
              PictureMemoryEstimate(4000, 3000, TExportKind::JPEG) / 5);
}

TEST(Batch, CancelStopsStartingAndLeavesNothingPartial) {
    RegisterPictureKinds();
    const std::string dir = MakeTempDir("batch-cancel");
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i) names.push_back("p" + std::to_string(i) + ".bmp");
    makePictures(dir + "/in", names, 40);
    std::vector<std::string> errors;
    TBatchSettings settings;
    settings.outputDir = dir + "/out";
    settings.jobs = 2;
    TBatchRun run(PlanBatch(CollectInputs({dir + "/in"}, false, errors), settings), settings);
    // Written pictures are named together (and only then done): the cancel
    // comes once three have started.
    std::atomic<int> started{0};
    run.OnItemStart = [&](const TBatchItem&, size_t) {
        if (++started >= 3) run.Cancel();
    };
    run.Run();
    const TBatchCounts c = run.Counts();
    // With two jobs the third starts once one picture is done; the other,
    // started, may meet the cancel at its first memory reservation and be
    // held back, not begun.
    EXPECT_GE(c.done, 1);
    EXPECT_LT(c.done, 12);
    const auto files = filesBelow(dir + "/out");
    // The counts and the folder must agree: a picture counted as ok has its file, and no file
    // exists without being counted.
    EXPECT_EQ(static_cast<int>(files.size()), c.ok);  // no temporary, no half-written file
    for (const auto& [name, bytes] : files)
        EXPECT_EQ(bytes, reference(dir + "/in/" + name.substr(0, name.size() - 4) + ".bmp", dir, "png")) << name;
}

// The program itself, interrupted: Ctrl-C, then a kill, then a rerun.
TEST(Batch, InterruptedAndKilledRunsResumeWithSkip) {
    RegisterPictureKinds();
    const std::string dir = MakeTempDir("batch-signal");
    std::vector<std::string> names;
    // Enough pictures, converted one at a time, that the signal always lands
    // mid-run however fast the machine: it comes after the second of 240.
    constexpr int kPictures = 240;
    for (int i = 0; i < kPictures; ++i) names.push_back("p" + std::to_string(i) + ".bmp");
    makePictures(dir + "/in", names, 200);
    // A full, undisturbed run gives the bytes that the interrupted ones are measured against.
    ConvertOutcome whole = RunTwin({"--to", "png", "--output-dir", dir + "/ref", dir + "/in"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    const auto expected = filesBelow(dir + "/ref");

    // The signal needs a separate process, as sending it to this one would end the tests. The
    // child replaces itself with the program at once; if that fails, _exit leaves without running
    // the test process's exit handlers, and 127 cannot pass for the 130 expected after Ctrl-C.
    auto start = [&](const std::string& out) {
        pid_t pid = ::fork();
        if (pid == 0) {
            ::execl(LUMIVANCE_CONVERT, LUMIVANCE_CONVERT, "--to", "png", "--jobs", "1", "--output-dir", out.c_str(),
                    (dir + "/in").c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return pid;
    };
    auto entriesIn = [](const std::string& folder) {
        // The names . and .. are left out, but longer hidden names count. A temporary is therefore
        // seen as a sign of progress before it gets its final name.
        size_t count = 0;
        if (DIR* d = ::opendir(folder.c_str())) {
            while (dirent* e = ::readdir(d)) count += e->d_name[0] != '.' || std::strlen(e->d_name) > 2;
            ::closedir(d);
        }
        return count;
    };
    auto waitForOutputs = [&](const std::string& out, size_t count) {
        // The wait gives up after 20000 sleeps of 200 µs, about 4 seconds, so a program that
        // writes nothing cannot hang the test.
        for (int i = 0; i < 20000 && entriesIn(out) < count; ++i) ::usleep(200);
    };
    for (int sig : {SIGINT, SIGKILL}) {
        const std::string out = dir + (sig == SIGINT ? "/int" : "/kill");
        pid_t pid = start(out);
        waitForOutputs(out, 2);
        ::kill(pid, sig);
        // Waiting for the process to end comes before looking at the folder, so nothing is still
        // writing there.
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (sig == SIGINT) {
            // The program must end by itself with 130, the usual 128 + 2 for SIGINT, rather than
            // be cut down by the signal.
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 130);
        }
        // Whatever is there is whole: every file is an output, byte for byte.
        // A Ctrl-C names every picture written before it ends; a kill may
        // leave hidden temporaries (written, not yet named), which the
        // rerun removes.
        auto partial = filesBelow(out);
        if (sig == SIGINT) {
            // Fewer files than the full run proves that the signal did arrive midway.
            EXPECT_LT(partial.size(), expected.size());
        }
        for (const auto& [name, bytes] : partial) {
            // Hidden files are passed over after a kill alone. After Ctrl-C they are compared like
            // the others and would fail, since no expected name matches them.
            if (name[0] == '.' && sig == SIGKILL) continue;
            ASSERT_TRUE(expected.count(name)) << name;
            EXPECT_EQ(bytes, expected.at(name)) << name;
        }
        // The rerun with skip completes the batch, each picture once.
        ConvertOutcome rerun = RunTwin({"--to", "png", "--output-dir", out, "--json", dir + "/in"});
        EXPECT_EQ(rerun.status, 0) << rerun.err;
        // The two counts must add up to 240: what the first run finished is skipped and the rest
        // is converted, with nothing failed or missing from the report.
        int skipped = 0, ok = 0;
        for (const auto& l : lines(rerun.out)) {
            auto f = parseFlatJson(l, nullptr);
            skipped += f["status"] == "s:skipped";
            ok += f["status"] == "s:ok";
        }
        EXPECT_EQ(skipped + ok, kPictures);
        EXPECT_EQ(filesBelow(out), expected);  // no temporary left
    }
}

TEST(Batch, JobsAreCappedAndTheCapIsSaid) {
    TBatchSettings settings;
    settings.jobs = 100000;
    // The 2000 items are blank and the run is not started. They are there so that the cap, at most
    // 256, is what limits the jobs and not a short list.
    std::vector<TBatchItem> items(2000);
    TBatchRun run(std::move(items), settings);
    EXPECT_EQ(run.Jobs(), MaxBatchJobs());
    EXPECT_LE(MaxBatchJobs(), 256);
    EXPECT_GE(MaxBatchJobs(), 4);

    RegisterPictureKinds();
    const std::string dir = MakeTempDir("batch-jobs");
    makePictures(dir + "/in", {"a.bmp"});
    // Here the list holds one picture, and the message about the lowered number is still expected;
    // the run itself succeeds.
    ConvertOutcome r = RunTwin({"--to", "png", "--jobs", "100000", "--output-dir", dir + "/out", dir + "/in"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("--jobs 100000 ramené à " + std::to_string(MaxBatchJobs())), std::string::npos) << r.err;
}

// File names hold any byte: on standard error a name never starts a line of
// its own nor reaches the terminal as an escape sequence; in JSON two names
// that differ only in bytes that are not UTF-8 stay two names.
TEST(Batch, NamesAreEscapedOnStandardErrorAndKeptDistinctInJson) {
    RegisterPictureKinds();
    const std::string dir = MakeTempDir("batch-names");
    // The name holds a newline followed by what looks like a message of the program, then a colour
    // sequence, then U+009B in UTF-8, a control character that some terminals treat like ESC
    // followed by [.
    const std::string forged = dir + "/in/a\nlumivance-convert: faux\x1b[31m\xc2\x9b.bmp";
    // The bytes FE and FF do not occur in valid UTF-8. Replacing both with one substitute
    // character would make the two names equal.
    makePictures(dir + "/in", {"x\xfe.bmp", "x\xff.bmp"});
    WriteFile(forged, {'B', 'M'});  // broken, so its name is printed
    ConvertOutcome r = RunTwin({"--to", "png", "--output-dir", dir + "/out", dir + "/in"});
    EXPECT_EQ(r.status, 2) << r.err;
    const std::vector<std::string> errLines = lines(r.err);
    // One line for the failure and one for the summary; a newline printed raw would make a third.
    ASSERT_EQ(errLines.size(), 2u) << r.err;
    // rfind with position 0 tests for a prefix. The newline appears as \n, and ESC and both bytes
    // of U+009B as \x with two capital hex digits.
    EXPECT_EQ(errLines[0].rfind("lumivance-convert: " + dir + "/in/a\\nlumivance-convert: faux\\x1B[31m\\xC2\\x9B.bmp: ", 0),
              0u)
        << errLines[0];
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos);

    r = RunTwin({"--to", "png", "--json", "--output-dir", dir + "/json", dir + "/in"});
    std::set<std::string> outputs;
    for (const auto& l : lines(r.out)) {
        EXPECT_EQ(l.find('\x1b'), std::string::npos) << l;
        for (const char* escaped : {"x\\udcfe.png", "x\\udcff.png"})
            if (l.find(escaped) != std::string::npos) outputs.insert(escaped);
    }
    EXPECT_EQ(outputs.size(), 2u) << r.out;
}
