/*
 * Round-trips generated pictures through JpegPicture, in memory or by way of a temporary folder,
 * and compares what comes back with what went in. A computed gradient gives known sizes and
 * colours, so these checks need no stored reference picture. Other tests hand over text, empty,
 * missing or shortened input and expect a JpegError that leaves the loaded picture alone, or a
 * full-sized picture when just the end of the scan is lost. Where djpeg and jpeginfo are
 * installed, they give a second opinion on written files.
 */
#include <gtest/gtest.h>

#include <QImage>

#include "engine/codecs/JpegPicture.h"
#include "tests/support/TestSupport.h"

namespace pixtrimmo {

namespace {

// Red grows with x and green with y while blue stays at 128, so a colour tells where its pixel
// belongs. In a 64 x 48 picture, pixel (32, 24) gets 32 * 255 / 64 = 127 red and 24 * 255 / 48 =
// 127 green.
QImage Pattern(int width, int height) {
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, QColor((x * 255) / width, (y * 255) / height, 128));
    return image;
}

// FF C2 is the marker that opens a progressive frame. In scan data an FF value is followed by a
// zero byte, so the pair cannot turn up there by chance, though a metadata segment could hold it.
bool IsProgressive(const std::vector<std::uint8_t>& jpeg) {
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC2)
            return true;
    return false;
}

// A tool that is not installed is passed over without a failure, so with neither present this
// checks nothing.
void ExpectValidJpeg(const std::string& path) {
    if (HaveTool("djpeg")) {
        EXPECT_EQ(RunCommand("djpeg -outfile /dev/null '" + path + "'"), 0) << path;
    }
    std::string out;
    if (HaveTool("jpeginfo")) {
        EXPECT_EQ(RunCommand("jpeginfo -c '" + path + "'", &out), 0) << out;
    }
}

} // namespace

TEST(JpegPicture, NewObjectEncodesBaselineColourAtQuality75AndDecodesBack) {
    TempDir dir;
    JpegPicture picture;
    EXPECT_EQ(picture.quality, 75);
    EXPECT_FALSE(picture.progressive);
    EXPECT_FALSE(picture.greyscale);
    picture.assign(Pattern(64, 48));
    picture.saveToFile(dir / "a.jpg");
    ExpectValidJpeg(dir / "a.jpg");
    EXPECT_FALSE(IsProgressive(ReadFile(dir / "a.jpg")));

    JpegPicture back;
    // Differs from the default of 75, so a load that reset the quality would show.
    back.quality = 40;
    back.loadFromFile(dir / "a.jpg");
    EXPECT_EQ(back.width(), 64);
    EXPECT_EQ(back.height(), 48);
    EXPECT_EQ(back.quality, 40); // decoding keeps the quality
    EXPECT_FALSE(back.progressive);
    EXPECT_FALSE(back.greyscale);
    QColor c = back.toBitmap().pixelColor(32, 24);
    EXPECT_NEAR(c.red(), 127, 8);
    EXPECT_NEAR(c.green(), 127, 8);
    EXPECT_NEAR(c.blue(), 128, 8);
}

TEST(JpegPicture, ProgressiveAndGreyscaleAreTakenFromTheFileAndWrittenAgain) {
    JpegPicture picture;
    picture.assign(Pattern(40, 30));
    picture.progressive = true;
    picture.greyscale = true;
    std::vector<std::uint8_t> bytes = picture.saveToMemory();
    EXPECT_TRUE(IsProgressive(bytes));

    JpegPicture back;
    back.loadFromMemory(bytes.data(), bytes.size());
    EXPECT_TRUE(back.progressive);
    EXPECT_TRUE(back.greyscale);
    std::vector<std::uint8_t> again = back.saveToMemory();
    EXPECT_TRUE(IsProgressive(again));
    JpegPicture third;
    third.loadFromMemory(again.data(), again.size());
    EXPECT_TRUE(third.greyscale);
    EXPECT_EQ(third.toBitmap().format(), QImage::Format_RGB888);
}

