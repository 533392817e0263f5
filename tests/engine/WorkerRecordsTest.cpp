// What a run tells its workers, and how it waits for them.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include <QImage>
#include <QImageWriter>

#include "engine/codecs/Picture.h"
#include "engine/run/RunSteps.h"
#include "engine/run/RunTypes.h"
#include "tests/support/RecordingObserver.h"
#include "tests/support/TestSupport.h"
#include "engine/workers/WorkerProtocol.h"

namespace pixtrimmo {

namespace fs = std::filesystem;

TEST(WorkerRecords, RequestArrivesWhole) {
    RunRequest r;
    // A lone E9 byte is not valid UTF-8, so the path survives only if it travels as raw bytes
    // without any text conversion.
    r.source = "/Fotos/\xe9t\xe9/";
    r.destination = "/Klein/";
    // A setting left out of the record would go unnoticed if its value here equalled the default,
    // so new fields need a value that differs from it.
    r.mode = RunMode::TargetKB;
    r.maxWidth = 640;
    r.maxHeight = 480;
    r.targetKB = 200;
    r.pixelSize = 800;
    r.fileMask = "jpg;png";
    // The length is given to keep the zero byte in the middle; a plain C string would stop there.
    // 14 also takes in the literal's closing zero, so the text ends in a zero byte as well.
    r.stampText = std::string("Z\xc3\xbcrich\0 2026", 14);
    r.stampPosition = 2;
    r.overwrite = true;
    r.silent = true;
    r.dctScaling = false;
    r.scaleFilter = ScaleFilter::Box;
    r.memoryLimitMiB = 1234;
    r.toSrgb = true;

    std::string wire;
    const std::vector<std::uint8_t> frame = RequestRecord(r).frame();
    wire.assign(frame.begin(), frame.end() - 3); // a frame in two reads
    // An incomplete frame gives no record and must stay in the buffer untouched, or the three
    // bytes appended next could not complete it.
    EXPECT_FALSE(Record::take(wire));
    wire.append(frame.end() - 3, frame.end());
    std::optional<Record> record = Record::take(wire);
    ASSERT_TRUE(record);
    EXPECT_TRUE(wire.empty());
    const RunRequest back = ReadRequest(*record);
    EXPECT_EQ(back.source, r.source);
    EXPECT_EQ(back.destination, r.destination);
    EXPECT_EQ(back.mode, r.mode);
    EXPECT_EQ(back.maxWidth, r.maxWidth);
    EXPECT_EQ(back.maxHeight, r.maxHeight);
    EXPECT_EQ(back.targetKB, r.targetKB);
    EXPECT_EQ(back.pixelSize, r.pixelSize);
    EXPECT_EQ(back.fileMask, r.fileMask);
    EXPECT_EQ(back.stampText, r.stampText);
    EXPECT_EQ(back.stampPosition, r.stampPosition);
    EXPECT_EQ(back.overwrite, r.overwrite);
    EXPECT_EQ(back.silent, r.silent);
    EXPECT_EQ(back.dctScaling, r.dctScaling);
    EXPECT_EQ(back.scaleFilter, r.scaleFilter);
    EXPECT_EQ(back.memoryLimitMiB, r.memoryLimitMiB);
    EXPECT_EQ(back.toSrgb, r.toSrgb);

    // These four bytes can never become a valid frame, so they throw, unlike a frame that is
    // merely incomplete and gives no record.
    std::string bad("\x00\x00\x00\x00", 4);
    EXPECT_THROW(Record::take(bad), std::runtime_error);
    Record shortRecord(RecordType::Job);
    shortRecord.add(1);
    // This takes the only value in the record; reading past the end must throw instead of
    // returning an empty text.
    shortRecord.number();
    EXPECT_THROW(shortRecord.text(), std::runtime_error);
}

TEST(WorkerRecords, JobCarriesTheEntryAsTheRunSetItOut) {
    RunRequest r;
    r.memoryLimitMiB = 64;
    // The first date lies a day before the zero point with the largest nanosecond part, which
    // tests the sign and full range. The second is absent and must come back absent, not as a zero
    // time.
    for (const std::optional<FileTime> date :
         {std::optional<FileTime>(FileTime{-86'400, 999'999'999}), std::optional<FileTime>()}) {
        const Entry entry{
            r, 7, 9, "/Fotos/\xe9t\xe9.jpg", "/Klein/\xe9t\xe9.jpg", false, date, SourceInHand()};
        const std::vector<std::uint8_t> frame = JobRecord(entry).frame();
        std::string wire(frame.begin(), frame.end());
        std::optional<Record> record = Record::take(wire);
        ASSERT_TRUE(record);
        const Entry back = ReadJob(*record, r);
        EXPECT_EQ(back.index, 7);
        EXPECT_EQ(back.total, 9);
        EXPECT_EQ(back.source, entry.source);
        EXPECT_EQ(back.destination, entry.destination);
        EXPECT_FALSE(back.picture);
        EXPECT_EQ(back.date, date);
    }
}

namespace {

/// Counts the waits of a run; the longest gap between two of them.
class WaitingObserver : public RecordingObserver {
public:
    // Only gaps between two calls are measured; the time before the first and after the last wait
    // is not. The first call just sets the starting point.
    void idle() override {
        const auto now = std::chrono::steady_clock::now();
        if (calls > 0)
            longestGap = std::max(longestGap, now - last);
        last = now;
        ++calls;
    }
    int calls = 0;
    std::chrono::steady_clock::time_point last;
    std::chrono::steady_clock::duration longestGap{};
};

} // namespace

TEST(WorkerRecords, RunKeepsWaitingShortWhileAWorkerIsBusy) {
    TempDir dir;
    QImage large(4000, 3000, QImage::Format_RGB32);
    // The varied pattern keeps the 12 million pixels from being trivial to compress, so the single
    // worker stays busy long enough for several waits.
    for (int y = 0; y < large.height(); ++y)
        for (int x = 0; x < large.width(); ++x)
            large.setPixel(x, y, qRgb(x * 7 ^ y, y * 3, x ^ (y * 5)));
    fs::create_directories(dir / "src");
    ASSERT_TRUE(large.save(QString::fromStdString(dir / "src/large.png"), "PNG", 0));

    RunRequest r;
    r.source = dir / "src/";
    r.destination = dir / "out/";
    r.maxWidth = r.maxHeight = 100;
    r.workers = 1;
    WaitingObserver observer;
    const RunReport report = RunConversion(r, observer);
    EXPECT_EQ(report.written, 1);
    // Without this the next check could pass with nothing measured, since the longest gap starts
    // at zero.
    EXPECT_GT(observer.calls, 2);
    // A window that handles its events this often stays responsive.
    EXPECT_LT(observer.longestGap, std::chrono::milliseconds(250));
}

TEST(WorkerRecords, MemoryBudgetCountsTheDecodedPixels) {
    TempDir dir;
    WritePicture(dir / "big.jpg", 4000, 3000);
    SourceInHand source(std::uint64_t{40} << 20); // 40 MiB: not for 12 MP at full size
    Picture picture;
    const LoadResult full = source.load(picture, dir / "big.jpg", {});
    EXPECT_FALSE(full.loaded);
    EXPECT_EQ(full.reason, "needs more than 40 MiB");
    // Decoded at 1/8 for an edge of 400 pixels.
    const LoadResult scaled = source.load(picture, dir / "big.jpg", [](int, int) {
        return PictureSize{400, 300};
    });
    EXPECT_TRUE(scaled.loaded) << scaled.reason;
    // The decoder's step of 1/8 gives 4000 / 8 = 500, not the 400 asked for: loading stops at the
    // decoder's scale and leaves the remaining reduction to be done later.
    EXPECT_EQ(picture.width(), 500);
}

// A picture reduced as its rows arrive is held at its reduced size, beside
// the rows in the filter's reach; a progressive JPEG holds every
// coefficient of its frame, whatever the scale it is read at.
TEST(WorkerRecords, MemoryBudgetCountsThePictureInHandAndWhatTheDecoderHolds) {
    TempDir dir;
    WritePicture(dir / "big.png", 4000, 3000);
    WritePicture(dir / "big.jpg", 4000, 3000);
    {
        // The inner block ends the writer's life, which closes the file before it is loaded below.
        QImageWriter writer(QString::fromStdString(dir / "progressive.jpg"), "jpg");
        writer.setProgressiveScanWrite(true);
        ASSERT_TRUE(writer.write(QImage(QString::fromStdString(dir / "big.jpg"))));
    }
    const auto small = [](int, int) { return PictureSize{400, 300}; };
    SourceInHand source(std::uint64_t{30} << 20); // 30 MiB: not for 12 MP in full
    // The same source and picture serve all four loads, so a load refused for memory must leave
    // both fit for the next one.
    Picture picture;
    const LoadResult whole = source.load(picture, dir / "big.png", small);
    EXPECT_FALSE(whole.loaded);
    EXPECT_EQ(whole.reason, "needs more than 30 MiB");
    // The last argument lets the rows be reduced as they arrive. The picture then has exactly the
    // 400 pixels asked for, and the PNG refused just above fits the budget.
    const LoadResult reduced = source.load(picture, dir / "big.png", small, true);
    EXPECT_TRUE(reduced.loaded) << reduced.reason;
    EXPECT_EQ(picture.width(), 400);
    // At 1/8 of its size a baseline JPEG takes little; a progressive one
    // holds 4000 x 3000 x 1.5 samples of 2 bytes.
    EXPECT_TRUE(source.load(picture, dir / "big.jpg", small).loaded);
    EXPECT_EQ(picture.width(), 500);
    // The coefficients alone take 4000 * 3000 * 1.5 * 2 = 36,000,000 bytes, over the budget of
    // 31,457,280, so the small target does not help.
    const LoadResult progressive = source.load(picture, dir / "progressive.jpg", small);
    EXPECT_FALSE(progressive.loaded);
    EXPECT_EQ(progressive.reason, "needs more than 30 MiB");
}

} // namespace pixtrimmo
