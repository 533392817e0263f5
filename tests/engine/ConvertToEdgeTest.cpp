/*
 * Resizes trees of small pictures to JPEG copies within width and height limits and checks what is
 * left on disk, which events were reported and what went to the log and the message boxes. The
 * target size arithmetic is tested alone first; the fixture tests then build a source folder in a
 * temporary directory and send a request through a conversion run. Several tests run more than
 * once on the same tree, so files, log lines and boxes of an earlier run are part of what the next
 * one meets. Checks that depend on outside tools, permissions or worker processes skip themselves
 * where these don't fit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <QPainter>

#include "platform/FileSystem.h"
#include "engine/codecs/FreeImageDecoder.h"
#include "engine/codecs/Picture.h"
#include "engine/codecs/SourcePicture.h"
#include "engine/codecs/JpegPicture.h"
#include "engine/run/MorePic.h"
#include "engine/run/RunModes.h"
#include "tests/support/RecordingObserver.h"
#include "tests/support/TestSupport.h"

namespace pixtrimmo {

namespace fs = std::filesystem;

namespace {

// Gives each test its own temporary directory, log and recorded boxes. Log lines and boxes add up
// over the runs of one test, while the observer is replaced for each run made through
// RunRequestOf, so its events belong to the latest run only.
class EdgeRunTest : public ::testing::Test {
protected:
    RunRequest Request(std::uint32_t maxWidth, std::uint32_t maxHeight, bool overwrite = false,
                       const std::string& stamp = "", bool silent = false,
                       const std::string& destination = "", const std::string& source = "") {
        // An empty source argument means the fixture's folder, so a request without a source can't
        // be asked for here; RefusedArguments clears the field afterwards instead.
        RunRequest request = TreeRequest(RunMode::EdgeLimits, source.empty() ? src : source,
                                         destination, stamp, 3, overwrite, silent);
        request.maxWidth = maxWidth;
        request.maxHeight = maxHeight;
        return request;
    }

    /// Runs as the window does: problems become boxes and log lines; the
    /// run's events are recorded in `observer`. `cancelWhen` cancels the run
    /// at the first event it accepts.
    int Run(std::uint32_t maxWidth, std::uint32_t maxHeight, bool overwrite = false,
            const std::string& stamp = "", bool silent = false, const std::string& destination = "",
            std::function<bool(const RunEvent&)> cancelWhen = {}) {
        return RunRequestOf(Request(maxWidth, maxHeight, overwrite, stamp, silent, destination),
                            std::move(cancelWhen));
    }

    // Builds a fresh observer and keeps it in the fixture, so the events can still be read after
    // the local run object is gone. The cancel condition is attached before the run starts, as it
    // may have to match the very first event.
    int RunRequestOf(const RunRequest& request,
                     std::function<bool(const RunEvent&)> cancelWhen = {}) {
        observer = std::make_unique<RecordingObserver>(request, log);
        ConversionRun run(request);
        if (cancelWhen)
            CancelWhen(*observer, run, std::move(cancelWhen));
        return run.run(*observer).result;
    }

    TempDir dir;
    // Needs dir to be declared first, because its initializer uses it. The trailing slash lets
    // tests append names directly; the default destination is a sibling such as Fotos_MAXSIZE80/.
    std::string src = dir / "Fotos/";
    ErrorLogLines log;
    RecordingDialogs dialogs;
    std::unique_ptr<RecordingObserver> observer;
};

QSize JpegSize(const std::string& path) {
    JpegPicture picture;
    picture.loadFromFile(path);
    return QSize(picture.width(), picture.height());
}

/// Every file below the folder is a JPEG that strict decoders accept.
void ExpectOnlyValidJpegs(const std::string& folder) {
    // The iterator throws when the folder is missing, which fails the test. An empty folder
    // passes, so the callers also check names or sizes.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        const std::string path = entry.path().string();
        EXPECT_EQ(RunCommand("djpeg -outfile /dev/null '" + path + "'"), 0) << path;
        std::string out;
        // The tool's output is captured only to explain a failure; the exit code decides.
        EXPECT_EQ(RunCommand("jpeginfo -c '" + path + "'", &out), 0) << out;
    }
}

/// Qt has no TIFF writer here; FreeImage writes one.
void WriteTiff(const std::string& path, int width, int height) {
    // The intermediate PNG lies beside the target and is removed at the end, otherwise the run
    // would find it as one more source picture.
    const std::string png = path + ".png";
    WritePicture(png, width, height);
    Picture picture;
    // A failed ASSERT leaves only this helper, not the calling test, which then goes on without
    // the TIFF.
    ASSERT_TRUE(LoadPicture(picture, png).ok);
    ASSERT_TRUE(SaveWithFreeImage(picture, path));
    fs::remove(png);
}

std::vector<std::string> FilesBelow(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            names.push_back(entry.path().string().substr(folder.size()));
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// With both limits set, the longer side gets the limit and the other follows in proportion, also
// when that enlarges: 640x480 becomes 800x600. Fractions are cut off: 3000x4000 at width 640 gives
// 4000 * 640 / 3000 = 853.3, so 853. A result below one is raised to 1, as for 2x50000, where 2 *
// 1920 / 50000 is 0.08. In the 60000x60000 case the product 60000 * 4000000 doesn't fit in 32
// bits.
TEST(ComputeTargetSize, EdgeWidthAndHeightLimits) {
    struct Case {
        // Zero means that this side has no limit and follows from the other one.
        std::uint32_t maxWidth, maxHeight;
        int w, h;
        PictureSize expected;
    } cases[] = {
        {800, 800, 4000, 3000, {800, 600}},
        {800, 800, 3000, 4000, {600, 800}},
        {800, 800, 640, 480, {800, 600}},
        {800, 800, 500, 500, {800, 800}},
        {640, 0, 4000, 3000, {640, 480}},
        {640, 0, 3000, 4000, {640, 853}},
        {0, 480, 4000, 3000, {640, 480}},
        {0, 480, 3000, 4000, {360, 480}},
        {1920, 1920, 2, 50000, {1, 1920}},
        {4000000, 0, 60000, 60000, {4000000, 4000000}},
        // No side below one pixel.
        {640, 640, 4000, 3, {640, 1}},
        {640, 640, 2000, 2, {640, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComputeTargetSize(c.maxWidth, c.maxHeight, c.w, c.h), c.expected)
            << c.maxWidth << " " << c.maxHeight << " " << c.w << "x" << c.h;
}

TEST_F(EdgeRunTest, SizesSuffixesAndTheMirroredTree) {
    WritePicture(src + "a.png", 400, 300);
    WriteTiff(src + "sub/b.tif", 300, 400);
    WritePicture(src + "sub/deeper/c.bmp", 64, 48);
    WritePicture(src + "sub/d.jpeg", 120, 90);
    WriteTextFile(src + "notes.txt", "not a picture");

    EXPECT_EQ(Run(80, 80), 0);
    // The suffix tells which limits were set: MAXSIZE for both, MAXWIDTH or MAXHEIGHT for one
    // alone.
    const std::string dest = dir / "Fotos_MAXSIZE80/";
    // notes.txt leaves no trace, and each picture ends in .jpg whatever its source extension was,
    // .jpeg included.
    EXPECT_EQ(FilesBelow(dest),
              (std::vector<std::string>{"a.jpg", "sub/b.jpg", "sub/d.jpg", "sub/deeper/c.jpg"}));
    EXPECT_EQ(JpegSize(dest + "a.jpg"), QSize(80, 60));
    EXPECT_EQ(JpegSize(dest + "sub/b.jpg"), QSize(60, 80));
    EXPECT_EQ(JpegSize(dest + "sub/deeper/c.jpg"), QSize(80, 60)); // enlarged to the limit
    ExpectOnlyValidJpegs(dest);
    EXPECT_TRUE(log.empty()); // only the start line: emptied

    EXPECT_EQ(Run(64, 0), 0);
    EXPECT_EQ(JpegSize(dir / "Fotos_MAXWIDTH64/a.jpg"), QSize(64, 48));
    EXPECT_EQ(JpegSize(dir / "Fotos_MAXWIDTH64/sub/b.jpg"), QSize(64, 85));

    EXPECT_EQ(Run(0, 50), 0);
    // 400 * 50 / 300 is 66.67 and is cut to 66, not rounded to 67.
    EXPECT_EQ(JpegSize(dir / "Fotos_MAXHEIGHT50/a.jpg"), QSize(66, 50));

    // A destination given by the caller is used as it is.
    EXPECT_EQ(Run(40, 40, false, "", false, dir / "out/"), 0);
    EXPECT_EQ(JpegSize(dir / "out/sub/b.jpg"), QSize(30, 40));
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(EdgeRunTest, ExactMessageSequence) {
    WritePicture(src + "a.png", 40, 30);
    WritePicture(src + "sub/b.bmp", 30, 40);
    ASSERT_EQ(Run(20, 20), 0);
    const std::string dest = dir / "Fotos_MAXSIZE20/";
    // Each file gives its name, its full destination path and then the progress, in that order.
    // After the last file come the summary with the number of files written and a progress event
    // with total 0, which marks the end.
    const std::vector<RunEvent> expected = {
        NameEvent(RunMode::EdgeLimits, "a.jpg"),
        CurrentFileEvent(dest + "a.jpg"),
        ProgressOf(1, 2),
        NameEvent(RunMode::EdgeLimits, "b.jpg"),
        CurrentFileEvent(dest + "sub/b.jpg"),
        ProgressOf(2, 2),
        AllResizedEvent(RunMode::EdgeLimits, src, 2),
        ProgressOf(2, 0),
    };
    EXPECT_EQ(observer->events, expected);

    // Silent: the run tells the same; the window leaves out the status.
    ASSERT_EQ(Run(20, 20, true, "", true), 0);
    // The second run needs overwrite, because otherwise the files of the first run would be
    // skipped and the events would differ.
    EXPECT_EQ(observer->events, expected);
}

// Two limits that are both set must be equal, and a source must be given. Either mistake returns
// -26001 before any event, log line or destination folder is made.
TEST_F(EdgeRunTest, RefusedArguments) {
    WritePicture(src + "a.png", 40, 30);
    EXPECT_EQ(Run(800, 600), -26001);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(observer->events.empty());
    EXPECT_FALSE(fs::exists(dir / "Fotos_MAXSIZE800"));

    RunRequest noSource = Request(80, 80);
    noSource.source.clear();
    EXPECT_EQ(RunRequestOf(noSource), -26001);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(observer->events.empty());
    EXPECT_TRUE(dialogs.messages.empty());
}

// Covers two sources that map to one destination and files that exist from an earlier run. The
// first source listed wins the name within a run, with or without overwrite.
TEST_F(EdgeRunTest, OverwriteAndRunsThatWriteNothing) {
    WritePicture(src + "a.jpg", 40, 30);
    WritePicture(src + "a.png", 80, 20); // maps to the same a.jpg, listed later
    ASSERT_EQ(Run(40, 40), 0);
    const std::string dest = dir / "Fotos_MAXSIZE40/a.jpg";
    // The size shows which source was written: a.jpg gives 40x30, while a.png at 80x20 would have
    // given 40x10.
    EXPECT_EQ(JpegSize(dest), QSize(40, 30)); // a.png was not written, with a line
    EXPECT_TRUE(dialogs.messages.empty());
    const std::string taken = "File " + src + "a.png was not written: File " + src +
                              "a.jpg of this run already goes to " + dest + "\r\n";
    EXPECT_EQ(std::count(log.begin(), log.end(), taken), 1);

    // Everything exists already: nothing counted, the box comes.
    ASSERT_EQ(Run(40, 40), 0);
    const std::string box = "          There was not even one file to resize.\r\r        Maybe all "
                            "Your files are already resized ?\rAnd maybe You did NOT select "
                            "\"Overwrite Files if exist\"";
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{box});
    EXPECT_TRUE(observer->files().empty());
    // Only the closing progress event is sent: both entries were passed, yet neither counted as a
    // file.
    EXPECT_EQ(observer->only<ProgressEvent>(), (std::vector<ProgressEvent>{ProgressEvent{2, 0}}));

    // Overwrite replaces what an earlier run wrote, never what this run wrote.
    ASSERT_EQ(Run(40, 40, true), 0);
    EXPECT_EQ(JpegSize(dest), QSize(40, 30));
    // Still the one box of the second run: this run wrote a file, so it shows none.
    EXPECT_EQ(dialogs.messages.size(), 1u);
    // The log isn't emptied between runs, so the three runs add up to three such lines.
    EXPECT_EQ(std::count(log.begin(), log.end(), taken), 3);
    ExpectOnlyValidJpegs(dir / "Fotos_MAXSIZE40/");

    // A folder without any supported picture.
    log.clear();
    TempDir other;
    WriteTextFile(other / "readme.txt", "x");
    ASSERT_EQ(RunRequestOf(Request(40, 40, false, "", false, "", other.path())), 0);
    EXPECT_EQ(dialogs.messages.size(), 2u);
    EXPECT_TRUE(log.empty());
}

// A source side of one pixel is refused, although a computed target side of one pixel is allowed.
// The refusal is a log line per file; the run still returns 0 and writes the other picture.
TEST_F(EdgeRunTest, OnePixelPicturesAreLoggedAndNotWritten) {
    WritePicture(src + "line.png", 50, 1);
    WritePicture(src + "column.bmp", 1, 50);
    WritePicture(src + "ok.png", 20, 20);
    ASSERT_EQ(Run(10, 10), 0);
    EXPECT_EQ(log, (ErrorLogLines{src + "column.bmp  cannot be resized\r\n",
                                  src + "line.png  cannot be resized\r\n"}));
    EXPECT_EQ(FilesBelow(dir / "Fotos_MAXSIZE10/"), std::vector<std::string>{"ok.jpg"});
}

// The name event comes before the file is written, so cancelling there leaves b.jpg unwritten and
// c.png untouched.
TEST_F(EdgeRunTest, CancelAtTheStatusOfAFileStopsBeforeIt) {
    WritePicture(src + "a.png", 40, 30);
    WritePicture(src + "b.png", 40, 30);
    WritePicture(src + "c.png", 40, 30);
    ASSERT_EQ(Run(20, 20, false, "", false, "",
                  [](const RunEvent& e) { return e == NameEvent(RunMode::EdgeLimits, "b.jpg"); }),
              0);
    EXPECT_EQ(FilesBelow(dir / "Fotos_MAXSIZE20/"), std::vector<std::string>{"a.jpg"});
    const std::vector<RunEvent>& events = observer->events;
    // Guards the size() - 2 index below, which would wrap around on a shorter list.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2], CancelledEvent(RunMode::EdgeLimits, 1));
    EXPECT_EQ(events.back(), ProgressOf(2, 0)); // index 1 reached
    EXPECT_TRUE(dialogs.messages.empty());      // no "not even one file" box
}

// Here the cancel arrives with the destination path of a.jpg. That file is still completed and
// gets its progress event, and only then does the run report the cancel with one file done. The
// closing index is 1 because b.png was never begun.
TEST_F(EdgeRunTest, CancelWhileAFileIsWrittenFinishesThatFile) {
    WritePicture(src + "a.jpg", 40, 30);
    WritePicture(src + "b.png", 40, 30);
    ASSERT_EQ(Run(20, 20, false, "Stamp", false, "",
                  [](const RunEvent& e) { return std::holds_alternative<FileEvent>(e); }),
              0);
    const std::string dest = dir / "Fotos_MAXSIZE20/";
    EXPECT_EQ(FilesBelow(dest), std::vector<std::string>{"a.jpg"});
    EXPECT_EQ(observer->events,
              (std::vector<RunEvent>{NameEvent(RunMode::EdgeLimits, "a.jpg"),
                                     CurrentFileEvent(dest + "a.jpg"), ProgressOf(1, 2),
                                     CancelledEvent(RunMode::EdgeLimits, 1), ProgressOf(1, 0)}));
}

TEST_F(EdgeRunTest, NewFileCarriesTheSourceDateToTheSecond) {
    WritePicture(src + "a.png", 40, 30);
    WritePicture(src + "b.jpg", 40, 30);
    // One odd and one even second: a date rounded to two-second steps would keep the 8 but lose
    // the 7.
    SetModified(src + "a.png", LocalTime(2021, 6, 5, 10, 15, 7));
    SetModified(src + "b.jpg", LocalTime(2021, 6, 5, 10, 15, 8));
    ASSERT_EQ(Run(20, 20, false, "Stamp"), 0);
    EXPECT_EQ(Modified(dir / "Fotos_MAXSIZE20/a.jpg"), LocalTime(2021, 6, 5, 10, 15, 7));
    EXPECT_EQ(Modified(dir / "Fotos_MAXSIZE20/b.jpg"), LocalTime(2021, 6, 5, 10, 15, 8));
}

TEST_F(EdgeRunTest, StampAtBothPlaces) {
    // QImage::save doesn't create folders, so the source folder has to exist first.
    fs::create_directories(src);
    QImage grey(320, 200, QImage::Format_RGB888);
    grey.fill(QColor(128, 128, 128));
    ASSERT_TRUE(grey.save(QString::fromStdString(src + "g.png")));
    // The limit equals the picture's width, so it stays 320x200 and the row numbers below hold for
    // the output.
    ASSERT_EQ(Run(320, 320, false, "HHHHHHHH"), 0);
    JpegPicture out;
    out.loadFromFile(dir / "Fotos_MAXSIZE320/g.jpg");
    ASSERT_EQ(out.width(), 320);
    const QImage b = out.toBitmap();
    QImage probe(1, 1, QImage::Format_RGB888);
    QPainter painter(&probe);
    // The expected bands depend on the height of the default font, so it is measured here instead
    // of being fixed.
    const int th = painter.fontMetrics().size(Qt::TextSingleLine, "Xy").height();
    painter.end();
    // Counts the rows from `from` up to but not including `to` that have a dark pixel in the left
    // half. The background is grey 128, far enough above 50 that JPEG noise doesn't count as text.
    auto darkRows = [&](int from, int to) {
        int rows = 0;
        for (int y = std::max(0, from); y < std::min(200, to); ++y) {
            bool dark = false;
            for (int x = 0; x < 160 && !dark; ++x)
                dark = qGray(b.pixel(x, y)) < 50;
            rows += dark ? 1 : 0;
        }
        return rows;
    };
    // With a text height of 16 the stamp must show in rows 9 to 26 and 167 to 184, while rows 29
    // to 164 and 186 to 199 must be free of dark pixels. The small gaps between the bands leave
    // room for blurred edges.
    EXPECT_GT(darkRows(9, 11 + th), 2);                     // top left
    EXPECT_GT(darkRows(200 - 2 * th - 1, 200 - th + 1), 2); // bottom left
    EXPECT_EQ(darkRows(11 + th + 2, 200 - 2 * th - 3), 0);  // nothing between
    EXPECT_EQ(darkRows(200 - th + 2, 200), 0);
}

TEST_F(EdgeRunTest, CameraJpegKeepsItsExifAndOtherFormatsDoNot) {
    fs::create_directories(src);
    fs::copy_file(FixturePath("canon_powershot_s330_motorola_com.jpg"), src + "canon.jpg");
    WritePicture(src + "plain.png", 80, 60);
    ASSERT_EQ(Run(200, 200, false, "Stamp"), 0);
    const std::string dest = dir / "Fotos_MAXSIZE200/";
    EXPECT_EQ(JpegSize(dest + "canon.jpg"), QSize(200, 150));
    ExpectOnlyValidJpegs(dest);
    // Skipped only here, so the size and validity checks above count even without the tool.
    if (!HaveTool("exiftool"))
        GTEST_SKIP() << "exiftool not installed";
    std::string out;
    RunCommand("exiftool -s3 -Make '" + dest + "canon.jpg'", &out);
    // With -s3 the tool prints bare values, and nothing at all for a missing tag, which is what
    // the PNG source must give.
    EXPECT_EQ(out, "Canon\n");
    RunCommand("exiftool -s3 -Make '" + dest + "plain.jpg'", &out);
    EXPECT_EQ(out, "");
}

TEST_F(EdgeRunTest, MetadataThePictureLibraryReadIsNotWrittenAgain) {
    if (!HaveTool("exiftool"))
        GTEST_SKIP() << "exiftool not installed";
    WritePicture(src + "p.png", 120, 90);
    // -overwrite_original keeps the tool from leaving a backup copy in the source folder. The exit
    // code is asserted because the empty output expected below would prove nothing if the tags had
    // never been written.
    ASSERT_EQ(RunCommand("exiftool -q -q -overwrite_original -Comment=Secret "
                         "-XMP-dc:Title=Secret '" +
                         src + "p.png'"),
              0);
    ASSERT_EQ(Run(60, 60), 0);
    std::string out;
    RunCommand("exiftool -s3 -Comment -XMP:all '" + dir / "Fotos_MAXSIZE60/p.jpg'", &out);
    EXPECT_EQ(out, "");
}

// Puts damaged, empty, unreadable and non-regular entries beside good pictures. The run must
// return 0, write the good ones and reach its closing event.
TEST_F(EdgeRunTest, BadInputNeverEndsTheRun) {
    WritePicture(src + "a_good.png", 40, 30);
    // Truncated JPEG: the scan stops half-way; FreeImage fills the rest.
    WritePicture(dir / "full.jpg", 64, 64);
    // full.jpg lies outside the source folder and only supplies the bytes, so it isn't converted
    // itself.
    std::vector<std::uint8_t> bytes = ReadFile(dir / "full.jpg");
    bytes.resize(bytes.size() / 2);
    WriteFile(src + "truncated.jpg", bytes);
    bytes.resize(40); // cut inside the header: nothing to decode
    WriteFile(src + "header_only.jpg", bytes);
    WriteTextFile(src + "text.jpg", "Dies ist kein Bild.\n");
    WriteTextFile(src + "zero.jpg", "");
    // Such a folder must be walked like any other, so the picture inside it is expected in the
    // output.
    WritePicture(src + "x.jpg/inner.png", 40, 30); // a folder named like a picture
    fs::create_symlink(dir / "nowhere.png", src + "broken_link.png");
    // Opening a pipe for reading blocks until a writer comes, and none does here, so a run that
    // tried it would hang.
    ASSERT_EQ(::mkfifo((src + "pipe.jpg").c_str(), 0644), 0);
    fs::copy_file(FixturePath("fuzzed_truncated_exif_bad_tiff_header.jpg"), src + "fuzzed.jpg");
    // Unreadable: as root no permission stops a read, so a file that answers
    // every read with an I/O error stands in.
    if (::geteuid() == 0) {
        fs::create_symlink("/proc/self/mem", src + "unreadable.jpg");
    } else {
        WritePicture(src + "unreadable.png", 40, 30);
        fs::permissions(src + "unreadable.png", fs::perms::none);
    }

    ASSERT_EQ(Run(20, 20, false, "Stamp"), 0);
    const std::string dest = dir / "Fotos_MAXSIZE20/";
    std::vector<std::string> written = FilesBelow(dest);
    EXPECT_NE(std::find(written.begin(), written.end(), "a_good.jpg"), written.end());
    EXPECT_NE(std::find(written.begin(), written.end(), "x.jpg/inner.jpg"), written.end());
    // Destination names are checked, so unreadable.jpg covers both variants above. truncated.jpg
    // and fuzzed.jpg are in neither list: they may be written or not, but what is written must be
    // a valid JPEG.
    for (const char* skipped : {"text.jpg", "zero.jpg", "header_only.jpg", "broken_link.jpg",
                                "pipe.jpg", "unreadable.jpg"})
        EXPECT_EQ(std::find(written.begin(), written.end(), skipped), written.end()) << skipped;
    ExpectOnlyValidJpegs(dest);
    // Bad input has to be handled as an ordinary error and not reach the handler that reports
    // exceptions per entry.
    for (const std::string& line : log)
        EXPECT_EQ(line.find("Exception"), std::string::npos) << line;
    EXPECT_TRUE(dialogs.messages.empty());
    // No temporary file is left anywhere.
    for (const std::string& name : written)
        EXPECT_EQ(fs::path(name).filename().string()[0] == '.', false) << name;
    ASSERT_FALSE(observer->events.empty());
    const auto* end = std::get_if<ProgressEvent>(&observer->events.back());
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->total, 0);
}

TEST_F(EdgeRunTest, DestinationFolderThatCannotBeMadeShowsItsBoxOnceAndLogsTheRest) {
    for (const char* name : {"sub/a.png", "sub/b.png", "sub/c.png", "b.png"})
        WritePicture(src + name, 40, 30);
    // A regular file takes the name of the destination subfolder, so creating that folder fails
    // for all three pictures in sub, while b.png at the top is unaffected.
    WriteTextFile(dir / "Fotos_MAXSIZE20/sub", "a file where the folder should be");
    const std::string failed =
        "MorePic Line 1511 - ForceDirectories() failed with " + dir / "Fotos_MAXSIZE20/sub/";
    // Picks out the folder failures, so other log lines don't disturb the comparison.
    const auto folderLines = [&] {
        ErrorLogLines lines;
        for (const std::string& line : log)
            if (line.find("ForceDirectories") != std::string::npos)
                lines.push_back(line);
        return lines;
    };
    ASSERT_EQ(Run(20, 20), 0);
    // The box names the system's reason in brackets.
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{failed + "a.jpg (File exists)"});
    // The first failure goes to the box and not to these log lines; the second and third go to the
    // log only.
    EXPECT_EQ(folderLines(), (ErrorLogLines{failed + "b.jpg (File exists)\r\n",
                                            failed + "c.jpg (File exists)\r\n"}));
    EXPECT_EQ(JpegSize(dir / "Fotos_MAXSIZE20/b.jpg"), QSize(20, 15));

    // The next run shows its box again.
    log.clear();
    // With overwrite, b.jpg is written again. Otherwise nothing would count and the box about no
    // file to resize would come as well.
    ASSERT_EQ(Run(20, 20, true), 0);
    // One box from each run, with the same text: the once-only rule starts anew with every run.
    EXPECT_EQ(dialogs.messages, std::vector<std::string>(2, failed + "a.jpg (File exists)"));
    EXPECT_EQ(folderLines().size(), 2u);
}

// An exception thrown while one entry is handled is logged, shown in a box and ends that entry
// only.
TEST_F(EdgeRunTest, FailureInsideAnEntryIsReportedAndTheRunGoesOn) {
    WritePicture(src + "a.png", 40, 30);
    WritePicture(src + "b.png", 40, 30);
    if (DefaultWorkers() > 0)
        GTEST_SKIP() << "the observer is called in this process, outside the workers' entries";
    // RunRequestOf would replace the observer with its own, so this test builds one, hooks in the
    // handler and starts the run directly.
    observer = std::make_unique<RecordingObserver>(Request(20, 20), log);
    int events = 0;
    // Throws at the first event only. That is the name event of a.png, sent before anything is
    // written, so a.jpg is missing and b.png goes through normally.
    observer->onEvent = [&events](const RunEvent&) {
        if (++events == 1)
            throw std::runtime_error("handler failed");
    };
    ASSERT_EQ(RunConversion(Request(20, 20), *observer).result, 0);
    EXPECT_EQ(log.back(),
              "Exception in ConvertPICsWholeTree() line 1521 with File " + src + "a.png\r\n");
    EXPECT_EQ(dialogs.messages,
              std::vector<std::string>{"Exception in ConvertPICsWholeTree() line 1522\r\rwith "
                                       "file = " +
                                       src + "a.png\r\rDestinationPath = " +
                                       dir / "Fotos_MAXSIZE20/\r\rSourcepath = " + src});
    EXPECT_EQ(FilesBelow(dir / "Fotos_MAXSIZE20/"), std::vector<std::string>{"b.jpg"});
}

// A save that can't be completed must leave both the bytes and the date of the existing file
// alone.
TEST_F(EdgeRunTest, FailedSaveLeavesTheOlderFileAsItWas) {
    WritePicture(src + "a.png", 40, 30);
    ASSERT_EQ(Run(20, 20, false, "Stamp"), 0);
    const std::string folder = dir / "Fotos_MAXSIZE20";
    const std::string dest = folder + "/a.jpg";
    const std::vector<std::uint8_t> before = ReadFile(dest);
    const std::time_t dateBefore = Modified(dest);

    // An immutable folder takes no new file, not even from root.
    if (RunCommand("chattr +i '" + folder + "'") != 0)
        GTEST_SKIP() << "chattr +i not possible here";
    // Clears the flag on every way out of the test, including a failed ASSERT. It runs before the
    // fixture is destroyed, so the temporary directory can be deleted.
    struct Unlock {
        std::string folder;
        ~Unlock() { RunCommand("chattr -i '" + folder + "'"); }
    } unlock{folder};
    // Gives the source a new date, so that a run which copied it onto the old file in spite of the
    // failed save would be noticed.
    SetModified(src + "a.png", LocalTime(2020, 3, 4, 5, 6, 8));
    ASSERT_EQ(Run(20, 20, true, "Stamp"), 0);
    EXPECT_EQ(ReadFile(dest), before);
    EXPECT_EQ(Modified(dest), dateBefore);
}

} // namespace pixtrimmo
