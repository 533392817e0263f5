#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

#include <FreeImage.h>

#include <QImage>

#include "engine/codecs/FreeImageDecoder.h"
#include "engine/codecs/Picture.h"
#include "engine/codecs/SourcePicture.h"
#include "tests/support/TestSupport.h"

namespace pixtrimmo {

namespace {

/// FreeImage's own reader, to try what it makes of palettes, one bit and
/// sixteen bits.
bool LoadWithFreeImage(Picture& picture, const std::string& path) {
    const std::vector<std::uint8_t> bytes = ReadFile(path);
    std::string reason;
    return DecodeWithFreeImage(bytes, path, picture, reason);
}

QRgb PixelAt(const Picture& picture, int x, int y) {
    Picture colour = picture.clone();
    EXPECT_TRUE(colour.toColour());
    return colour.toBitmap().pixel(x, y);
}

} // namespace

TEST(FreeImageDecoder, LoadsByContentThenByNameAndReleasesOnFailure) {
    TempDir dir;
    WritePicture(dir / "a.png", 30, 20);
    std::filesystem::copy_file(dir / "a.png", dir / "png-named.jpg"); // content wins
    WriteTextFile(dir / "text.jpg", "not a picture");
    WriteTextFile(dir / "unknown.xyz", "not a picture");

    Picture picture;
    EXPECT_FALSE(picture.isValid());
    ASSERT_TRUE(LoadPicture(picture, dir / "png-named.jpg").ok);
    EXPECT_EQ(picture.width(), 30);
    EXPECT_EQ(picture.height(), 20);
    // A clone has pixels of its own.
    const Picture copy = picture.clone();
    const QImage pixels = picture.toBitmap();
    picture.release();
    EXPECT_FALSE(picture.isValid());
    EXPECT_EQ(copy.toBitmap(), pixels);
    // Unknown by content and by name, or known by name but unreadable:
    // released, nothing loaded.
    EXPECT_FALSE(LoadPicture(picture, dir / "unknown.xyz").ok);
    EXPECT_FALSE(picture.isValid());
    EXPECT_FALSE(LoadPicture(picture, dir / "text.jpg").ok);
    EXPECT_FALSE(picture.isValid());
    EXPECT_FALSE(LoadPicture(picture, dir / "missing.png").ok);
}

// Palettes and small palettes of grey and of colours come as 8-bit samples
// (grey stays grey, the rest becomes colour); 16-bit samples stay 16-bit
// until they come down to 8 bits for the encoder.
TEST(FreeImageDecoder, EveryKindOfPixelComesAsWholeSamples) {
    TempDir dir;
    QImage indexed(40, 40, QImage::Format_Indexed8);
    indexed.setColorCount(256);
    for (int i = 0; i < 256; ++i)
        indexed.setColor(i, qRgb(i, 255 - i, i / 2));
    indexed.fill(7);
    ASSERT_TRUE(indexed.save(QString::fromStdString(dir / "p.bmp")));
    QImage mono(64, 64, QImage::Format_Mono);
    mono.fill(1);
    ASSERT_TRUE(mono.save(QString::fromStdString(dir / "m.bmp")));
    QImage red(64, 64, QImage::Format_Mono);
    red.setColorTable({qRgb(200, 0, 0), qRgb(0, 0, 200)});
    red.fill(0);
    ASSERT_TRUE(red.save(QString::fromStdString(dir / "red.bmp")));
    QImage deep(16, 16, QImage::Format_RGBX64);
    deep.fill(QColor(100, 150, 200));
    ASSERT_TRUE(deep.save(QString::fromStdString(dir / "deep.png")));
    QImage alpha(20, 10, QImage::Format_ARGB32);
    alpha.fill(qRgba(10, 20, 30, 128));
    ASSERT_TRUE(alpha.save(QString::fromStdString(dir / "rgba.png")));

    struct Case {
        const char* file;
        int channels;
        int bitDepth;
        int decodedBits;
        QRgb pixel;
    };
    for (const Case& c :
         {Case{"p.bmp", 3, 8, 8, qRgb(7, 248, 3)}, Case{"m.bmp", 1, 8, 1, qRgb(255, 255, 255)},
          Case{"red.bmp", 3, 8, 1, qRgb(200, 0, 0)},
          Case{"deep.png", 3, 16, 48, qRgb(100, 150, 200)},
          Case{"rgba.png", 4, 8, 32, qRgb(10, 20, 30)}}) {
        SCOPED_TRACE(c.file);
        Picture picture;
        ASSERT_TRUE(LoadWithFreeImage(picture, dir / c.file));
        EXPECT_EQ(picture.channels(), c.channels);
        EXPECT_EQ(picture.bitDepth(), c.bitDepth);
        EXPECT_EQ(picture.decodedBits(), c.decodedBits);
        EXPECT_EQ(PixelAt(picture, 5, 5), c.pixel);
        // The box filter keeps the kind of picture; a side of 0 gives none.
        ASSERT_TRUE(picture.resample(10, 5, ScaleFilter::Box));
        EXPECT_EQ(picture.width(), 10);
        EXPECT_EQ(picture.channels(), c.channels);
        EXPECT_EQ(PixelAt(picture, 5, 2), c.pixel);
        EXPECT_FALSE(picture.resample(0, 5, ScaleFilter::Box));
        EXPECT_EQ(picture.width(), 10);
    }
}

TEST(FreeImageDecoder, SaveChecksTheExportAndReplacesTheDestinationAtomically) {
    TempDir dir;
    QImage alpha(20, 10, QImage::Format_ARGB32);
    alpha.fill(qRgba(10, 20, 30, 128));
    ASSERT_TRUE(alpha.save(QString::fromStdString(dir / "rgba.png")));

    Picture picture;
    ASSERT_TRUE(LoadWithFreeImage(picture, dir / "rgba.png"));
    WriteTextFile(dir / "out.jpg", "old content");
    // JPEG takes no colour with alpha: refused, the old file untouched.
    EXPECT_FALSE(SaveWithFreeImage(picture, dir / "out.jpg"));
    EXPECT_EQ(ReadFile(dir / "out.jpg").size(), 11u);
    EXPECT_TRUE(picture.toColour());
    EXPECT_TRUE(SaveWithFreeImage(picture, dir / "out.jpg"));
    EXPECT_EQ(RunCommand("jpeginfo -c '" + dir / "out.jpg" + "'"), 0);
    // The format comes from the destination's name.
    EXPECT_TRUE(SaveWithFreeImage(picture, dir / "out.png"));
    EXPECT_EQ(ReadFile(dir / "out.png")[1], 'P');
    EXPECT_EQ(QImage(QString::fromStdString(dir / "out.png")).pixel(3, 3), qRgb(10, 20, 30));
    // Into a missing folder: fails, leaves nothing behind.
    EXPECT_FALSE(SaveWithFreeImage(picture, dir / "no/out.jpg"));
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        ++count;
    }
    EXPECT_EQ(count, 3u); // rgba.png, out.jpg, out.png
}