TEST(JpegPicture, QualityChangesTheFileSize) {
    JpegPicture picture;
    picture.assign(Pattern(200, 150));
    picture.quality = 95;
    std::size_t high = picture.saveToMemory().size();
    picture.quality = 20;
    std::size_t low = picture.saveToMemory().size();
    EXPECT_LT(low, high);
}

TEST(JpegPicture, ColourProfileIsKeptFromACameraFile) {
    TempDir dir;
    JpegPicture picture;
    picture.loadFromFile(FixturePath("olympus_e420_motorola_icc.jpg"));
    ASSERT_FALSE(picture.iccProfile().empty());
    std::vector<std::uint8_t> profile = picture.iccProfile();
    picture.saveToFile(dir / "out.jpg");
    ExpectValidJpeg(dir / "out.jpg");
    JpegPicture back;
    back.loadFromFile(dir / "out.jpg");
    EXPECT_EQ(back.iccProfile(), profile);
}

TEST(JpegPicture, LargeProfileSpansSeveralSegments) {
    JpegPicture picture;
    picture.assign(Pattern(16, 16));
    // A JPEG segment's length field counts at most 65535 bytes, so 150000 bytes need at least
    // three segments. The values below repeat every 256 bytes, which lets a lost or badly joined
    // piece show up in the comparison.
    std::vector<std::uint8_t> profile(150000);
    for (std::size_t i = 0; i < profile.size(); ++i)
        profile[i] = static_cast<std::uint8_t>(i * 31);
    picture.setIccProfile(profile);
    std::vector<std::uint8_t> bytes = picture.saveToMemory();
    JpegPicture back;
    back.loadFromMemory(bytes.data(), bytes.size());
    EXPECT_EQ(back.iccProfile(), profile);
}

TEST(JpegPicture, BadInputRaisesJpegErrorAndLeavesThePicture) {
    TempDir dir;
    JpegPicture picture;
    picture.assign(Pattern(8, 8));
    WriteTextFile(dir / "text.jpg", "this is not a picture\n");
    WriteTextFile(dir / "empty.jpg", "");
    EXPECT_THROW(picture.loadFromFile(dir / "text.jpg"), JpegError);
    EXPECT_THROW(picture.loadFromFile(dir / "empty.jpg"), JpegError);
    EXPECT_THROW(picture.loadFromFile(dir / "missing.jpg"), JpegError);
    EXPECT_THROW(picture.loadFromFile(dir.path()), JpegError);
    EXPECT_EQ(picture.width(), 8);

    // Cut inside the header: no frame to decode.
    std::vector<std::uint8_t> bytes = picture.saveToMemory();
    bytes.resize(100);
    EXPECT_THROW(picture.loadFromMemory(bytes.data(), bytes.size()), JpegError);
    EXPECT_EQ(picture.width(), 8);
}

TEST(JpegPicture, TruncatedScanDataDecodesWithTheMissingPartFilled) {
    JpegPicture picture;
    picture.assign(Pattern(64, 64));
    std::vector<std::uint8_t> bytes = picture.saveToMemory();
    // The cut has to fall behind the headers: with too little left, as in the 100-byte case above,
    // the load throws instead of filling in.
    bytes.resize(bytes.size() * 2 / 3);
    JpegPicture back;
    back.loadFromMemory(bytes.data(), bytes.size());
    EXPECT_EQ(back.width(), 64);
}

TEST(JpegPicture, WritingIntoAMissingFolderRaisesAndLeavesNothing) {
    TempDir dir;
    JpegPicture picture;
    picture.assign(Pattern(8, 8));
    EXPECT_THROW(picture.saveToFile(dir / "no/such/folder/x.jpg"), JpegError);
    EXPECT_THROW(JpegPicture().saveToMemory(), JpegError);
}

} // namespace pixtrimmo
