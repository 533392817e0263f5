// Sources from outside, through the whole program: header bombs, narrow
// pictures, damaged files, special files and colour profiles.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <QImage>

#include "engine/codecs/JpegPicture.h"
#include "engine/codecs/HeifPicture.h"
#include "tests/cli/BatchProgram.h"
#include "tests/support/TestSupport.h"

namespace pixtrimmo {

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

void Put16(Bytes& b, unsigned v, bool bigEndian = false) {
    b.push_back(static_cast<std::uint8_t>(bigEndian ? v >> 8 : v));
    b.push_back(static_cast<std::uint8_t>(bigEndian ? v : v >> 8));
}
void Put32(Bytes& b, std::uint32_t v, bool bigEndian = false) {
    if (bigEndian) {
        Put16(b, v >> 16, true);
        Put16(b, v & 0xFFFF, true);
    } else {
        Put16(b, v & 0xFFFF);
        Put16(b, v >> 16);
    }
}
void Put(Bytes& b, const std::string& text) {
    b.insert(b.end(), text.begin(), text.end());
}

std::uint32_t Crc32(const std::uint8_t* data, std::size_t n) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

/// A PNG chunk with its length and checksum.
void PngChunk(Bytes& b, const std::string& type, const Bytes& data) {
    Put32(b, static_cast<std::uint32_t>(data.size()), true);
    const std::size_t start = b.size();
    Put(b, type);
    b.insert(b.end(), data.begin(), data.end());
    Put32(b, Crc32(b.data() + start, b.size() - start), true);
}

constexpr unsigned kClaim = 60000;

/// Files of a few dozen bytes whose headers claim 60000 x 60000 pixels.
Bytes GifBomb() {
    Bytes b;
    Put(b, "GIF89a");
    Put16(b, kClaim);
    Put16(b, kClaim);
    b.insert(b.end(), {0x00, 0x00, 0x00, 0x2C, 0, 0, 0, 0});
    Put16(b, kClaim);
    Put16(b, kClaim);
    b.insert(b.end(), {0x00, 0x08, 0x02, 0x4C, 0x01, 0x00, 0x3B});
    return b;
}
Bytes PngBomb() {
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    Put32(ihdr, kClaim, true);
    Put32(ihdr, kClaim, true);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    PngChunk(b, "IHDR", ihdr);
    PngChunk(b, "IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    PngChunk(b, "IEND", {});
    return b;
}
Bytes BmpBomb() {
    Bytes b;
    Put(b, "BM");
    Put32(b, 58);
    Put32(b, 0);
    Put32(b, 54);
    Put32(b, 40);
    Put32(b, kClaim);
    Put32(b, kClaim);
    Put16(b, 1);
    Put16(b, 24);
    for (int i = 0; i < 6; ++i)
        Put32(b, 0);
    Put32(b, 0);
    return b;
}
Bytes TiffBomb() {
    Bytes b;
    Put(b, "II");
    Put16(b, 42);
    Put32(b, 8);
    Put16(b, 3); // entries
    const auto entry = [&b](unsigned tag, unsigned type, std::uint32_t value) {
        Put16(b, tag);
        Put16(b, type);
        Put32(b, 1);
        Put32(b, value);
    };
    entry(256, 4, kClaim); // ImageWidth
    entry(257, 4, kClaim); // ImageLength
    entry(273, 4, 8);      // StripOffsets
    Put32(b, 0);
    return b;
}
Bytes WebpBomb() {
    Bytes b;
    Put(b, "RIFF");
    Put32(b, 4 + 8 + 10);
    Put(b, "WEBPVP8X");
    Put32(b, 10);
    b.insert(b.end(), {0x02, 0, 0, 0}); // an animation: the canvas gives the size
    for (int i = 0; i < 2; ++i) {
        const unsigned v = kClaim - 1;
        b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16)});
    }
    return b;
}
Bytes JpegBomb() {
    // FF D8 and then a stray byte where a marker should be.
    Bytes b = {0xFF, 0xD8, 0x07, 0xFF, 0xC0};
    Put16(b, 11, true);
    b.push_back(8);
    Put16(b, kClaim, true);
    Put16(b, kClaim, true);
    b.insert(b.end(), {1, 1, 0x11, 0, 0xFF, 0xDA});
    Put16(b, 8, true);
    b.insert(b.end(), {1, 1, 0x00, 0, 63, 0, 0xFF, 0xD9});
    return b;
}

