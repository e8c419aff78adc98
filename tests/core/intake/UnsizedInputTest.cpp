// SPDX-License-Identifier: GPL-3.0-or-later
// How bytes reach the readers: every reader takes its file from a FIFO as
// from a regular file, an endless device is refused quickly under any
// extension, and a reader never reads past what it parses.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "codecs/Export.h"
#include "codecs/RegisterPictureKinds.h"
#include "imaging/Bitmap.h"
#include "imaging/Picture.h"
#include "runtime/Exception.h"
#include "runtime/Stream.h"
#include "support/GifBuilder.h"
#include "support/TestSupport.h"

using namespace lumivance;
using namespace lumivance::test;
namespace fs = std::filesystem;

namespace {

void be16(std::vector<uint8_t>& b, int v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
void be32(std::vector<uint8_t>& b, uint32_t v) {
    be16(b, int(v >> 16));
    be16(b, int(v & 0xFFFF));
}

// A 2 × 2 uncompressed RGB SGI file.
std::vector<uint8_t> sgiFile() {
    std::vector<uint8_t> f;
    be16(f, 474);
    f.push_back(0);
    f.push_back(1);
    be16(f, 3), be16(f, 2), be16(f, 2), be16(f, 3);
    be32(f, 0), be32(f, 255), be32(f, 0);
    f.resize(512, 0);
    f.insert(f.end(), 12, 0x80);
    return f;
}

// A 2 × 2 uncompressed RGB layered document.
std::vector<uint8_t> psdFile() {
    std::vector<uint8_t> f = {'8', 'B', 'P', 'S'};
    be16(f, 1);
    f.insert(f.end(), 6, 0);
    be16(f, 3), be32(f, 2), be32(f, 2), be16(f, 8), be16(f, 3);
    be32(f, 0), be32(f, 0), be32(f, 0), be16(f, 0);
    f.insert(f.end(), 12, 0x80);
    return f;
}

// A 3 × 2 GIF with a trailer.
std::vector<uint8_t> gifFile() {
    return GifBuilder().Header(3, 2, {clRed, clBlue}).Frame(0, 0, 3, 2).Pixels(2, {0, 1, 0, 1, 0, 1}).Trailer().Result();
}

// One file per reader, made by our own writers or by hand.
std::map<std::string, std::string> oneFilePerReader(const std::string& dir) {
    auto photo = MakePhotoBitmap(19, 7);
    std::map<std::string, std::string> files;
    const std::pair<const char*, TExportKind> exported[] = {
        {"bmp", TExportKind::BMP}, {"jpg", TExportKind::JPEG}, {"pcx", TExportKind::PCX}, {"png", TExportKind::PNG},
        {"tga", TExportKind::TGA}, {"tif", TExportKind::TIFF}, {"ico", TExportKind::ICO}};
    for (const auto& [ext, kind] : exported) {
        files[ext] = dir + "/in." + ext;
        ExportPicture(kind, *photo, files[ext]);
    }
    files["gif"] = dir + "/in.gif";
    WriteFile(files["gif"], gifFile());
    files["ppm"] = dir + "/in.ppm";
    WritePPM(*photo, files["ppm"]);
    files["sgi"] = dir + "/in.sgi";
    WriteFile(files["sgi"], sgiFile());
    files["psd"] = dir + "/in.psd";
    WriteFile(files["psd"], psdFile());
    return files;
}

}  // namespace

TEST(UnsizedInput, EveryReaderTakesItsFileFromAFifo) {
    RegisterPictureKinds();
    std::signal(SIGPIPE, SIG_IGN);  // a reader that stops early must not end the test
    std::string dir = MakeTempDir("fifo-in");
    for (const auto& [ext, path] : oneFilePerReader(dir)) {
        SCOPED_TRACE(ext);
        TPicture regular;
        regular.LoadFromFile(path);
        std::string fifo = dir + "/pipe." + ext;
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::vector<uint8_t> bytes = ReadFile(path);
        std::thread feeder([&] {
            int fd = ::open(fifo.c_str(), O_WRONLY);
            // Small writes: the reader must gather them, not take the first as the whole file.
            for (size_t at = 0; fd >= 0 && at < bytes.size(); at += 1000)
                if (::write(fd, bytes.data() + at, std::min<size_t>(1000, bytes.size() - at)) < 0) break;
            if (fd >= 0) ::close(fd);
        });
        TPicture piped;
        EXPECT_NO_THROW(piped.LoadFromFile(fifo));
        feeder.join();
        EXPECT_EQ(piped.Width(), regular.Width());
        EXPECT_EQ(piped.Height(), regular.Height());
    }
}

TEST(UnsizedInput, AnEndlessDeviceIsRefusedUnderEveryExtension) {
    RegisterPictureKinds();
    std::string dir = MakeTempDir("zero-in");
    for (const char* ext : {"gif", "bmp", "jpg", "png", "pcx", "tga", "tif", "ico", "ppm", "sgi", "psd"}) {
        SCOPED_TRACE(ext);
        std::string zero = dir + "/zero." + ext;
        fs::create_symlink("/dev/zero", zero);
        TPicture picture;
        try {
            picture.LoadFromFile(zero);
            ADD_FAILURE() << "an endless stream of zeros was accepted";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), FormatMessage(kMsgInputTooLarge, {std::to_string(kMaxUnsizedInput)}));
        }
        EXPECT_TRUE(picture.Graphic() == nullptr);
    }
}

TEST(UnsizedInput, AStreamJustUnderTheCapIsKeptWhole) {
    // A source that only answers in small pieces, like a pipe.
    class Trickle : public TStream {
    public:
        explicit Trickle(int64_t total) : left_(total) {}
        size_t Read(void* buffer, size_t count) override {
            size_t n = static_cast<size_t>(std::min<int64_t>({left_, int64_t(count), 777}));
            std::memset(buffer, 0x5A, n);
            left_ -= static_cast<int64_t>(n);
            return n;
        }
        size_t Write(const void*, size_t) override { return 0; }
        int64_t Seek(int64_t, TSeekOrigin) override { return 0; }

    private:
        int64_t left_;
    };
    for (int64_t total : {int64_t{0}, int64_t{1}, int64_t{3} << 20, int64_t{5} << 20}) {
        Trickle source(total);
        TUnsizedInputCopy copy(source, 5 << 20);
        EXPECT_EQ(copy.Size(), total);
        copy.Seek(-1, TSeekOrigin::soEnd);
        uint8_t last = 0;
        EXPECT_EQ(copy.Read(&last, 1), total > 0 ? 1u : 0u);
    }
    Trickle over((int64_t{5} << 20) + 1);
    EXPECT_THROW(TUnsizedInputCopy(over, 5 << 20), EInvalidGraphic);
}

namespace {

// Bytes this process has read from files so far.
int64_t bytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    int64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return -1;
}

}  // namespace

TEST(UnsizedInput, APaddedGifIsReadOnlyAsFarAsItsTrailer) {
    RegisterPictureKinds();
    std::string dir = MakeTempDir("padded-gif");
    std::string big = dir + "/padded.gif";
    WriteFile(big, gifFile());
    fs::resize_file(big, int64_t{5} << 30);  // sparse: 5 GiB of zeros after the picture
    const int64_t before = bytesRead();
    TPicture picture;
    picture.LoadFromFile(big);
    const int64_t read = bytesRead() - before;
    EXPECT_EQ(picture.Width(), 3);
    if (before >= 0) {
        EXPECT_LT(read, int64_t{4} << 20) << "the padding was read";
    }
}
