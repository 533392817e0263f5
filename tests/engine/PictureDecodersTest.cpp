#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include <QImage>
#include <tiffio.h>

#include "engine/metadata/ExifReader.h"
#include "engine/codecs/Picture.h"
#include "engine/codecs/SourceFile.h"
#include "engine/codecs/SourcePicture.h"
#include "engine/codecs/LibraryMessages.h"
#include "tests/support/HeaderBombs.h"
#include "tests/support/TestSupport.h"

namespace pixtrimmo {

namespace {

std::string Formats(const std::string& name) {
    return FixturePath("formats/" + name);
}

/// Standard error goes into a file while the object lives (or until text()).
class StderrCapture {
public:
    explicit StderrCapture(std::string file) : file_(std::move(file)) {
        std::fflush(stderr);
        saved_ = ::dup(2);
        const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~StderrCapture() { restore(); }
    std::string text() {
        restore();
        const std::vector<std::uint8_t> bytes = ReadFile(file_);
        return std::string(bytes.begin(), bytes.end());
    }

private:
    void restore() {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }
    std::string file_;
    int saved_ = -1;
};

/// The loaded picture's colours as a Qt image, to look at its pixels.
QImage Pixels(const Picture& picture) {
    Picture colour = picture.clone();
    colour.toColour();
    return colour.toBitmap();
}

bool IsRed(QRgb pixel) {
    return qRed(pixel) > 180 && qGreen(pixel) < 80 && qBlue(pixel) < 80;
}

} // namespace

// The fixtures mark their top-left corner with a red square; a picture that
// stands the right way up shows it where the camera had it.
TEST(PictureDecoders, EveryFormatLoadsUprightAtItsSize) {
    struct Case {
        const char* file;
        int width;
        int height;
        int channels;
        int redX, redY; // a pixel inside the red square
    } cases[] = {
        {"bmp_v5_rgb24.bmp", 40, 30, 3, 3, 3},
        {"bmp_v4_rgb24.bmp", 40, 30, 3, 3, 3},
        {"tiff_exif_sony.tif", 48, 36, 4, 3, 3}, // with an alpha channel
        {"phone_exif_icc.avif", 96, 64, 3, 3, 3},
        // Stored 96 x 64 and turned 90 degrees clockwise by its irot box.
        {"phone_upright_exif_gps_icc.heic", 64, 96, 3, 64 - 4, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Picture picture;
        const DecodeOutcome loaded = LoadPicture(picture, Formats(c.file));
        ASSERT_TRUE(loaded.ok) << loaded.reason;
        EXPECT_TRUE(loaded.incomplete.empty());
        EXPECT_EQ(picture.width(), c.width);
        EXPECT_EQ(picture.height(), c.height);
        EXPECT_EQ(picture.channels(), c.channels);
        const QImage pixels = Pixels(picture);
        ASSERT_EQ(pixels.size(), QSize(int(c.width), int(c.height)));
        EXPECT_TRUE(IsRed(pixels.pixel(c.redX, c.redY)));
        // The opposite corner is not red: the picture is not mirrored.
        EXPECT_FALSE(IsRed(pixels.pixel(int(c.width) - 1 - c.redX, int(c.height) - 1 - c.redY)));
    }
}

// A JPEG decoder lets go of the mapped bytes it has read; they come back
// from the file: the same bytes, and the same picture when decoded again.
TEST(PictureDecoders, BytesLetGoOfComeBackFromTheFile) {
    TempDir dir;
    WritePicture(dir / "a.jpg", 1600, 1200, 98);
    const SourceFile source = SourceFile::open(dir / "a.jpg");
    ASSERT_GT(source.bytes().size(), 64u * 1024);
    const std::vector<std::uint8_t> before(source.bytes().begin(), source.bytes().end());
    Picture first, second;
    ASSERT_TRUE(DecodeSource(source, first, 4).ok);
    source.letGoBefore(source.bytes().size());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), source.bytes().begin()));
    ASSERT_TRUE(DecodeSource(source, second, 4).ok);
    EXPECT_EQ(first.toBitmap(), second.toBitmap());
    EXPECT_EQ(first.width(), 800);
}

