/*
 * Follows thumbnails from the choice of their size, through scaling and turning upright, to their
 * delivery during a conversion run. Test pictures that are red on the left and blue on the right
 * show from two pixels which way a thumbnail lies. The turning test instead gives each pixel its
 * own colour and takes the expected places from ShownUpright. The last test needs the observer's
 * thumbnails and files in the same order, as it pairs them by index.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include "engine/ConversionRun.h"
#include "engine/codecs/Picture.h"
#include "engine/codecs/PixelRows.h"
#include "engine/codecs/Thumbnail.h"
#include "tests/support/RecordingObserver.h"
#include "tests/support/TestSupport.h"

namespace pixtrimmo {

namespace {

// Rows are packed without padding, three bytes a pixel: (39, 5) in a thumbnail 40 wide starts at
// byte (5 * 40 + 39) * 3 = 717. Nothing checks the range, so x and y must lie inside.
QColor PixelOf(const Thumbnail& t, int x, int y) {
    const std::uint8_t* p = t.rgb.data() + (std::size_t(y) * std::size_t(t.width) + x) * 3;
    return QColor(p[0], p[1], p[2]);
}

// Red on the left half, blue on the right.
QImage RedLeftBlueRight(int width, int height) {
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, x < width / 2 ? QColor(Qt::red) : QColor(Qt::blue));
    return image;
}

// Wide limits let pure red pass after scaling and JPEG loss, while an even blend of red and blue
// counts as neither colour.
bool Reddish(const QColor& c) {
    return c.red() > 200 && c.blue() < 60;
}
bool Bluish(const QColor& c) {
    return c.blue() > 200 && c.red() < 60;
}

} // namespace

TEST(Thumbnail, SizesKeepTheLongerSideAtTheEdge) {
    // The shorter side follows in proportion, 3000 * 40 / 4000 = 30, but stays at least 1: 10 * 40
    // / 1000 would be 0.4. Small pictures are enlarged to the edge, and a zero side or edge gives
    // 0 by 0.
    const struct {
        int w, h, edge;
        std::pair<int, int> size;
    } cases[] = {{4000, 3000, 40, {40, 30}}, {3000, 4000, 40, {30, 40}}, {300, 300, 40, {40, 40}},
                 {1000, 10, 40, {40, 1}},    {20, 10, 40, {40, 20}},     {4000, 3000, 80, {80, 60}},
                 {0, 10, 40, {0, 0}},        {10, 10, 0, {0, 0}}};
    for (const auto& c : cases)
        EXPECT_EQ(ThumbnailSize(c.w, c.h, c.edge), c.size) << c.w << "x" << c.h << " " << c.edge;
}

TEST(Thumbnail, MadeFromThePictureInHandWhichStaysAsItWas) {
    Picture picture;
    const QImage source = RedLeftBlueRight(400, 100);
    // The row length comes from Qt, which pads rows to four bytes; at 400 * 3 = 1200 no padding is
    // needed.
    ASSERT_TRUE(picture.takeRows(
        {400, 100, 3, source.constBits(), static_cast<std::size_t>(source.bytesPerLine())}));
    const Thumbnail t = MakeThumbnail(picture, 40);
    ASSERT_EQ(t.width, 40);
    ASSERT_EQ(t.height, 10);
    EXPECT_EQ(t.rgb.size(), 40u * 10u * 3u);
    EXPECT_TRUE(Reddish(PixelOf(t, 0, 5)));
    EXPECT_TRUE(Bluish(PixelOf(t, 39, 5)));
    EXPECT_EQ(picture.width(), 400);
    EXPECT_TRUE(MakeThumbnail(picture, 0).empty());
    Picture none;
    EXPECT_TRUE(MakeThumbnail(none, 40).empty());
}

// Each orientation puts the stored pixel (x, y) of a w by h picture where
// the EXIF standard shows it.
TEST(Thumbnail, TurnedUprightByEveryOrientation) {
    // Unequal sides reveal a missing swap of width and height, and six distinct colours reveal any
    // misplaced pixel. The largest red value, 40 * 5 = 200, still fits a byte.
    Thumbnail stored{3, 2, {}};
    for (int i = 0; i < 6; ++i)
        stored.rgb.insert(stored.rgb.end(), {std::uint8_t(40 * i), std::uint8_t(i), 7});
    const int w = 3, h = 2;
    // EXIF defines 1 to 8; 0 and 9 are included to show that values outside keep the stored size.
    for (int orientation = 0; orientation <= 9; ++orientation) {
        const Thumbnail upright = TurnedUpright(stored, orientation);
        const bool turned = orientation >= 5 && orientation <= 8;
        ASSERT_EQ(upright.width, turned ? h : w) << orientation;
        ASSERT_EQ(upright.height, turned ? w : h) << orientation;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Takes the stored position and the stored size, not the turned one. With
                // orientation 6 the stored (0, 0) is shown at (1, 0), the top right of the upright
                // 2 by 3 picture.
                const auto [sx, sy] = ShownUpright(orientation, x, y, w, h);
                EXPECT_EQ(PixelOf(upright, sx, sy), PixelOf(stored, x, y))
                    << "orientation " << orientation << " at " << x << "," << y;
            }
    }
}

// A photo taken upright is stored lying on its side with orientation 6: its
// thumbnail stands, the top of the photo (the stored left) on top. Both
// runs, in this process and in workers, tell it just before the file.
TEST(Thumbnail, TheRunTellsTheThumbnailOfAnUprightPhotoUpright) {
    for (const RunMode mode : {RunMode::EdgeLimits, RunMode::TargetKB}) {
        TempDir dir;
        // The checks below expect this file first and the photo second, as their names sort.
        WritePicture(dir / "src/a_plain.png", 90, 30);
        WriteOrientedJpeg(dir / "src/b_photo.jpg", RedLeftBlueRight(160, 80), 6);
        RunRequest request;
        request.source = dir / "src/";
        request.mode = mode;
        // Both the edge limits and the target size are set, so one request serves either mode.
        request.maxWidth = request.maxHeight = 64;
        request.targetKB = 50;
        request.thumbnailEdge = 40;
        RecordingObserver observer;
        RunConversion(request, observer);
        ASSERT_EQ(observer.thumbnails.size(), 2u) << static_cast<int>(mode);
        ASSERT_EQ(observer.files().size(), 2u);
        for (std::size_t k = 0; k < 2; ++k)
            EXPECT_EQ(observer.thumbnails[k].first, observer.files()[k]);
        const auto& [plainPath, plain] = observer.thumbnails[0];
        // 30 * 40 / 90 = 13.3 gives 13 rows. The photo's stored 160 by 80 scales to 40 by 20 and
        // stands as 20 by 40, with the colours meeting at row 20, far from the rows probed.
        EXPECT_EQ(std::pair(plain.width, plain.height), std::pair(40, 13)) << plainPath;
        const Thumbnail& photo = observer.thumbnails[1].second;
        ASSERT_EQ(std::pair(photo.width, photo.height), std::pair(20, 40));
        EXPECT_TRUE(Reddish(PixelOf(photo, 10, 2))) << PixelOf(photo, 10, 2).name().toStdString();
        EXPECT_TRUE(Bluish(PixelOf(photo, 10, 37))) << PixelOf(photo, 10, 37).name().toStdString();

        // Without the request's edge no thumbnail is made.
        request.thumbnailEdge = 0;
        // The second run uses the same folders, where the first has already left its results.
        request.overwrite = true;
        RecordingObserver without;
        RunConversion(request, without);
        EXPECT_TRUE(without.thumbnails.empty());
    }
}

} // namespace pixtrimmo
