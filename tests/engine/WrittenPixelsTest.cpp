// The pixels the runs write: upright when the orientation tag is left out,
// grey in one component.

#include <filesystem>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include "engine/ConversionRun.h"
#include "engine/codecs/JpegPicture.h"
#include "engine/metadata/ExifReader.h"
#include "tests/support/RecordingObserver.h"
#include "tests/support/TestSupport.h"

namespace pixtrimmo {

namespace {

// The sides differ so that a quarter turn shows in the size of the written picture.
constexpr int W = 48, H = 32; // the stored picture

// Grey with a red top left corner (as stored).
QImage MarkedCorner() {
    // The 12-pixel mark is less than half of either side, so it stays within one corner however
    // the picture is turned, and the tests can sample well inside it, away from edges blurred by
    // JPEG.
    QImage image(W, H, QImage::Format_RGB888);
    image.fill(QColor(128, 128, 128));
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
            image.setPixelColor(x, y, Qt::red);
    return image;
}

// The limits are loose because JPEG shifts colours a little; the grey of 128 still fails the first
// one.
bool Reddish(const QColor& c) {
    return c.red() > 180 && c.green() < 80;
}

// Stripped and kept results go to separate folders, so both runs can share one source. Both limits
// are 48, so the picture needs no reduction whether it stands as 48 x 32 or 32 x 48.
RunRequest RequestFor(const TempDir& dir, RunMode mode, bool strip) {
    RunRequest request;
    request.source = dir / "src/";
    request.destination = dir / (strip ? "stripped/" : "kept/");
    request.mode = mode;
    request.maxWidth = request.maxHeight = W;
    request.targetKB = 50;
    request.metadata = MetadataKeptFor(strip, false);
    return request;
}

} // namespace

// Stripped, the photo is written upright without a tag; kept, it is written
// as stored with its tag, as a viewer turns it.
TEST(WrittenPixels, StrippedPhotosStandUprightTaggedOnesAsStored) {
    // Orientation 1 is left out because such a picture is already upright and both outputs would
    // look the same.
    for (const RunMode mode : {RunMode::EdgeLimits, RunMode::TargetKB})
        for (int orientation = 2; orientation <= 8; ++orientation) {
            SCOPED_TRACE("mode " + std::to_string(static_cast<int>(mode)) + ", orientation " +
                         std::to_string(orientation));
            TempDir dir;
            WriteOrientedJpeg(dir / "src/photo.jpg", MarkedCorner(), orientation);
            for (const bool strip : {true, false}) {
                RecordingObserver observer;
                const RunReport report = RunConversion(RequestFor(dir, mode, strip), observer);
                ASSERT_EQ(report.written, 1) << strip;
                const std::string out = dir / (strip ? "stripped/photo.jpg" : "kept/photo.jpg");
                // QImage loads the pixels as stored and does not apply the orientation tag, so the
                // checks see what was really written.
                const QImage written(QString::fromStdString(out));
                ExifReader exif;
                exif.ReadSourceMetadata(out);
                if (!strip) {
                    EXPECT_EQ(written.size(), QSize(W, H));
                    EXPECT_EQ(exif.Orientation(), orientation);
                    EXPECT_TRUE(Reddish(written.pixelColor(5, 5)));
                    continue;
                }
                // Orientations 5 to 8 include a quarter turn, which exchanges width and height.
                const bool swapped = orientation >= 5;
                ASSERT_EQ(written.size(), swapped ? QSize(H, W) : QSize(W, H));
                EXPECT_FALSE(exif.HasExifBlock());
                // The report has to give the width after turning, not the stored one.
                EXPECT_EQ(report.files.at(0).widthOut, written.width());
                // The point moves with the picture: for orientation 6, a quarter turn clockwise,
                // the stored (5, 5) belongs at (26, 5) of the 32 x 48 result.
                const auto [x, y] = ShownUpright(orientation, 5, 5, W, H);
                EXPECT_TRUE(Reddish(written.pixelColor(x, y)))
                    << x << "," << y << " " << written.pixelColor(x, y).name().toStdString();
                // The stored corner opposite the mark, (42, 26), must stay grey wherever it lands,
                // so a result that is red all over cannot pass.
                const auto [ox, oy] = ShownUpright(orientation, W - 6, H - 6, W, H);
                EXPECT_FALSE(Reddish(written.pixelColor(ox, oy)));
            }
        }
}

// A target too small for the EXIF block writes the trials without it: the
// file has no tag either, so its pixels stand upright.
TEST(WrittenPixels, SmallTargetWithoutTheExifBlockIsWrittenUpright) {
    TempDir dir;
    QImage noise(400, 300, QImage::Format_RGB888);
    std::uint32_t seed = 7;
    // Three bytes make up a pixel, so the inner loop runs over bytes. Noise compresses badly,
    // which makes the 5 KB target hard to reach, and the fixed seed gives the same picture every
    // time.
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width() * 3; ++x) {
            // The unsigned product wraps at 32 bits by definition. The top byte is used because
            // the low bits of such a generator repeat after short cycles.
            seed = seed * 1664525u + 1013904223u;
            noise.scanLine(y)[x] = static_cast<std::uint8_t>(seed >> 24);
        }
    WriteOrientedJpeg(dir / "src/photo.jpg", noise, 6);
    // Stripping is off, so the missing block checked at the end results from the small target, not
    // from the request.
    RunRequest request = RequestFor(dir, RunMode::TargetKB, false);
    request.targetKB = 5;
    RecordingObserver observer;
    ASSERT_EQ(RunConversion(request, observer).written, 1);
    const QImage written(QString::fromStdString(dir / "kept/photo.jpg"));
    ASSERT_FALSE(written.isNull());
    // The source is wider than high and orientation 6 turns it, so a portrait result shows that
    // the pixels themselves were turned.
    EXPECT_LT(written.width(), written.height());
    ExifReader exif;
    exif.ReadSourceMetadata(dir / "kept/photo.jpg");
    EXPECT_FALSE(exif.HasExifBlock());
}