// Rows reduced as the decoder gives them make the same picture as the whole
// picture decoded and then reduced, for each kind of source; a plain RGB
// TIFF, read strip by strip or a row of tiles at a time, has the pixels of
// the same picture as PNG.
TEST(PictureDecoders, ReducedOnTheWayEqualsDecodedThenReduced) {
    if (!HaveTool("convert"))
        GTEST_SKIP() << "ImageMagick missing";
    TempDir dir;
    WriteNoisePicture(dir / "noise.jpg", 320, 240);
    const std::string from = "'" + dir / "noise.jpg" + "' ";
    const struct {
        const char* name;
        const char* options;
    } made[] = {
        {"plain.png", ""},
        {"interlaced.png", "-interlace PNG "},
        {"alpha.png", "-alpha set -channel A -evaluate set 60% +channel "},
        {"grey.png", "-colorspace Gray -type Grayscale "},
        {"lzw.tif", "-compress LZW -define tiff:predictor=2 -define tiff:rows-per-strip=7 "},
        {"planes.tif", "-interlace Plane "},
        {"tiles.tif", "-compress Zip -define tiff:tile-geometry=96x80 "},
    };
    for (const auto& m : made)
        ASSERT_EQ(RunCommand("convert " + from + m.options + "'" + dir / m.name + "'"), 0)
            << m.name;
    const std::vector<std::uint8_t> png = ReadFile(dir / "plain.png");
    WriteFile(dir / "cut.png", {png.begin(), png.begin() + png.size() * 3 / 5});
    const QImage plain = [&] {
        Picture picture;
        EXPECT_TRUE(LoadPicture(picture, dir / "plain.png").ok);
        return picture.toBitmap();
    }();
    for (const char* name : {"noise.jpg", "plain.png", "interlaced.png", "alpha.png", "grey.png",
                             "lzw.tif", "planes.tif", "tiles.tif", "cut.png"}) {
        SCOPED_TRACE(name);
        const SourceFile source = SourceFile::open(dir / name);
        Picture whole, reduced;
        const DecodeOutcome all = DecodeSource(source, whole, 8);
        ASSERT_TRUE(all.ok) << all.reason;
        EXPECT_EQ(all.incomplete.empty(), std::string(name) != "cut.png");
        if (std::string(name).ends_with(".tif")) {
            EXPECT_EQ(whole.toBitmap(), plain);
        }
        const int channels = whole.channels();
        ASSERT_TRUE(whole.resample(101, 77, ScaleFilter::Lanczos3));
        const DecodeOutcome onTheWay = DecodeSource(source, reduced, 8, {101, 77});
        ASSERT_TRUE(onTheWay.ok) << onTheWay.reason;
        EXPECT_EQ(onTheWay.incomplete, all.incomplete);
        EXPECT_EQ(reduced.channels(), channels);
        const PixelPlane a = whole.plane(), b = reduced.plane();
        ASSERT_EQ(b.width, 101);
        ASSERT_EQ(b.height, 77);
        for (int y = 0; y < 77; ++y)
            ASSERT_TRUE(std::equal(a.data + a.stride * y, a.data + a.stride * y + 101 * a.channels,
                                   b.data + b.stride * y))
                << "row " << y;
    }
}

