/*
 * Draws short texts onto plain pictures and judges the stamp by the pixels that changed, so no
 * reference pictures are needed. The ink's bounding box and brightest channel are compared with
 * bounds derived from the font's line height. Further tests compare stamping a Picture in place
 * with stamping its bitmap, and read back a stamped JPEG.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include "engine/codecs/Picture.h"
#include "engine/codecs/JpegPicture.h"
#include "engine/run/RunSteps.h"
#include "tests/support/TestSupport.h"
#include "engine/run/TextStamp.h"

namespace pixtrimmo {

namespace {

struct Ink {
    QRect box;     // where pixels differ from the background
    int brightest; // highest channel value found there
};

// The comparison is exact, so the background must be one flat colour. An untouched picture gives a
// null box and a brightness of 0; uniting with a null box yields the other rectangle.
Ink InkOn(const QImage& image, QRgb background) {
    Ink ink{QRect(), 0};
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            QRgb p = image.pixel(x, y);
            if (p == background)
                continue;
            ink.box = ink.box.united(QRect(x, y, 1, 1));
            ink.brightest = std::max({ink.brightest, qRed(p), qGreen(p), qBlue(p)});
        }
    return ink;
}

// Measured through a painter on the picture itself, so its default font and resolution count.
// Nothing is drawn.
int TextHeight(QImage& image) {
    QPainter painter(&image);
    return painter.fontMetrics().size(Qt::TextSingleLine, "Xy").height();
}

} // namespace

TEST(DrawTextStamp, PositionsAndHaloColours) {
    QImage black(300, 200, QImage::Format_RGB888);
    black.fill(Qt::black);
    const int th = TextHeight(black);
    ASSERT_GT(th, 4);

    QImage none = black;
    DrawTextStamp(none, "Urlaub 2026", 0);
    EXPECT_EQ(none, black);

    QImage top = black;
    DrawTextStamp(top, "Urlaub 2026", StampTopLeft);
    Ink t = InkOn(top, qRgb(0, 0, 0));
    EXPECT_EQ(t.brightest, 0xDD); // the halo is the only light ink on black
    EXPECT_GE(t.box.left(), 8);
    EXPECT_LE(t.box.left(), 11);
    EXPECT_GE(t.box.top(), 8);
    EXPECT_LE(t.box.bottom(), 11 + th);

    QImage bottom = black;
    DrawTextStamp(bottom, "Urlaub 2026", StampBottomLeft);
    Ink b = InkOn(bottom, qRgb(0, 0, 0));
    // With th = 15 the text starts at y = 170: ink may span rows 168 to 186 and must stay above
    // row 193.
    const int y = 200 - 2 * th;
    EXPECT_EQ(b.brightest, 0xEE);
    EXPECT_GE(b.box.top(), y - 2);
    EXPECT_LE(b.box.bottom(), y + th + 1);
    EXPECT_LT(b.box.bottom(), 200 - th / 2); // above the lower edge

    QImage both = black;
    DrawTextStamp(both, "Urlaub 2026", StampTopLeft | StampBottomLeft);
    Ink tb = InkOn(both, qRgb(0, 0, 0));
    EXPECT_EQ(tb.box, t.box.united(b.box));
}

// The stamp is drawn into a decoded picture's own rows: the same pixels as
// on a copy, for colour (in either order) and for grey pictures.
TEST(StampPicture, DrawsInPlaceAsOnACopy) {
    for (const auto& [channels, order] :
         {std::pair{3, ChannelOrder::Bgr}, {3, ChannelOrder::Rgb}, {1, ChannelOrder::Bgr}}) {
        const int bpp = channels * 8;
        Picture picture;
        ASSERT_TRUE(picture.allocate(160, 90, channels, order));
        // The largest value is 40 + 89 + 89 = 218, so no byte wraps. x counts bytes, so a colour
        // pixel's channels differ and swapped ones would show.
        for (int y = 0; y < 90; ++y)
            for (int x = 0; x < 160 * channels; ++x)
                picture.row(y)[x] = static_cast<std::uint8_t>(40 + x % 90 + y);
        // Taken before StampPicture, which changes the picture's own rows.
        QImage expected = picture.toBitmap();
        DrawTextStamp(expected, "Urlaub 2026", StampTopLeft | StampBottomLeft);
        StampPicture(picture, "Urlaub 2026", StampTopLeft | StampBottomLeft);
        EXPECT_EQ(picture.toBitmap(), expected) << bpp << " bits";
    }
}

TEST(DrawTextStamp, BlackTextOnWhite) {
    QImage white(200, 80, QImage::Format_RGB888);
    white.fill(Qt::white);
    DrawTextStamp(white, "HHHH", StampTopLeft);
    // White is 255, so a missing stamp would leave this at its start value.
    int darkest = 255;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 100; ++x)
            darkest = std::min(darkest, qGray(white.pixel(x, y)));
    EXPECT_LT(darkest, 40);
}

TEST(StampJpegFile, WritesTheStampedPictureOnlyWithAText) {
    TempDir dir;
    QImage grey(120, 90, QImage::Format_RGB888);
    grey.fill(QColor(90, 90, 90));
    JpegPicture picture;
    picture.assign(grey);

    StampJpegFile(picture, "", dir / "none.jpg", 3);
    EXPECT_FALSE(std::filesystem::exists(dir / "none.jpg"));

    StampJpegFile(picture, "Stamp", dir / "s.jpg", 3);
    JpegPicture back;
    back.loadFromFile(dir / "s.jpg");
    QImage b = back.toBitmap();
    // This pixel lies outside the stamp's margin of 8; the bound leaves 10 levels above the grey
    // of 90 for JPEG loss.
    EXPECT_LT(qGray(b.pixel(5, 5)), 100);
    bool dark = false;
    for (int y = 8; y < 30 && !dark; ++y)
        for (int x = 10; x < 40 && !dark; ++x)
            dark = qGray(b.pixel(x, y)) < 40;
    EXPECT_TRUE(dark);
}

} // namespace pixtrimmo