std::size_t CountLines(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(DecoderSafety, HeaderBombsAreRefusedFromTheirHeaderNamingTheirClaim) {
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {{"a.gif", GifBomb()},  {"b.png", PngBomb()},   {"c.bmp", BmpBomb()},
                 {"d.tif", TiffBomb()}, {"e.webp", WebpBomb()}, {"f.jpg", JpegBomb()}};
    TempDir dir;
    for (const Case& c : cases) {
        EXPECT_LT(c.bytes.size(), 100u) << c.name;
        WriteFile(dir / ("Fotos/" + std::string(c.name)), c.bytes);
    }
    WritePicture(dir / "Fotos/z.jpg", 40, 30);
    // One worker with a small budget: a bomb would take it far beyond.
    const Outcome o =
        RunBatch(dir, "--jobs 1 --memory-limit 100 --edge 640 '" + dir / "Fotos" + "'");
    EXPECT_EQ(o.exitCode, 1) << o.err;
    for (const Case& c : cases)
        EXPECT_NE(o.out.find("File " + dir / ("Fotos/" + std::string(c.name)) +
                             " could not be read (the picture has 60000 x 60000 pixels, more than "
                             "the limit of 536 megapixels)\n"),
                  std::string::npos)
            << c.name << "\n"
            << o.out;
    EXPECT_EQ(CountLines(o.out, "could not be read"), std::size(cases)) << o.out;
    EXPECT_EQ(JpegSize(dir / "Fotos_MAXSIZE640/z.jpg"), QSize(640, 480));
}

TEST(DecoderSafety, NarrowPicturesStayWithinTheLimitOrGetTheirLine) {
    struct Shape {
        const char* name;
        int width, height;
    } shapes[] = {{"wide.png", 4000, 3}, {"tall.png", 3, 5000}, {"flat.png", 2000, 2}};
    struct Limit {
        const char* option;
        bool width, height; // the sides it limits
    } limits[] = {
        {"--edge 640", true, true}, {"--width 640", true, false}, {"--height 640", false, true}};
    TempDir dir;
    for (const Shape& s : shapes) {
        QImage picture(s.width, s.height, QImage::Format_RGB888);
        picture.fill(Qt::darkCyan);
        fs::create_directories(dir / "Fotos");
        ASSERT_TRUE(picture.save(QString::fromStdString(dir / ("Fotos/" + std::string(s.name)))));
    }
    for (const Limit& l : limits) {
        const std::string dest = dir / ("out/" + std::string(l.option).substr(2, 4) + "/");
        const Outcome o =
            RunBatch(dir, std::string(l.option) + " --dest '" + dest + "' '" + dir / "Fotos" + "'");
        for (const Shape& s : shapes) {
            SCOPED_TRACE(std::string(l.option) + " " + s.name);
            const std::string out = dest + fs::path(s.name).stem().string() + ".jpg";
            if (!fs::exists(out)) {
                EXPECT_NE(o.out.find(dir / ("Fotos/" + std::string(s.name))), std::string::npos)
                    << o.out;
                continue;
            }
            EXPECT_EQ(o.out.find(dir / ("Fotos/" + std::string(s.name))), std::string::npos)
                << o.out;
            const QSize size = JpegSize(out);
            EXPECT_GE(size.width(), 1);
            EXPECT_GE(size.height(), 1);
            if (l.width)
                EXPECT_LE(size.width(), 640);
            if (l.height)
                EXPECT_LE(size.height(), 640);
        }
    }
}

TEST(DecoderSafety, AFifoWithAPicturesNameIsToldAndNeverOpened) {
    TempDir dir;
    WritePicture(dir / "Fotos/a.jpg", 40, 30);
    fs::create_directories(dir / "Fotos/sub");
    ASSERT_EQ(::mkfifo((dir / "Fotos/sub/x.jpg").c_str(), 0644), 0);
    // Opening the FIFO for reading would wait for a writer for ever.
    const Outcome o = RunBatch(dir, "--edge 100 '" + dir / "Fotos" + "'", "timeout 60");
    EXPECT_EQ(o.exitCode, 1) << o.err;
    EXPECT_NE(
        o.out.find("File " + dir / "Fotos/sub/x.jpg" + " could not be read (not a regular file)\n"),
        std::string::npos)
        << o.out;
    EXPECT_EQ(CountLines(o.out, "x.jpg"), 1u) << o.out;
    EXPECT_TRUE(fs::exists(dir / "Fotos_MAXSIZE100/a.jpg"));
}

// Cut-off files decode the same way every time, with one line each.
TEST(DecoderSafety, CutOffFilesGiveTheSameBytesEveryTimeAndOneLineEach) {
    if (!HaveTool("convert"))
        GTEST_SKIP() << "ImageMagick missing";
    TempDir dir;
    const std::string made = dir / "made/";
    fs::create_directories(made);
    WriteNoisePicture(made + "c.jpg", 300, 200);
    ASSERT_EQ(RunCommand("convert '" + made + "c.jpg' '" + made + "a.bmp'"), 0);
    ASSERT_EQ(RunCommand("convert '" + made + "c.jpg' -colors 64 '" + made + "b.gif'"), 0);
    ASSERT_EQ(RunCommand("convert '" + made + "c.jpg' '" + made + "d.png'"), 0);
    for (const char* name : {"a.bmp", "b.gif", "c.jpg", "d.png"}) {
        const Bytes whole = ReadFile(made + name);
        WriteFile(dir / ("Fotos/" + std::string(name)),
                  Bytes(whole.begin(), whole.begin() + whole.size() * 3 / 5));
    }
    std::map<std::string, std::uint64_t> first;
    for (int run = 0; run < 2; ++run) {
        const Outcome o = RunBatch(dir, "--edge 200 --overwrite '" + dir / "Fotos" + "'");
        EXPECT_EQ(o.exitCode, 1) << o.err;
        for (const char* name : {"a.bmp", "b.gif", "c.jpg", "d.png"}) {
            EXPECT_EQ(CountLines(o.out, dir / ("Fotos/" + std::string(name))), 1u) << name << "\n"
                                                                                   << o.out;
            EXPECT_NE(
                o.out.find("File " + dir / ("Fotos/" + std::string(name)) + " is incomplete ("),
                std::string::npos)
                << name << "\n"
                << o.out;
        }
        const auto sums = TreeChecksums(dir / "Fotos_MAXSIZE200");
        EXPECT_EQ(sums.size(), 4u);
        if (run == 0)
            first = sums;
        else
            EXPECT_EQ(sums, first);
    }
}

// The colour profile of every source format reaches the output byte for byte,
// in both kinds of run.
TEST(DecoderSafety, ColourProfilesOfEveryFormatAreCarriedByteForByte) {
    if (!HaveTool("convert"))
        GTEST_SKIP() << "ImageMagick missing";
    TempDir dir;
    const std::string src = dir / "Fotos/";
    fs::create_directories(src);
    const std::string camera = FixturePath("olympus_e420_motorola_icc.jpg");
    fs::copy_file(camera, src + "a.jpg");
    fs::copy_file(FixturePath("formats/phone_upright_exif_gps_icc.heic"), src + "b.heic");
    ASSERT_EQ(RunCommand("convert '" + camera + "' '" + dir / "profile.icc" + "'"), 0);
    for (const char* name : {"c.tif", "d.png", "e.webp"})
        ASSERT_EQ(RunCommand("convert -size 300x200 plasma:fractal -seed 7 -profile '" +
                             dir / "profile.icc" + "' -define png:preserve-iCCP=true '" + src +
                             name + "' 2>/dev/null"),
                  0)
            << name;
    const auto sourceProfile = [&](const std::string& name) {
        if (name == "b.heic") {
            HeifMetadata metadata;
            EXPECT_TRUE(ReadHeifMetadata(src + name, metadata));
            return metadata.icc;
        }
        // The camera's profile, which the others were given.
        return ReadFile(dir / "profile.icc");
    };
    for (const char* run : {"--edge 64", "--target-kb 8"}) {
        const std::string dest = dir / "out/";
        fs::remove_all(dest);
        const Outcome o = RunBatch(dir, std::string(run) + " --dest '" + dest + "' '" + src + "'");
        EXPECT_EQ(o.exitCode, 0) << run << "\n" << o.out << o.err;
        for (const char* name : {"a.jpg", "b.heic", "c.tif", "d.png", "e.webp"}) {
            SCOPED_TRACE(std::string(run) + " " + name);
            const Bytes expected = sourceProfile(name);
            ASSERT_FALSE(expected.empty());
            JpegPicture output;
            ASSERT_NO_THROW(output.loadFromFile(dest + fs::path(name).stem().string() + ".jpg"));
            EXPECT_EQ(output.iccProfile(), expected);
        }
    }
}

} // namespace pixtrimmo