// A plain RGB TIFF in tiles is read a row of tiles at a time: the pixels of
// libtiff's whole-picture RGBA read, whatever the tiles' size against the
// picture's. A damaged tile keeps what could be read of it; the rest is grey.
TEST(PictureDecoders, TiledTiffReadByRowsOfTilesHasThePixelsOfTheWholePictureRead) {
    TempDir dir;
    const struct {
        int width, height, tileWidth, tileHeight;
        int damagedColumn = -1, damagedRow = -1; // the tile stored cut in half
    } layouts[] = {
        {101, 67, 16, 16},  {101, 67, 48, 32}, {101, 67, 256, 16},
        {40, 300, 16, 256}, {64, 64, 64, 64},  {101, 67, 16, 16, 2, 1},
    };
    for (const auto& l : layouts) {
        const std::string name = std::to_string(l.width) + "x" + std::to_string(l.height) + "_" +
                                 std::to_string(l.tileWidth) + "x" + std::to_string(l.tileHeight) +
                                 (l.damagedColumn >= 0 ? "_damaged.tif" : ".tif");
        SCOPED_TRACE(name);
        const QImage noise = [&] {
            WriteNoisePicture(dir / "noise.png", l.width, l.height);
            return QImage(QString::fromStdString(dir / "noise.png"))
                .convertToFormat(QImage::Format_RGB888);
        }();
        // Each tile padded past the picture with bytes that must not show.
        const auto tile = [&](int column, int row) {
            std::vector<std::uint8_t> pixels(std::size_t(l.tileWidth) * l.tileHeight * 3, 7);
            for (int y = 0; y < l.tileHeight && row * l.tileHeight + y < l.height; ++y) {
                const int from = column * l.tileWidth;
                const int n = std::min(l.tileWidth, l.width - from);
                std::memcpy(&pixels[std::size_t(y) * l.tileWidth * 3],
                            noise.constScanLine(row * l.tileHeight + y) + from * 3,
                            std::size_t(n) * 3);
            }
            std::vector<std::uint8_t> stored = Deflated(pixels);
            if (column == l.damagedColumn && row == l.damagedRow)
                stored.resize(stored.size() / 2);
            return stored;
        };
        WriteFile(dir / name, DeflateTiledTiff(l.width, l.height, l.tileWidth, l.tileHeight, tile));

        Picture picture;
        const DecodeOutcome read = LoadPicture(picture, dir / name);
        ASSERT_TRUE(read.ok) << read.reason;
        EXPECT_EQ(read.incomplete.empty(), l.damagedColumn < 0) << read.incomplete;
        ASSERT_EQ(picture.width(), l.width);
        ASSERT_EQ(picture.height(), l.height);
        std::vector<std::uint32_t> whole(std::size_t(l.width) * l.height);
        TIFF* tif = TIFFOpen((dir / name).c_str(), "r");
        ASSERT_NE(tif, nullptr);
        const int wholeRead =
            TIFFReadRGBAImageOriented(tif, l.width, l.height, whole.data(), ORIENTATION_TOPLEFT, 0);
        TIFFClose(tif);
        int differ = 0, grey = 0;
        for (int y = 0; y < l.height; ++y) {
            const std::uint8_t* row = picture.row(y);   // blue, green, red
            const uchar* made = noise.constScanLine(y); // red, green, blue
            for (int x = 0; x < l.width; ++x) {
                const std::uint8_t* p = row + x * 3;
                const std::uint32_t w = whole[std::size_t(y) * l.width + x];
                const bool inDamaged =
                    x / l.tileWidth == l.damagedColumn && y / l.tileHeight == l.damagedRow;
                const bool asMade =
                    p[2] == made[x * 3] && p[1] == made[x * 3 + 1] && p[0] == made[x * 3 + 2];
                const bool isGrey =
                    p[0] == MissingRowsGrey && p[1] == MissingRowsGrey && p[2] == MissingRowsGrey;
                if (inDamaged) {
                    EXPECT_TRUE(asMade || isGrey) << x << "," << y;
                    grey += isGrey;
                } else {
                    differ += !asMade;
                    if (wholeRead)
                        differ += p[2] != TIFFGetR(w) || p[1] != TIFFGetG(w) || p[0] != TIFFGetB(w);
                }
            }
        }
        EXPECT_EQ(differ, 0);
        if (l.damagedColumn < 0) {
            EXPECT_TRUE(wholeRead);
        } else {
            // Its second half, at least, is grey.
            EXPECT_GE(grey, l.tileWidth * l.tileHeight / 2);
        }
    }
}

TEST(PictureDecoders, SecondDecoderKeepsGreyAndTransparency) {
    if (!HaveTool("convert"))
        GTEST_SKIP() << "ImageMagick missing";
    TempDir dir;
    ASSERT_EQ(RunCommand("convert -size 20x10 gradient:black-white -type Grayscale BMP:'" +
                         dir / "grey.bmp" + "'"),
              0);
    ASSERT_EQ(
        RunCommand("convert -size 20x10 'xc:rgba(200,0,0,0.5)' BMP:'" + dir / "alpha.bmp" + "'"),
        0);
    Picture picture;
    ASSERT_TRUE(LoadPicture(picture, dir / "grey.bmp").ok);
    EXPECT_EQ(picture.channels(), 1);
    EXPECT_EQ(picture.decodedBits(), 8); // the edge run widens it to colour
    EXPECT_TRUE(picture.toColour());
    ASSERT_TRUE(LoadPicture(picture, dir / "alpha.bmp").ok);
    EXPECT_EQ(picture.channels(), 4);
    EXPECT_EQ(picture.width(), 20);
}