namespace {
/// A noisy picture, grey or colour in either order, with a density and a profile.
Picture NoisyPicture(int w, int h, int channels, ChannelOrder order, unsigned seed) {
    Picture picture;
    EXPECT_TRUE(picture.allocate(w, h, channels, order));
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = picture.row(y);
        for (unsigned i = 0; i < unsigned(w * channels); ++i)
            row[i] =
                static_cast<std::uint8_t>((i * 7 + unsigned(y) * 13 + seed) * 2654435761u >> 24);
    }
    picture.setDotsPerMeter(3780 + seed, 2835);
    picture.setIccProfile(std::vector<std::uint8_t>(300 + seed, static_cast<std::uint8_t>(seed)));
    return picture;
}

} // namespace

TEST(FreeImageDecoder, TheEncoderWritesFreeImagesBytesAndKeepsNothingWrongBetweenPictures) {
    TempDir dir;
    JpegEncoder shared;
    int n = 0;
    // Colour and grey in turns, sizes and qualities changing: the kept
    // tables must never leak into the next picture.
    for (const auto& [w, h, channels, order, quality] :
         {std::tuple{61, 37, 3, ChannelOrder::Bgr, 75},
          std::tuple{40, 90, 1, ChannelOrder::Bgr, 75},
          std::tuple{61, 37, 3, ChannelOrder::Rgb, 75}, std::tuple{17, 5, 3, ChannelOrder::Bgr, 40},
          std::tuple{300, 200, 3, ChannelOrder::Bgr, 75}}) {
        Picture picture = NoisyPicture(w, h, channels, order, static_cast<unsigned>(n));
        ASSERT_TRUE(picture.plainForJpeg());
        const std::string path = dir / ("p" + std::to_string(n++) + ".jpg");
        std::vector<std::uint8_t> written;
        if (quality == 75) { // FreeImage's writer saves at its default, 75
            ASSERT_TRUE(SaveWithFreeImage(picture, path));
            written = ReadFile(path);
        } else {
            written = picture.encodeJpeg(quality);
        }
        EXPECT_EQ(picture.encodeJpeg(quality, &shared), written)
            << w << "x" << h << "x" << channels;
    }
    // A failure leaves the encoder usable.
    std::vector<std::uint8_t> wide(70000 * 3);
    EXPECT_FALSE(shared.encode({wide.data(), 0, 70000, 1, 3, true}, JpegEncodeSettings{}));
    EXPECT_NE(shared.error(), "");
    Picture picture = NoisyPicture(33, 21, 3, ChannelOrder::Bgr, 9);
    EXPECT_EQ(picture.encodeJpeg(75, &shared), picture.encodeJpeg(75));
}