// Grey sources of any kind are written as grey JPEGs of one component.
TEST(WrittenPixels, GreySourcesGiveOneComponent) {
    TempDir dir;
    QImage grey(60, 40, QImage::Format_Grayscale8);
    // Values past 255 wrap, as 59 * 4 + 39 = 275 becomes 19; the test needs only varied grey, not
    // a smooth ramp.
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x)
            grey.scanLine(y)[x] = static_cast<std::uint8_t>(x * 4 + y);
    std::filesystem::create_directories(dir / "src");
    ASSERT_TRUE(grey.save(QString::fromStdString(dir / "src/grey.png")));
    ASSERT_TRUE(grey.save(QString::fromStdString(dir / "src/grey_jpeg.jpg"), "JPG", 90));
    // The counterexample: without it, a run that wrote everything in grey would pass.
    WritePicture(dir / "src/colour.png", 60, 40);
    for (const RunMode mode : {RunMode::EdgeLimits, RunMode::TargetKB}) {
        SCOPED_TRACE(static_cast<int>(mode));
        RunRequest request = RequestFor(dir, mode, false);
        // Both modes write into the same kept folder, so the second one has to replace the files
        // of the first to count three written.
        request.overwrite = true;
        // The stamped run checks that drawing text on a grey picture does not turn it into a
        // colour one.
        request.stampText = mode == RunMode::EdgeLimits ? "(c)" : "";
        RecordingObserver observer;
        ASSERT_EQ(RunConversion(request, observer).written, 3);
        // All outputs end in .jpg whatever the source was, so the two grey sources need different
        // base names or they would claim the same file.
        for (const auto& [name, isGrey] :
             {std::pair{"grey.jpg", true}, {"grey_jpeg.jpg", true}, {"colour.jpg", false}}) {
            JpegPicture written;
            written.loadFromFile(dir / (std::string("kept/") + name));
            EXPECT_EQ(written.greyscale, isGrey) << name;
        }
    }
}

} // namespace pixtrimmo
