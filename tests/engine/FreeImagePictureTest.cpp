/*
 * Exercises FreeImagePicture from reading to writing: a picture of a known kind is made, loaded or
 * allocated, then converted, rescaled, saved or encoded, and the outcome is checked. The order of
 * calls matters for JPEG: a 32-bit picture must first pass convertTo24Bits and a sixteen-bit one
 * convertToStandardType, or save refuses. Failures differ in what they leave behind: a failed load
 * empties the picture, while a failed rescale keeps it. The last test compares encoded JPEG data
 * byte by byte, with one encoder shared between pictures.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <QImage>

#include "engine/codecs/FreeImagePicture.h"
#include "engine/codecs/SourcePicture.h"
#include "tests/support/TestSupport.h"

namespace pixtrimmo {

namespace {

/// FreeImage's own reader, to try the picture's operations on the pictures
/// it makes (palettes, one bit, sixteen bits).
bool LoadWithFreeImage(FreeImagePicture& picture, const std::string& path) {
    const std::vector<std::uint8_t> bytes = ReadFile(path);
    // The reason stays local and is dropped, so a failing load shows up in a test only as false.
    std::string reason;
    return picture.loadFromMemory(bytes, path, reason);
}

} // namespace

TEST(FreeImagePicture, LoadsByContentThenByNameAndReleasesOnFailure) {
    TempDir dir;
    WritePicture(dir / "a.png", 30, 20);
    std::filesystem::copy_file(dir / "a.png", dir / "png-named.jpg"); // content wins
    WriteTextFile(dir / "text.jpg", "not a picture");
    WriteTextFile(dir / "unknown.xyz", "not a picture");

    FreeImagePicture picture;
    EXPECT_FALSE(picture.isValid());
    ASSERT_TRUE(LoadPicture(picture, dir / "png-named.jpg").ok);
    EXPECT_EQ(picture.width(), 30u);
    EXPECT_EQ(picture.height(), 20u);
    // The same type that convertToStandardType yields for the sixteen-bit picture further down.
    EXPECT_EQ(picture.imageType(), 1);
    // Unknown by content and by name, or known by name but unreadable:
    // released, nothing loaded.
    EXPECT_FALSE(LoadPicture(picture, dir / "unknown.xyz").ok);
    // The picture still held the 30 x 20 image before this load, so a failed load drops the old
    // content and does not fall back to it.
    EXPECT_FALSE(picture.isValid());
    EXPECT_FALSE(LoadPicture(picture, dir / "text.jpg").ok);
    EXPECT_FALSE(picture.isValid());
    EXPECT_FALSE(LoadPicture(picture, dir / "missing.png").ok);
}

TEST(FreeImagePicture, PaletteToTwentyFourBitsAndRescale) {
    TempDir dir;
    QImage indexed(40, 40, QImage::Format_Indexed8);
    indexed.setColorCount(256);
    for (int i = 0; i < 256; ++i)
        indexed.setColor(i, qRgb(i, 255 - i, i / 2));
    indexed.fill(7);
    ASSERT_TRUE(indexed.save(QString::fromStdString(dir / "p.bmp")));
    FreeImagePicture picture;
    ASSERT_TRUE(LoadWithFreeImage(picture, dir / "p.bmp"));
    // Counts the entries of the palette, not the colours in use: the picture is filled with index
    // 7 alone.
    EXPECT_EQ(picture.colorsUsed(), 256u);
    EXPECT_TRUE(picture.convertTo24Bits());
    EXPECT_EQ(picture.bpp(), 24u);
    EXPECT_TRUE(picture.rescale(10, 5));
    EXPECT_EQ(picture.width(), 10u);
    EXPECT_EQ(picture.height(), 5u);
    // A side of 0 gives no picture: the old one stays.
    EXPECT_FALSE(picture.rescale(0, 5));
    EXPECT_EQ(picture.width(), 10u);
}

TEST(FreeImagePicture, OneBitPictureBecomesGreyscaleBeforeRescale) {
    TempDir dir;
    QImage mono(64, 64, QImage::Format_Mono);
    mono.fill(1);
    ASSERT_TRUE(mono.save(QString::fromStdString(dir / "m.bmp")));
    FreeImagePicture picture;
    ASSERT_TRUE(LoadWithFreeImage(picture, dir / "m.bmp"));
    EXPECT_EQ(picture.bpp(), 1u);
    // No conversion is called first: rescale itself goes from 1 bit to 8, because averaging black
    // and white pixels can give greys that one bit cannot hold.
    EXPECT_TRUE(picture.rescale(16, 16));
    EXPECT_EQ(picture.bpp(), 8u);
    EXPECT_EQ(picture.width(), 16u);
}

// Grey would lose the red, so rescale goes to 24 bits when the palette holds colours. PNG is
// lossless and the fill is uniform, so the pixel read back must be exactly qRgb(200, 0, 0).
TEST(FreeImagePicture, ColouredOneBitPictureKeepsItsColours) {
    TempDir dir;
    QImage mono(64, 64, QImage::Format_Mono);
    mono.setColorTable({qRgb(200, 0, 0), qRgb(0, 0, 200)});
    mono.fill(0);
    ASSERT_TRUE(mono.save(QString::fromStdString(dir / "red.bmp")));
    FreeImagePicture picture;
    ASSERT_TRUE(LoadWithFreeImage(picture, dir / "red.bmp"));
    // If the file came in with another depth, the step from one bit to 24 would go untested.
    ASSERT_EQ(picture.bpp(), 1u);
    EXPECT_TRUE(picture.rescale(16, 16));
    EXPECT_EQ(picture.bpp(), 24u);
    ASSERT_TRUE(picture.save(dir / "red.png"));
    QImage back(QString::fromStdString(dir / "red.png"));
    EXPECT_EQ(back.pixel(8, 8), qRgb(200, 0, 0));
}

TEST(FreeImagePicture, SaveChecksTheExportAndReplacesTheDestinationAtomically) {
    TempDir dir;
    WritePicture(dir / "rgba.png", 20, 10);
    QImage alpha(20, 10, QImage::Format_ARGB32);
    alpha.fill(qRgba(10, 20, 30, 128));
    ASSERT_TRUE(alpha.save(QString::fromStdString(dir / "rgba.png")));

    FreeImagePicture picture;
    ASSERT_TRUE(LoadWithFreeImage(picture, dir / "rgba.png"));
    EXPECT_EQ(picture.bpp(), 32u);
    WriteTextFile(dir / "out.jpg", "old content");
    // JPEG takes no 32-bit picture: refused, the old file untouched.
    EXPECT_FALSE(picture.save(dir / "out.jpg"));
    // Eleven bytes is the length of "old content", so the refused save neither emptied nor
    // replaced the file.
    EXPECT_EQ(ReadFile(dir / "out.jpg").size(), 11u);
    EXPECT_TRUE(picture.convertTo24Bits());
    EXPECT_TRUE(picture.save(dir / "out.jpg"));
    EXPECT_EQ(RunCommand("jpeginfo -c '" + dir / "out.jpg" + "'"), 0);
    // The format comes from the destination's name.
    EXPECT_TRUE(picture.save(dir / "out.png"));
    // A PNG file starts with the byte 0x89 followed by the letters PNG.
    EXPECT_EQ(ReadFile(dir / "out.png")[1], 'P');
    // Into a missing folder: fails, leaves nothing behind.
    EXPECT_FALSE(picture.save(dir / "no/out.jpg"));
    // A temporary file left by one of the saves, or a folder made for no/out.jpg, would raise the
    // count above three.
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        ++count;
    }
    EXPECT_EQ(count, 3u); // rgba.png, out.jpg, out.png
}

TEST(FreeImagePicture, SixteenBitPictureSavesAfterStandardType) {
    TempDir dir;
    QImage deep(16, 16, QImage::Format_RGBX64);
    deep.fill(QColor(100, 150, 200));
    ASSERT_TRUE(deep.save(QString::fromStdString(dir / "deep.png")));
    FreeImagePicture picture;
    ASSERT_TRUE(LoadWithFreeImage(picture, dir / "deep.png"));
    // Sixteen bits per sample have a type of their own, which save refuses for JPEG. The samples
    // are not reduced silently; the caller has to ask for it.
    EXPECT_NE(picture.imageType(), 1);
    EXPECT_FALSE(picture.save(dir / "deep.jpg"));
    EXPECT_TRUE(picture.convertToStandardType());
    EXPECT_EQ(picture.imageType(), 1);
    EXPECT_TRUE(picture.save(dir / "deep.jpg"));
}

TEST(FreeImagePicture, CloneReleaseAndBmpInMemory) {
    TempDir dir;
    WritePicture(dir / "a.jpg", 12, 8);
    FreeImagePicture picture;
    ASSERT_TRUE(LoadWithFreeImage(picture, dir / "a.jpg"));
    // The clone must own its pixels: the original is released first, and the copy still has to
    // give the whole picture afterwards.
    FreeImagePicture copy = picture.clone();
    picture.release();
    EXPECT_FALSE(picture.isValid());
    EXPECT_TRUE(picture.saveToMemoryBmp().empty());
    ASSERT_TRUE(copy.isValid());
    std::vector<std::uint8_t> bmp = copy.saveToMemoryBmp();
    // The BMP file header (14 bytes) and info header (40) make 54, so a larger result has
    // something after the headers.
    ASSERT_GT(bmp.size(), 54u);
    QImage back;
    ASSERT_TRUE(back.loadFromData(bmp.data(), static_cast<int>(bmp.size()), "BMP"));
    EXPECT_EQ(back.size(), QSize(12, 8));
}

namespace {

/// A noisy picture of 8 (grey) or 24 bits with a density and a profile.
FreeImagePicture NoisyPicture(unsigned w, unsigned h, unsigned bpp, unsigned seed) {
    // The same arguments give the same picture. Density and profile follow the seed as well: seed
    // 2 gives 3782 dots per metre across and a profile of 302 bytes of value 2, so data left over
    // from another picture would change the encoded bytes.
    FreeImagePicture picture;
    EXPECT_TRUE(picture.allocate(w, h, bpp));
    for (unsigned y = 0; y < h; ++y) {
        std::uint8_t* row = picture.rowFromTop(y);
        // Fills the pixel bytes only: 61 pixels of 24 bits are 183 bytes, and any padding after
        // them is not written. The unsigned product wraps around, and its top byte serves as
        // noise.
        for (unsigned i = 0; i < w * bpp / 8; ++i)
            row[i] = static_cast<std::uint8_t>((i * 7 + y * 13 + seed) * 2654435761u >> 24);
    }
    picture.setDotsPerMeter(3780 + seed, 2835);
    picture.setIccProfile(std::vector<std::uint8_t>(300 + seed, static_cast<std::uint8_t>(seed)));
    return picture;
}

} // namespace

TEST(FreeImagePicture, TheEncoderWritesFreeImagesBytesAndKeepsNothingWrongBetweenPictures) {
    TempDir dir;
    // One encoder lives through the whole loop and the failure after it; a new one for each
    // picture could not show state carried over. The first and third pictures have the same shape
    // with a grey one between them, but different seeds.
    JpegEncoder shared;
    int n = 0;
    // Colour and grey in turns, sizes and qualities changing: the kept
    // tables must never leak into the next picture.
    for (const auto& [w, h, bpp, quality] :
         {std::tuple{61u, 37u, 24u, 75}, std::tuple{40u, 90u, 8u, 75},
          std::tuple{61u, 37u, 24u, 75}, std::tuple{17u, 5u, 24u, 40},
          std::tuple{300u, 200u, 24u, 75}}) {
        FreeImagePicture picture = NoisyPicture(w, h, bpp, static_cast<unsigned>(n));
        ASSERT_TRUE(picture.plainForJpeg());
        const std::string path = dir / ("p" + std::to_string(n++) + ".jpg");
        std::vector<std::uint8_t> written;
        // At quality 40 the reference is an encoding without the shared encoder, as save is given
        // no quality.
        if (quality == 75) { // FreeImage's writer saves at its default, 75
            ASSERT_TRUE(picture.save(path));
            written = ReadFile(path);
        } else {
            written = picture.encodeJpeg(quality);
        }
        EXPECT_EQ(picture.encodeJpeg(quality, &shared), written) << w << "x" << h << "x" << bpp;
    }
    // A failure leaves the encoder usable.
    std::vector<std::uint8_t> wide(70000 * 3);
    // A JPEG header stores the width in 16 bits, so 70000 pixels cannot be written. The buffer
    // still has its full 210,000 bytes, so the width is what makes this fail.
    EXPECT_FALSE(shared.encode({wide.data(), 0, 70000, 1, 3, true}, JpegEncodeSettings{}));
    EXPECT_NE(shared.error(), "");
    FreeImagePicture picture = NoisyPicture(33, 21, 24, 9);
    EXPECT_EQ(picture.encodeJpeg(75, &shared), picture.encodeJpeg(75));
}

} // namespace pixtrimmo