// What FreeImage read beside the pixels (comments, XMP, IPTC, a thumbnail)
// goes into the JPEG file as its own writer writes it; a scaled copy keeps
// all but the thumbnail, as FreeImage's does.
TEST(FreeImageDecoder, CarriedMetadataIsWrittenAsFreeImagesWriterWritesIt) {
    TempDir dir;
    std::vector<std::string> names{"tagged.png"};
    {
        FIBITMAP* dib = FreeImage_Allocate(48, 32, 24);
        ASSERT_NE(dib, nullptr);
        for (unsigned y = 0; y < 32; ++y)
            for (unsigned x = 0; x < 48 * 3; ++x)
                FreeImage_GetScanLine(dib, y)[x] = static_cast<BYTE>(x * 5 + y * 3);
        FreeImage_SetMetadataKeyValue(FIMD_COMMENTS, dib, "Comment", "Urlaub");
        FreeImage_SetMetadataKeyValue(FIMD_XMP, dib, "XMLPacket",
                                      "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>");
        ASSERT_TRUE(FreeImage_Save(FIF_PNG, dib, (dir / "tagged.png").c_str(), 0));
        FreeImage_Unload(dib);
    }
    // A Photoshop file with the camera's profiles and a thumbnail.
    if (HaveTool("convert") &&
        RunCommand("convert '" + FixturePath("fujifilm_s2pro_intel_gps_iptc_xmp_icc.jpg") +
                   "' -resize 300x201! PSD:'" + dir / "camera.psd" + "'") == 0)
        names.push_back("camera.psd");

    // FreeImage's own way: read, scaled or not (the profile put back on
    // the scaled copy), written as JPEG with optimised Huffman tables.
    const auto freeImageBytes = [&](const std::string& path, int width, int height) {
        FIBITMAP* dib = FreeImage_Load(FreeImage_GetFileType(path.c_str(), 0), path.c_str(), 0);
        if (width != static_cast<int>(FreeImage_GetWidth(dib))) {
            FIBITMAP* scaled = FreeImage_Rescale(dib, width, height, FILTER_BOX);
            const FIICCPROFILE* icc = FreeImage_GetICCProfile(dib);
            if (icc->size > 0)
                FreeImage_CreateICCProfile(scaled, icc->data, icc->size);
            FreeImage_Unload(dib);
            dib = scaled;
        }
        FIMEMORY* memory = FreeImage_OpenMemory();
        FreeImage_SaveToMemory(FIF_JPEG, dib, memory, JPEG_OPTIMIZE);
        BYTE* data = nullptr;
        DWORD size = 0;
        FreeImage_AcquireMemory(memory, &data, &size);
        std::vector<std::uint8_t> bytes(data, data + size);
        FreeImage_CloseMemory(memory);
        FreeImage_Unload(dib);
        return bytes;
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        Picture picture;
        ASSERT_TRUE(LoadWithFreeImage(picture, dir / name));
        EXPECT_FALSE(picture.markers().empty());
        EXPECT_FALSE(picture.plainForJpeg());
        const std::vector<std::uint8_t> whole =
            freeImageBytes(dir / name, picture.width(), picture.height());
        ASSERT_FALSE(whole.empty());
        EXPECT_EQ(picture.clone().encodeJpeg(75), whole);
        Picture scaled = picture.scaled(20, 13, ScaleFilter::Box);
        EXPECT_EQ(scaled.encodeJpeg(75), freeImageBytes(dir / name, 20, 13));
    }
}

} // namespace pixtrimmo
