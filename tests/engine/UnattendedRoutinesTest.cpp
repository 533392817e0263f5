/*
 * Tests the unattended BMP and JPEG conversions by running them over temporary folders and
 * checking the files, the log lines and the order of events. BmpRequest and JpegRequest build the
 * request, and Convert runs it with a recording observer that fills the caller's log and event
 * list. The bitmap saving and scaling steps are also called directly, to pin down their size
 * rules. The folder tests set up their source files first, since a run reads what is there when it
 * starts.
 */
#include "engine/run/MorePic.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include "platform/FileSystem.h"
#include "engine/codecs/JpegPicture.h"
#include "engine/run/RunModes.h"
#include "tests/support/RecordingObserver.h"
#include "tests/support/TestSupport.h"

namespace pixtrimmo {

namespace {

namespace fs = std::filesystem;

const std::int32_t kDate = PackLocalTime(2019, 7, 14, 10, 30, 42);
// The odd second and the fraction matter: a time stamp kept more coarsely would not compare equal
// in BitmapSizeRules.
const FileTime kTime{LocalTime(2019, 7, 14, 10, 30, 43), 250'000'000};

// An unreadable or absent file gives an invalid size, so a comparison with the expected size fails
// without a separate existence check.
QSize PictureSize(const std::string& path) {
    return QImageReader(QString::fromStdString(path)).size();
}

RunRequest BmpRequest(const std::string& source, const std::string& destination, int pixelSize,
                      bool overwrite = false) {
    RunRequest request =
        TreeRequest(RunMode::UnattendedBmp, source, destination, {}, 0, overwrite, true);
    request.pixelSize = pixelSize;
    return request;
}

RunRequest JpegRequest(const std::string& source, const std::string& destination, int pixelSize,
                       int maxHeight = 0, bool overwrite = false) {
    RunRequest request =
        TreeRequest(RunMode::UnattendedJpeg, source, destination, "", 0, overwrite, true);
    request.pixelSize = pixelSize;
    // The field is unsigned, so a negative height would wrap to a huge limit. With 0 the pixel
    // size applies to the longer edge; above 0 it limits the width and this limits the height.
    request.maxHeight = static_cast<std::uint32_t>(maxHeight);
    return request;
}

/// Runs as the unattended start does: problems go to the log. The run's
/// events are added to `events` when given.
int Convert(const RunRequest& request, ErrorLogLines& log,
            std::vector<RunEvent>* events = nullptr) {
    // The observer is made anew for each run, while the log belongs to the caller and may gather
    // the lines of several runs.
    RecordingObserver observer(request, log);
    const int result = RunConversion(request, observer).result;
    // Events are appended, not assigned, so one vector can hold two runs one after the other, as
    // EmptyTreeTellsOnlyTheEndOfTheRun expects.
    if (events)
        events->insert(events->end(), observer.events.begin(), observer.events.end());
    return result;
}

TEST(UnattendedRoutines, RefusedArgumentsTellNothing) {
    TempDir dir;
    const std::string src = dir.path();
    struct Case {
        int pixelSize;
        std::string source;
        int jpegResult, bmpResult;
    };
    // The JPEG run accepts sizes from 1 to 10000 and the BMP run takes any of these sizes. In the
    // last case both arguments are wrong, and the JPEG result is the one for the size, so the size
    // is checked before the source.
    const std::vector<Case> cases = {
        {0, src, 200201, 0}, {10001, src, 200201, 0},   {-5, src, 200201, 0},
        {10000, src, 0, 0},  {800, "", 200204, 200301}, {0, "", 200201, 200301},
    };
    for (const Case& c : cases) {
        std::vector<RunEvent> jpegEvents, bmpEvents;
        ErrorLogLines log;
        EXPECT_EQ(Convert(JpegRequest(c.source, dir / "out/", c.pixelSize), log, &jpegEvents),
                  c.jpegResult)
            << c.pixelSize;
        EXPECT_EQ(Convert(BmpRequest(c.source, dir / "out/", c.pixelSize), log, &bmpEvents),
                  c.bmpResult)
            << c.pixelSize;
        // A refused run must send no event at all. An accepted run over this empty folder still
        // sends its closing progress event, so an empty list means refusal and nothing else.
        EXPECT_EQ(jpegEvents.empty(), c.jpegResult != 0);
        EXPECT_EQ(bmpEvents.empty(), c.bmpResult != 0);
        EXPECT_TRUE(log.empty());
    }
}

TEST(UnattendedRoutines, EmptyTreeTellsOnlyTheEndOfTheRun) {
    TempDir dir;
    // A PNG matches neither run, so both find nothing to do although the folder is not empty.
    WritePicture(dir / "other.png", 20, 20);
    std::vector<RunEvent> events;
    ErrorLogLines log;
    EXPECT_EQ(Convert(BmpRequest(dir.path(), "", 800), log, &events), 0);
    EXPECT_EQ(Convert(JpegRequest(dir.path(), "", 800), log, &events), 0);
    EXPECT_EQ(events, (std::vector<RunEvent>{ProgressOf(1, 0), ProgressOf(1, 0)}));
    EXPECT_TRUE(log.empty());
}

// The longer edge becomes the pixel size and the other edge is cut, not rounded: 2000 * 800 / 3000
// = 533.3 gives 533, and 1000 * 800 / 3000 = 266.7 gives 266. A picture with either edge already
// equal to the size is left alone, even when its other edge is longer.
TEST(UnattendedRoutines, BitmapSizeRules) {
    struct Case {
        int w, h, pixelSize, outW, outH;
    };
    const std::vector<Case> cases = {
        {600, 800, 600, 600, 800},   // the width equals the size: kept
        {800, 600, 600, 800, 600},   // the height equals the size: kept
        {3000, 2000, 800, 800, 533}, // landscape
        {200, 100, 800, 800, 400},   // enlarged
        {1000, 3000, 800, 266, 800}, // portrait
        {500, 500, 800, 800, 800},   // square
        {640, 480, 0, 640, 480},     // no size: written as it is
    };
    TempDir dir;
    for (const Case& c : cases) {
        QImage bitmap(c.w, c.h, QImage::Format_RGB888);
        bitmap.fill(Qt::darkCyan);
        // The destination is named .bmp, but the file appears as .jpg. Every case writes to the
        // same name, so each also replaces the previous result; neighbouring cases expect
        // different sizes, so a stale file would be noticed.
        const std::string dest = dir / "pic.bmp";
        ASSERT_TRUE(SaveBitmapAsJpeg(bitmap, dest, c.pixelSize, kTime));
        EXPECT_FALSE(FileExists(dest));
        EXPECT_EQ(PictureSize(dir / "pic.jpg"), QSize(c.outW, c.outH)) << c.w << "x" << c.h;
        EXPECT_EQ(ModificationTime(dir / "pic.jpg"), kTime);
    }
    // The pixels are left unset because nothing may be written: a .png destination is refused, and
    // so is an image without pixels under a proper .jpg name.
    QImage bitmap(40, 30, QImage::Format_RGB888);
    EXPECT_FALSE(SaveBitmapAsJpeg(bitmap, dir / "pic.png", 800, kTime));
    EXPECT_FALSE(FileExists(dir / "pic.png"));
    QImage empty;
    EXPECT_FALSE(SaveBitmapAsJpeg(empty, dir / "none.jpg", 800, kTime));
    EXPECT_FALSE(FileExists(dir / "none.jpg"));
}

TEST(UnattendedRoutines, ScaleBitmapAveragesWhenShrinking) {
    // A one-pixel checkerboard shrinks to an even grey; nearest-neighbour
    // would keep black or white.
    QImage board(400, 300, QImage::Format_RGB888);
    for (int y = 0; y < board.height(); ++y)
        for (int x = 0; x < board.width(); ++x)
            board.setPixelColor(x, y, (x + y) % 2 ? Qt::white : Qt::black);
    // 400 / 97 and 300 / 61 are not whole numbers, so the target pixels cover uneven shares of
    // black and white. That is why the check below allows 16 levels around the middle grey.
    ASSERT_TRUE(ScaleBitmap(board, 97, 61));
    ASSERT_EQ(board.size(), QSize(97, 61));
    // The assertion stops at the first wrong pixel; otherwise a bad scaler could report up to 97 *
    // 61 = 5917 failures.
    for (int y = 0; y < board.height(); ++y)
        for (int x = 0; x < board.width(); ++x)
            ASSERT_NEAR(qGray(board.pixel(x, y)), 128, 16) << x << "," << y;

    QImage small(10, 5, QImage::Format_RGB888);
    small.fill(Qt::red);
    ASSERT_TRUE(ScaleBitmap(small, 800, 400));
    EXPECT_EQ(small.size(), QSize(800, 400));
    EXPECT_EQ(small.pixelColor(400, 200), QColor(Qt::red));

    // A refused size must leave the image as it was, so the caller can go on using it after a
    // failure.
    EXPECT_FALSE(ScaleBitmap(small, 0, 10));
    EXPECT_EQ(small.size(), QSize(800, 400));
    QImage none;
    EXPECT_FALSE(ScaleBitmap(none, 10, 10));
}

TEST(UnattendedRoutines, BitmapTree) {
    TempDir dir;
    const std::string src = dir / "Scans/";
    WritePicture(src + "a.bmp", 3000, 2000);
    WritePicture(src + "zsub/B.BMP", 200, 100);
    WritePicture(src + "zsub/line.bmp", 50, 1);
    // The first two letters are right but only a few bytes follow, so this file passes the
    // signature check and fails on loading. The next one has a wrong first letter and is turned
    // away by the signature alone.
    WriteFile(src + "broken.bmp", {'B', 'M', 0, 0, 0, 0, 0, 0, 1, 2, 3});
    WriteFile(src + "fake.bmp", {'X', 'M', 0, 0, 0, 0, 0, 0});
    WritePicture(src + "keep.bmp", 64, 64);
    SetFileAgePacked(src + "a.bmp", kDate);
    // Overwrite off: an existing keep.jpg stays as it is.
    const std::string out = dir / "Scans_SIZE800/";
    WriteTextFile(out + "keep.jpg", "old");

    std::vector<RunEvent> events;
    // The recorder is not handed to the run, yet it collects the boxes the run would show, so it
    // has to exist before Convert is called.
    RecordingDialogs dialogs;
    ErrorLogLines log;
    // With an empty destination the output goes beside the source, into a folder named after it
    // with the pixel size appended: Scans becomes Scans_SIZE800.
    ASSERT_EQ(Convert(BmpRequest(src, "", 800), log, &events), 0);

    EXPECT_EQ(PictureSize(out + "a.jpg"), QSize(800, 533));
    EXPECT_EQ(FileAgePacked(out + "a.jpg"), kDate);
    // The upper-case extension is matched too, and only the extension changes in the output name.
    EXPECT_EQ(PictureSize(out + "zsub/B.jpg"), QSize(800, 400));
    EXPECT_FALSE(FileExists(out + "zsub/line.jpg"));
    EXPECT_FALSE(FileExists(out + "broken.jpg"));
    EXPECT_EQ(ReadFile(out + "keep.jpg"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
    // An outside check of the written JPEG, made only where the tool is installed; the rest of the
    // test does not depend on it.
    if (HaveTool("jpeginfo")) {
        EXPECT_EQ(RunCommand("jpeginfo -c '" + out + "a.jpg'"), 0);
    }

    // The lister's order: a, broken, fake, keep, zsub/B, zsub/line.
    EXPECT_EQ(log, (ErrorLogLines{
                       "File " + src + "broken.bmp was empty\r\n",
                       "Not a valid BMP V3:   " + src + "fake.bmp\r\n",
                       "Due to a BUG in the programming language, File  " + src +
                           "zsub/line.bmp  cannot be resized\r\n",
                   }));
    // A file with a wrong signature gets neither a current-file nor a progress event, so the count
    // jumps from 2 to 4. broken.bmp and line.bmp fail later, so their problems follow their
    // progress. keep.bmp is counted although its output is left alone, with no problem told. The
    // total of 0 marks the end.
    EXPECT_EQ(events, (std::vector<RunEvent>{
                          CurrentFileEvent(src + "a.bmp"),
                          ProgressOf(1, 6),
                          CurrentFileEvent(src + "broken.bmp"),
                          ProgressOf(2, 6),
                          ProblemOf(ProblemKind::Empty, src + "broken.bmp"),
                          ProblemOf(ProblemKind::NotValid, src + "fake.bmp"),
                          CurrentFileEvent(src + "keep.bmp"),
                          ProgressOf(4, 6),
                          CurrentFileEvent(src + "zsub/B.BMP"),
                          ProgressOf(5, 6),
                          CurrentFileEvent(src + "zsub/line.bmp"),
                          ProgressOf(6, 6),
                          ProblemOf(ProblemKind::CannotResize, src + "zsub/line.bmp"),
                          ProgressOf(6, 0),
                      }));
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST(UnattendedRoutines, JpegTree) {
    TempDir dir;
    const std::string src = dir / "src/";
    const std::string out = dir / "out/";
    WritePicture(src + "tall.jpg", 1000, 3000);
    WritePicture(src + "deep/wide.jpg", 300, 200);
    // These are the first bytes of a PNG under a .jpg name: the content decides, not the
    // extension.
    WriteFile(src + "not.jpg", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
    WritePicture(src + "ignored.bmp", 30, 20);
    SetFileAgePacked(src + "tall.jpg", kDate);

    std::vector<RunEvent> events;
    RecordingDialogs dialogs;
    ErrorLogLines log;
    ASSERT_EQ(Convert(JpegRequest(src, out, 800), log, &events), 0);
    EXPECT_EQ(PictureSize(out + "tall.jpg"), QSize(266, 800));
    EXPECT_EQ(FileAgePacked(out + "tall.jpg"), kDate);
    EXPECT_EQ(PictureSize(out + "deep/wide.jpg"), QSize(800, 533));
    EXPECT_FALSE(FileExists(out + "not.jpg"));
    EXPECT_FALSE(FileExists(out + "ignored.jpg"));
    EXPECT_EQ(log, (ErrorLogLines{"Not a valid JPG:   " + src + "not.jpg\r\n"}));
    // The subfolder's file comes first here because deep sorts before not and tall. not.jpg takes
    // number 2 without a progress event of its own.
    EXPECT_EQ(events, (std::vector<RunEvent>{
                          CurrentFileEvent(src + "deep/wide.jpg"),
                          ProgressOf(1, 3),
                          ProblemOf(ProblemKind::NotValid, src + "not.jpg"),
                          CurrentFileEvent(src + "tall.jpg"),
                          ProgressOf(3, 3),
                          ProgressOf(3, 0),
                      }));
    EXPECT_TRUE(dialogs.messages.empty());

    // Overwrite off leaves written files alone; a height limit makes the
    // size a width.
    WriteTextFile(out + "tall.jpg", "old");
    log.clear();
    ASSERT_EQ(Convert(JpegRequest(src, out, 400, 300), log), 0);
    EXPECT_EQ(ReadFile(out + "tall.jpg"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(PictureSize(out + "deep/wide.jpg"), QSize(800, 533)); // not replaced either
    // With overwriting on, both limits show. wide.jpg at width 400 is 200 * 400 / 300 = 266 high,
    // within 300. tall.jpg at width 400 would be 1200 high, so the height decides: 1000 * 300 /
    // 3000 = 100 wide.
    ASSERT_EQ(Convert(JpegRequest(src, out, 400, 300, true), log), 0);
    EXPECT_EQ(PictureSize(out + "tall.jpg"), QSize(100, 300));
    EXPECT_EQ(PictureSize(out + "deep/wide.jpg"), QSize(400, 266));
}

TEST(UnattendedRoutines, CheckMessagesComeAsProblemsBeforeTheVerdict) {
    TempDir dir;
    const std::string src = dir / "src/";
    // A lossless frame (FF C3): the check walks on to the scan at byte 15.
    WriteFile(src + "lossless.jpg",
              {0xFF, 0xD8, 0xFF, 0xC3, 0x00, 0x0B, 0x08, 0x00, 0x10, 0x00, 0x10, 0x01, 0x01, 0x11,
               0x00, 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x01, 0x00, 0x00, 0xFF, 0xD9});
    // The frame marker fills bytes 2 and 3 and its length field of 11 starts at byte 4, so the
    // next marker is at 4 + 11 = 15, the position named in the first message.
    const std::string lossless = src + "lossless.jpg";
    std::vector<RunEvent> events;
    RecordingDialogs dialogs;
    ErrorLogLines log;
    ASSERT_EQ(Convert(JpegRequest(src, dir / "out/", 80), log, &events), 0);
    // The two check messages come before the verdict, and the file is never announced as current
    // because it is rejected before that step.
    EXPECT_EQ(events, (std::vector<RunEvent>{
                          ProblemOf(ProblemKind::CheckMessage, lossless),
                          ProblemOf(ProblemKind::CheckMessage, lossless),
                          ProblemOf(ProblemKind::NotValid, lossless),
                          ProgressOf(1, 0),
                      }));
    // Shown as boxes by a front end that shows boxes, in their order.
    EXPECT_EQ(dialogs.messages, (std::vector<std::string>{
                                    "FOUND StartOfScan = $DAFF\r\rat Position = 15",
                                    "CheckFileTypes / get_jpeg_size():   CLEANUP - End Of File"}));
    // Only the verdict reaches the log; the two check messages are told as events and boxes.
    EXPECT_EQ(log, (ErrorLogLines{"Not a valid JPG:   " + lossless + "\r\n"}));
}

TEST(UnattendedRoutines, JpegTreeKeepsProgressiveAndGreyscaleAtQuality75) {
    TempDir dir;
    const std::string src = dir / "src/";
    fs::create_directories(src);
    QImage colour(120, 80, QImage::Format_RGB888);
    colour.fill(Qt::darkGreen);
    // QImage::save has no option for progressive scans, so the writer is used directly.
    QImageWriter progressive(QString::fromStdString(src + "progressive.jpg"), "jpg");
    progressive.setProgressiveScanWrite(true);
    ASSERT_TRUE(progressive.write(colour));
    QImage grey(120, 80, QImage::Format_Grayscale8);
    grey.fill(90);
    ASSERT_TRUE(grey.save(QString::fromStdString(src + "grey.jpg"), "jpg"));

    ErrorLogLines log;
    ASSERT_EQ(Convert(JpegRequest(src, dir / "out/", 60), log), 0);
    // One object loads both files in turn, so the second half also checks that a load replaces the
    // flags of the one before.
    JpegPicture out;
    out.loadFromFile(dir / "out/progressive.jpg");
    EXPECT_TRUE(out.progressive);
    EXPECT_FALSE(out.greyscale);
    EXPECT_EQ(QSize(out.width(), out.height()), QSize(60, 40));
    out.loadFromFile(dir / "out/grey.jpg");
    EXPECT_TRUE(out.greyscale);
    EXPECT_FALSE(out.progressive);
    if (HaveTool("identify")) {
        std::string quality;
        // The slash binds tighter than the plus signs, so the path is joined first and then set
        // between the quotes.
        RunCommand("identify -format %Q '" + dir / "out/grey.jpg" + "'", &quality);
        EXPECT_EQ(quality, "75");
    }
}

TEST(UnattendedRoutines, FilesThatCannotBeOpenedAreLoggedAndTheRunGoesOn) {
    TempDir dir;
    const std::string src = dir / "src/";
    // The good files are named b so that they come after the dead links named a: their outputs
    // exist only if the run went on after the failure.
    WritePicture(src + "b.bmp", 40, 30);
    WritePicture(src + "b.jpg", 40, 30);
    // Links that lead nowhere are listed but cannot be opened, also by root.
    fs::create_symlink(dir / "gone.bmp", src + "a.bmp");
    fs::create_symlink(dir / "gone.jpg", src + "a.jpg");
    ErrorLogLines log;
    // Both runs share the log. Each looks only at its own extension, so each adds one line, the
    // BMP one first.
    EXPECT_EQ(Convert(BmpRequest(src, dir / "out/", 80), log), 0);
    EXPECT_EQ(Convert(JpegRequest(src, dir / "out2/", 80), log), 0);
    EXPECT_EQ(log,
              (ErrorLogLines{
                  "File " + src + "a.bmp could not be read (a symbolic link to nothing)\r\n",
                  "File " + src + "a.jpg could not be read (a symbolic link to nothing)\r\n"}));
    EXPECT_TRUE(FileExists(dir / "out/b.jpg"));
    EXPECT_TRUE(FileExists(dir / "out2/b.jpg"));
}

} // namespace

} // namespace pixtrimmo