TEST(PictureDecoders, UnreadableFilesFailWithTheLibrarysReason) {
    TempDir dir;
    const std::vector<std::uint8_t> heic = ReadFile(Formats("phone_upright_exif_gps_icc.heic"));
    WriteFile(dir / "cut.heic", std::vector<std::uint8_t>(heic.begin(), heic.begin() + 400));
    WriteTextFile(dir / "notes.xyz", "not a picture");

    Picture picture;
    // Random bytes named .bmp: no picture, and the old one is gone.
    ASSERT_TRUE(LoadPicture(picture, Formats("bmp_v4_rgb24.bmp")).ok);
    DecodeOutcome loaded = LoadPicture(picture, Formats("x.bmp"));
    EXPECT_FALSE(loaded.ok);
    EXPECT_FALSE(picture.isValid());
    EXPECT_EQ(loaded.reason, "Invalid magic number"); // FreeImage's words
    // A cut HEIF file: libheif's words.
    loaded = LoadPicture(picture, dir / "cut.heic");
    EXPECT_FALSE(loaded.ok);
    EXPECT_FALSE(loaded.reason.empty());
    loaded = LoadPicture(picture, dir / "notes.xyz");
    EXPECT_FALSE(loaded.ok);
    EXPECT_EQ(loaded.reason, "unknown file format");
    loaded = LoadPicture(picture, dir / "missing.png");
    EXPECT_FALSE(loaded.ok);
    EXPECT_EQ(loaded.reason, "No such file or directory");
}

TEST(LibraryMessages, QuietByDefaultAndNamedByFileWhenVerbose) {
    TempDir dir;
    const std::string tiff = Formats("tiff_exif_sony.tif");
    const std::string random = Formats("x.bmp");
    const auto readAll = [&] {
        Picture picture;
        ExifReader reader;
        for (const char* name :
             {"bmp_v5_rgb24.bmp", "bmp_v4_rgb24.bmp", "tiff_exif_sony.tif", "phone_exif_icc.avif",
              "phone_upright_exif_gps_icc.heic", "x.bmp"}) {
            LoadPicture(picture, Formats(name)).ok;
            reader.ReadSourceMetadata(Formats(name));
        }
    };
    {
        StderrCapture capture(dir / "quiet.txt");
        readAll();
        EXPECT_EQ(capture.text(), "");
    }
    SetLibraryMessagesVerbose(true);
    StderrCapture capture(dir / "verbose.txt");
    readAll();
    const std::string text = capture.text();
    SetLibraryMessagesVerbose(false);
    EXPECT_NE(text.find(tiff + ": libtiff "), std::string::npos) << text;
    EXPECT_NE(text.find(random + ": FreeImage error: Invalid magic number\n"), std::string::npos)
        << text;
    // Every line names its file.
    std::size_t lines = 0;
    for (std::size_t at = 0; at < text.size(); at = text.find('\n', at) + 1, ++lines)
        EXPECT_EQ(text.compare(at, FixturePath("formats/").size(), FixturePath("formats/")), 0)
            << text.substr(at, 80);
    EXPECT_GE(lines, 3u);
}

// A name is printed escaped, also where a library quotes it in its own text.
TEST(LibraryMessages, NamesAreEscapedWhenVerbose) {
    TempDir dir;
    const std::string tiff = dir / "scan\x1b[2J\r.tif";
    const std::string random = dir / "noise\x1b]0;title\x07.bmp";
    WriteFile(tiff, ReadFile(Formats("tiff_exif_sony.tif")));
    WriteFile(random, ReadFile(Formats("x.bmp")));
    SetLibraryMessagesVerbose(true);
    StderrCapture capture(dir / "verbose.txt");
    for (const std::string& path : {tiff, random}) {
        Picture picture;
        LoadPicture(picture, path);
    }
    const std::string text = capture.text();
    SetLibraryMessagesVerbose(false);
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
    EXPECT_EQ(text.find('\r'), std::string::npos) << text;
    EXPECT_EQ(text.find('\x07'), std::string::npos) << text;
    EXPECT_NE(text.find(dir / "scan\\x1b[2J\\x0d.tif: libtiff "), std::string::npos) << text;
    EXPECT_NE(text.find(dir / "noise\\x1b]0;title\\x07.bmp: FreeImage error: "), std::string::npos)
        << text;
}

} // namespace pixtrimmo
