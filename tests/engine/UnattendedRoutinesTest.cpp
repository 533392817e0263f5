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
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kProgress = 0x401;
constexpr std::uint32_t kFile = 0x402;
const std::int32_t kDate = PackLocalTime(2019, 7, 14, 10, 30, 42);
const FileTime kTime{LocalTime(2019, 7, 14, 10, 30, 43), 250'000'000};

QSize PictureSize(const std::string& path) {
    return QImageReader(QString::fromStdString(path)).size();
}

/// The messages as "number:wParam:lParam:text" lines, for whole-sequence checks.
std::vector<std::string> Sequence(const RecordingTarget& target) {
    std::vector<std::string> out;
    for (const WindowMessage& m : target.messages)
        out.push_back(std::to_string(m.msg) + ":" + std::to_string(m.wParam) + ":" +
                      std::to_string(m.lParam) + ":" + m.text);
    return out;
}

std::string Posted(std::uint32_t msg, int w, int l, const std::string& text = {}) {
    return std::to_string(msg) + ":" + std::to_string(w) + ":" + std::to_string(l) + ":" + text;
}

TEST(UnattendedRoutines, RefusedArgumentsPostNothing) {
    TempDir dir;
    const std::string src = dir.path();
    struct Case {
        int pixelSize;
        std::uint32_t progress, file;
        std::string source;
        int jpegResult, bmpResult;
    };
    const std::vector<Case> cases = {
        {0, kProgress, kFile, src, 200201, 0},       {10001, kProgress, kFile, src, 200201, 0},
        {-5, kProgress, kFile, src, 200201, 0},      {10000, kProgress, kFile, src, 0, 0},
        {800, 0x3FF, kFile, src, 200202, 200301},    {800, kProgress, 0x3FF, src, 200203, 200301},
        {800, kProgress, kFile, "", 200204, 200301}, {0, 0x3FF, 0x3FF, "", 200201, 200301},
    };
    for (const Case& c : cases) {
        RecordingTarget jpegTarget, bmpTarget;
        ErrorLogLines log;
        EXPECT_EQ(SaveJPEGtreeDownSized(&jpegTarget, c.source, dir / "out/", c.pixelSize, 0, "", 0,
                                        c.progress, c.file, false, log),
                  c.jpegResult)
            << c.pixelSize;
        EXPECT_EQ(ConvertBMPtoJPEGtree(&bmpTarget, c.source, dir / "out/", c.pixelSize, c.progress,
                                       c.file, false, log),
                  c.bmpResult)
            << c.pixelSize;
        EXPECT_EQ(jpegTarget.messages.empty(), c.jpegResult != 0);
        EXPECT_EQ(bmpTarget.messages.empty(), c.bmpResult != 0);
        EXPECT_TRUE(log.empty());
    }
}

TEST(UnattendedRoutines, EmptyTreePostsOnlyTheFinalMessage) {
    TempDir dir;
    WritePicture(dir / "other.png", 20, 20);
    RecordingTarget target;
    ErrorLogLines log;
    EXPECT_EQ(ConvertBMPtoJPEGtree(&target, dir.path(), "", 800, kProgress, kFile, false, log), 0);
    EXPECT_EQ(
        SaveJPEGtreeDownSized(&target, dir.path(), "", 800, 0, "", 0, kProgress, kFile, false, log),
        0);
    EXPECT_EQ(Sequence(target),
              (std::vector<std::string>{Posted(kProgress, 1, 0), Posted(kProgress, 1, 0)}));
    EXPECT_TRUE(log.empty());
}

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
        const std::string dest = dir / "pic.bmp";
        ASSERT_TRUE(SaveBitmapAsJpeg(bitmap, dest, c.pixelSize, kTime));
        EXPECT_FALSE(FileExists(dest));
        EXPECT_EQ(PictureSize(dir / "pic.jpg"), QSize(c.outW, c.outH)) << c.w << "x" << c.h;
        EXPECT_EQ(ModificationTime(dir / "pic.jpg"), kTime);
    }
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
    ASSERT_TRUE(ScaleBitmap(board, 97, 61));
    ASSERT_EQ(board.size(), QSize(97, 61));
    for (int y = 0; y < board.height(); ++y)
        for (int x = 0; x < board.width(); ++x)
            ASSERT_NEAR(qGray(board.pixel(x, y)), 128, 16) << x << "," << y;

    QImage small(10, 5, QImage::Format_RGB888);
    small.fill(Qt::red);
    ASSERT_TRUE(ScaleBitmap(small, 800, 400));
    EXPECT_EQ(small.size(), QSize(800, 400));
    EXPECT_EQ(small.pixelColor(400, 200), QColor(Qt::red));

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
    WriteFile(src + "broken.bmp", {'B', 'M', 0, 0, 0, 0, 0, 0, 1, 2, 3});
    WriteFile(src + "fake.bmp", {'X', 'M', 0, 0, 0, 0, 0, 0});
    WritePicture(src + "keep.bmp", 64, 64);
    SetFileAgePacked(src + "a.bmp", kDate);
    // Overwrite off: an existing keep.jpg stays as it is.
    const std::string out = dir / "Scans_SIZE800/";
    WriteTextFile(out + "keep.jpg", "old");

    RecordingTarget target;
    RecordingDialogs dialogs;
    ErrorLogLines log;
    ASSERT_EQ(ConvertBMPtoJPEGtree(&target, src, "", 800, kProgress, kFile, false, log), 0);

    EXPECT_EQ(PictureSize(out + "a.jpg"), QSize(800, 533));
    EXPECT_EQ(FileAgePacked(out + "a.jpg"), kDate);
    EXPECT_EQ(PictureSize(out + "zsub/B.jpg"), QSize(800, 400));
    EXPECT_FALSE(FileExists(out + "zsub/line.jpg"));
    EXPECT_FALSE(FileExists(out + "broken.jpg"));
    EXPECT_EQ(ReadFile(out + "keep.jpg"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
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
    EXPECT_EQ(Sequence(target), (std::vector<std::string>{
                                    Posted(kFile, 0, 0, src + "a.bmp"),
                                    Posted(kProgress, 1, 6),
                                    Posted(kFile, 0, 0, src + "broken.bmp"),
                                    Posted(kProgress, 2, 6),
                                    Posted(kFile, 0, 0, src + "keep.bmp"),
                                    Posted(kProgress, 4, 6),
                                    Posted(kFile, 0, 0, src + "zsub/B.BMP"),
                                    Posted(kProgress, 5, 6),
                                    Posted(kFile, 0, 0, src + "zsub/line.bmp"),
                                    Posted(kProgress, 6, 6),
                                    Posted(kProgress, 6, 0),
                                }));
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST(UnattendedRoutines, JpegTree) {
    TempDir dir;
    const std::string src = dir / "src/";
    const std::string out = dir / "out/";
    WritePicture(src + "tall.jpg", 1000, 3000);
    WritePicture(src + "deep/wide.jpg", 300, 200);
    WriteFile(src + "not.jpg", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
    WritePicture(src + "ignored.bmp", 30, 20);
    SetFileAgePacked(src + "tall.jpg", kDate);

    RecordingTarget target;
    RecordingDialogs dialogs;
    ErrorLogLines log;
    ASSERT_EQ(SaveJPEGtreeDownSized(&target, src, out, 800, 0, "", 0, kProgress, kFile, false, log),
              0);
    EXPECT_EQ(PictureSize(out + "tall.jpg"), QSize(266, 800));
    EXPECT_EQ(FileAgePacked(out + "tall.jpg"), kDate);
    EXPECT_EQ(PictureSize(out + "deep/wide.jpg"), QSize(800, 533));
    EXPECT_FALSE(FileExists(out + "not.jpg"));
    EXPECT_FALSE(FileExists(out + "ignored.jpg"));
    EXPECT_EQ(log, (ErrorLogLines{"Not a valid JPG:   " + src + "not.jpg\r\n"}));
    EXPECT_EQ(Sequence(target), (std::vector<std::string>{
                                    Posted(kFile, 0, 0, src + "deep/wide.jpg"),
                                    Posted(kProgress, 1, 3),
                                    Posted(kFile, 0, 0, src + "tall.jpg"),
                                    Posted(kProgress, 3, 3),
                                    Posted(kProgress, 3, 0),
                                }));
    EXPECT_TRUE(dialogs.messages.empty());

    // Overwrite off leaves written files alone; a height limit makes the
    // size a width.
    WriteTextFile(out + "tall.jpg", "old");
    log.clear();
    ASSERT_EQ(
        SaveJPEGtreeDownSized(&target, src, out, 400, 300, "", 0, kProgress, kFile, false, log), 0);
    EXPECT_EQ(ReadFile(out + "tall.jpg"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(PictureSize(out + "deep/wide.jpg"), QSize(800, 533)); // not replaced either
    ASSERT_EQ(
        SaveJPEGtreeDownSized(&target, src, out, 400, 300, "", 0, kProgress, kFile, true, log), 0);
    EXPECT_EQ(PictureSize(out + "tall.jpg"), QSize(100, 300));
    EXPECT_EQ(PictureSize(out + "deep/wide.jpg"), QSize(400, 266));
}

TEST(UnattendedRoutines, JpegTreeKeepsProgressiveAndGreyscaleAtQuality75) {
    TempDir dir;
    const std::string src = dir / "src/";
    fs::create_directories(src);
    QImage colour(120, 80, QImage::Format_RGB888);
    colour.fill(Qt::darkGreen);
    QImageWriter progressive(QString::fromStdString(src + "progressive.jpg"), "jpg");
    progressive.setProgressiveScanWrite(true);
    ASSERT_TRUE(progressive.write(colour));
    QImage grey(120, 80, QImage::Format_Grayscale8);
    grey.fill(90);
    ASSERT_TRUE(grey.save(QString::fromStdString(src + "grey.jpg"), "jpg"));

    RecordingTarget target;
    ErrorLogLines log;
    ASSERT_EQ(SaveJPEGtreeDownSized(&target, src, dir / "out/", 60, 0, "", 0, kProgress, kFile,
                                    false, log),
              0);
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
        RunCommand("identify -format %Q '" + dir / "out/grey.jpg" + "'", &quality);
        EXPECT_EQ(quality, "75");
    }
}

TEST(UnattendedRoutines, FilesThatCannotBeOpenedAreLoggedAndTheRunGoesOn) {
    TempDir dir;
    const std::string src = dir / "src/";
    WritePicture(src + "b.bmp", 40, 30);
    WritePicture(src + "b.jpg", 40, 30);
    // Links that lead nowhere are listed but cannot be opened, also by root.
    fs::create_symlink(dir / "gone.bmp", src + "a.bmp");
    fs::create_symlink(dir / "gone.jpg", src + "a.jpg");
    RecordingTarget target;
    ErrorLogLines log;
    EXPECT_EQ(ConvertBMPtoJPEGtree(&target, src, dir / "out/", 80, kProgress, kFile, false, log),
              0);
    EXPECT_EQ(SaveJPEGtreeDownSized(&target, src, dir / "out2/", 80, 0, "", 0, kProgress, kFile,
                                    false, log),
              0);
    EXPECT_EQ(log,
              (ErrorLogLines{
                  "File " + src + "a.bmp could not be read (a symbolic link to nothing)\r\n",
                  "File " + src + "a.jpg could not be read (a symbolic link to nothing)\r\n"}));
    EXPECT_TRUE(FileExists(dir / "out/b.jpg"));
    EXPECT_TRUE(FileExists(dir / "out2/b.jpg"));
}

} // namespace
