#include "engine/run/MorePic.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <QImageReader>

#include "files/FileLists.h"
#include "platform/FileSystem.h"
#include "engine/codecs/FreeImageDecoder.h"
#include "engine/codecs/Picture.h"
#include "engine/codecs/SourcePicture.h"
#include "engine/run/RunHelpers.h"
#include "engine/run/RunModes.h"
#include "engine/run/SizeSearch.h"
#include "tests/support/RecordingObserver.h"
#include "tests/support/TestSupport.h"

namespace pixtrimmo {

namespace fs = std::filesystem;

namespace {

constexpr RunMode Size = RunMode::TargetKB;

// A picture of pseudo-random pixels: it compresses badly, so its JPEG size
// follows its area. Written through Qt in the format the extension names.
QSize PictureSize(const std::string& path) {
    return QImageReader(QString::fromStdString(path)).size();
}

// True when a marker segment before the scan is an APP1 EXIF block.
bool HasExifBlock(const std::string& path) {
    const std::vector<std::uint8_t> b = ReadFile(path);
    std::size_t i = 2;
    while (i + 10 <= b.size() && b[i] == 0xFF && b[i + 1] != 0xDA) {
        if (b[i + 1] == 0xE1 &&
            std::string(b.begin() + i + 4, b.begin() + i + 10) == std::string("Exif\0\0", 6))
            return true;
        i += 2 + (std::size_t{b[i + 2]} << 8 | b[i + 3]);
    }
    return false;
}

// The size a picture's JPEG file has when FreeImage writes it at full size.
std::int64_t FullSizeJpegBytes(const std::string& source, const std::string& scratch) {
    Picture picture;
    EXPECT_TRUE(LoadPicture(picture, source).ok);
    EXPECT_TRUE(SaveWithFreeImage(picture, scratch));
    return GetFileSizeByName(scratch);
}

class ConvertToSize : public ::testing::Test {
protected:
    std::string src() const { return dir / "Fotos/"; }
    std::string dest(std::uint32_t kb) const {
        return dir.path() + "Fotos_SIZE" + std::to_string(kb) + " kB/";
    }

    /// Runs as the window does; `cancelWhen` cancels the run at the first
    /// event it accepts.
    int run(std::uint32_t kb, bool overwrite = false, bool silent = false,
            const std::string& stamp = "", std::function<bool(const RunEvent&)> cancelWhen = {}) {
        RunRequest request = TreeRequest(Size, src(), "", stamp, 3, overwrite, silent);
        request.targetKB = kb;
        observer = std::make_unique<RecordingObserver>(request, log);
        ConversionRun conversion(request);
        if (cancelWhen)
            CancelWhen(*observer, conversion, std::move(cancelWhen));
        return conversion.run(*observer).result;
    }

    std::vector<RunStatus> trials() const {
        std::vector<RunStatus> found;
        for (const RunStatus& s : observer->statuses())
            if (s.kind == StatusKind::Trial)
                found.push_back(s);
        return found;
    }
    std::vector<std::string> currentFiles() const { return observer->files(); }
    RunEvent doneEvent(int written) const { return AllResizedEvent(Size, src(), written); }

    TempDir dir;
    std::unique_ptr<RecordingObserver> observer;
    RecordingDialogs dialogs;
    ErrorLogLines log;
};

TEST_F(ConvertToSize, RefusesARunWithoutSource) {
    RunRequest request;
    request.mode = Size;
    request.targetKB = 50;
    RecordingObserver quiet;
    EXPECT_EQ(RunConversion(request, quiet).result, -26101);
    EXPECT_TRUE(quiet.events.empty());
}

TEST_F(ConvertToSize, SearchPostsEveryTrialAndEndsWithTheLastTrialsFile) {
    WriteNoisePicture(src() + "a.png", 400, 300);
    const std::int64_t fullSize = FullSizeJpegBytes(src() + "a.png", dir / "full.jpg");
    ASSERT_GT(fullSize, 50 * 1024);
    const std::int32_t sourceDate = PackLocalTime(2015, 6, 1, 10, 15, 7);
    ASSERT_TRUE(SetFileAgePacked(src() + "a.png", sourceDate));

    ASSERT_EQ(run(50), 0);

    // The trials are numbered from 1, and the last one is the result.
    const std::vector<RunStatus> statuses = observer->statuses();
    ASSERT_GE(statuses.size(), 3u);
    EXPECT_EQ(statuses.front(), (RunStatus{StatusKind::FileName, Size, "a.jpg"}));
    EXPECT_EQ(statuses.back(), std::get<RunStatus>(doneEvent(1)));
    const std::vector<RunStatus> tried = trials();
    ASSERT_EQ(tried.size(), statuses.size() - 2);
    for (std::size_t n = 0; n < tried.size(); ++n) {
        EXPECT_EQ(tried[n].name, "a.jpg");
        EXPECT_EQ(tried[n].trial, static_cast<int>(n + 1));
    }
    EXPECT_LE(tried.size(), 4u);
    const std::string out = dest(50) + "a.jpg";
    const QSize written = PictureSize(out);
    EXPECT_EQ(tried.back().width, written.width());
    EXPECT_EQ(tried.back().height, written.height());
    const std::int64_t size = GetFileSizeByName(out);
    EXPECT_TRUE(WithinTolerance(size, 50 * 1024)) << size;
    EXPECT_EQ(FileAgePacked(out), sourceDate);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(ConvertToSize, AJpegLargeForItsTargetIsSearchedAtHalfItsSize) {
    // 800 x 600 noise makes a file far larger than 25 times the target: it
    // is decoded at half its size, and every trial stays within that.
    WriteNoisePicture(src() + "n.jpg", 800, 600);
    ASSERT_GT(GetFileSizeByName(src() + "n.jpg"), 25 * 10 * 1024);
    ASSERT_EQ(run(10), 0);
    const std::vector<RunStatus> tried = trials();
    ASSERT_FALSE(tried.empty());
    for (const RunStatus& t : tried)
        EXPECT_LE(t.width, 400);
    const std::string out = dest(10) + "n.jpg";
    const QSize written = PictureSize(out);
    EXPECT_EQ(tried.back().width, written.width());
    EXPECT_EQ(tried.back().height, written.height());
    const std::int64_t size = GetFileSizeByName(out);
    EXPECT_TRUE(WithinTolerance(size, 10 * 1024)) << size;
    EXPECT_TRUE(log.empty());
}

TEST_F(ConvertToSize, AJpegThatNeedsMoreThanHalfItsWidthIsDecodedAgainInFull) {
    // A smooth picture in a file swollen by segments that are not carried
    // over: decoded at half size first, the samples show that the target
    // needs more than half the width. The result is the one of the same
    // picture without the segments, decoded in full from the start.
    WritePicture(src() + "plain.jpg", 1200, 900);
    std::vector<std::uint8_t> bytes = ReadFile(src() + "plain.jpg");
    std::vector<std::uint8_t> swollen(bytes.begin(), bytes.begin() + 2);
    for (int i = 0; i < 32; ++i) {
        const std::uint8_t segment[] = {0xFF, 0xEF, 0xFF, 0xFF};
        swollen.insert(swollen.end(), std::begin(segment), std::end(segment));
        swollen.insert(swollen.end(), 0xFFFF - 2, static_cast<std::uint8_t>(i));
    }
    swollen.insert(swollen.end(), bytes.begin() + 2, bytes.end());
    WriteFile(src() + "swollen.jpg", swollen);
    const std::uint32_t kb = 80;
    ASSERT_GT(static_cast<std::int64_t>(swollen.size()), 25 * std::int64_t{kb} * 1024);
    ASSERT_EQ(run(kb), 0);
    EXPECT_TRUE(log.empty()) << log.front();
    const std::vector<std::uint8_t> plain = ReadFile(dest(kb) + "plain.jpg");
    EXPECT_GT(PictureSize(dest(kb) + "plain.jpg").width(), 600);
    EXPECT_TRUE(WithinTolerance(static_cast<std::int64_t>(plain.size()), kb * 1024))
        << plain.size();
    EXPECT_EQ(ReadFile(dest(kb) + "swollen.jpg"), plain);
}

TEST_F(ConvertToSize, SmallEnoughStaysAtFullSizeWithTheSourceDate) {
    WritePicture(src() + "a.png", 200, 150);
    ASSERT_TRUE(SetFileAgePacked(src() + "a.png", PackLocalTime(2001, 1, 1, 12, 0, 0)));
    ASSERT_EQ(run(50, false, true), 0);

    const std::string out = dest(50) + "a.jpg";
    EXPECT_EQ(PictureSize(out), QSize(200, 150));
    EXPECT_EQ(FileAgePacked(out), PackLocalTime(2001, 1, 1, 12, 0, 0));
    // Silent: the window leaves out the status; the run tells it as ever.
    EXPECT_EQ(observer->statuses().size(), 2u);
    EXPECT_EQ(currentFiles(), std::vector<std::string>{out});
}

TEST_F(ConvertToSize, NamesTheFolderAfterTheTargetAndKeepsJpegNames) {
    WritePicture(src() + "a.png", 64, 48);
    WritePicture(src() + "sub/b.jpeg", 64, 48);
    WriteTextFile(src() + "notes.txt", "not a picture");
    ASSERT_EQ(run(200), 0);

    std::vector<std::string> written;
    for (const auto& entry : fs::recursive_directory_iterator(dest(200)))
        if (entry.is_regular_file())
            written.push_back(entry.path().string());
    std::sort(written.begin(), written.end());
    // Nothing else: no temporary files beside the pictures.
    EXPECT_EQ(written, (std::vector<std::string>{dest(200) + "a.jpg", dest(200) + "sub/b.jpeg"}));
    EXPECT_EQ(dest(200), dir.path() + "Fotos_SIZE200 kB/");
    EXPECT_EQ(observer->statuses(),
              (std::vector<RunStatus>{{StatusKind::FileName, Size, "a.jpg"},
                                      {StatusKind::OtherFile, Size, "notes.jpg"},
                                      {StatusKind::FileName, Size, "b.jpeg"},
                                      std::get<RunStatus>(doneEvent(2))}));
}

TEST_F(ConvertToSize, OnePixelHighIsRefusedAndOnePixelWideStopsAtItsFirstTooLargeTrial) {
    WriteNoisePicture(src() + "high.png", 50, 1);
    WriteNoisePicture(src() + "wide.png", 1, 3000);
    ASSERT_EQ(run(1), 0);

    // A result above the target is told.
    const std::string written = std::to_string(GetFileSizeByName(dest(1) + "wide.jpg"));
    EXPECT_EQ(log, (ErrorLogLines{src() + "high.png  cannot be resized\r\n",
                                  "File " + src() +
                                      "wide.png stays above the target size: even at "
                                      "1 x 3000 pixels it has " +
                                      written + " bytes\r\n"}));
    EXPECT_FALSE(FileExists(dest(1) + "high.jpg"));

    const std::vector<RunStatus> tried = trials();
    ASSERT_EQ(tried.size(), 1u);
    EXPECT_EQ(tried[0].name, "wide.jpg");
    EXPECT_EQ(tried[0].trial, 1);
    EXPECT_EQ(tried[0].width, 1);
    EXPECT_EQ(PictureSize(dest(1) + "wide.jpg").width(), 1);
    EXPECT_GT(GetFileSizeByName(dest(1) + "wide.jpg"), 2048); // still too large, but kept
    EXPECT_EQ(currentFiles(), std::vector<std::string>{dest(1) + "wide.jpg"});
}

TEST_F(ConvertToSize, EndsBelowTheTargetWhenNoWidthLandsWithinTheTolerance) {
    // 24 x 3000 noise: at width 16 (16 x 2000) the file has about 14 kB, at
    // 17 about 20 kB, so 17 kB lies in a gap that no width reaches.
    WriteNoisePicture(src() + "narrow.png", 24, 3000);
    ASSERT_EQ(run(17), 0);

    const std::vector<RunStatus> tried = trials();
    ASSERT_GE(tried.size(), 2u);
    EXPECT_LE(tried.size(), 20u);
    const std::string out = dest(17) + "narrow.jpg";
    const std::int64_t size = GetFileSizeByName(out);
    EXPECT_FALSE(WithinTolerance(size, 17 * 1024));
    EXPECT_LT(size, 17 * 1024); // the widest trial below the target
    EXPECT_TRUE(log.empty());
    // The last trial's picture is the result.
    const QSize written = PictureSize(out);
    EXPECT_EQ(tried.back().width, written.width());
    EXPECT_EQ(tried.back().height, written.height());
}

TEST_F(ConvertToSize, StampsEveryTrialBeforeItIsMeasured) {
    // A light, smooth picture: the stamp's edges add much to its small file.
    QImage light(1600, 1200, QImage::Format_RGB888);
    for (int y = 0; y < light.height(); ++y)
        for (int x = 0; x < light.width(); ++x)
            light.setPixel(x, y, qRgb(180 + x % 64, 200 + y % 48, 220));
    fs::create_directories(src());
    ASSERT_TRUE(light.save(QString::fromStdString(src() + "a.png")));
    ASSERT_EQ(run(8, true, true, "Pixtrimmo 2026"), 0);
    const std::string out = dest(8) + "a.jpg";
    EXPECT_TRUE(WithinTolerance(GetFileSizeByName(out), 8 * 1024)) << GetFileSizeByName(out);

    // Black text at the top left of the written size.
    QImage picture(QString::fromStdString(out));
    ASSERT_FALSE(picture.isNull());
    int dark = 0;
    for (int y = 10; y < 30 && y < picture.height(); ++y)
        for (int x = 10; x < 80 && x < picture.width(); ++x)
            dark += qGray(picture.pixel(x, y)) < 40;
    EXPECT_GT(dark, 10);
}

TEST_F(ConvertToSize, CarriesTheExifBlockOnlyForTargetsAboveNineKilobytes) {
    const std::string camera = "fujifilm_finepix40i_motorola.jpg";
    fs::create_directories(src());
    fs::copy_file(FixturePath(camera), src() + camera);
    ASSERT_TRUE(HasExifBlock(src() + camera));

    ASSERT_EQ(run(9), 0);
    ASSERT_FALSE(trials().empty());
    EXPECT_FALSE(HasExifBlock(dest(9) + camera));
    // Neither FreeImage's own copy of the metadata: the small target is reached.
    EXPECT_TRUE(WithinTolerance(GetFileSizeByName(dest(9) + camera), 9 * 1024));

    ASSERT_EQ(run(20), 0);
    ASSERT_FALSE(trials().empty());
    EXPECT_TRUE(HasExifBlock(dest(20) + camera));
    EXPECT_TRUE(WithinTolerance(GetFileSizeByName(dest(20) + camera), 20 * 1024));
    if (HaveTool("jpeginfo")) {
        for (const std::string& out : {dest(9) + camera, dest(20) + camera})
            EXPECT_EQ(RunCommand("jpeginfo -c '" + out + "' >/dev/null"), 0) << out;
    }
}

TEST_F(ConvertToSize, ReplacesAReadOnlyDestinationOnlyWithOverwrite) {
    WritePicture(src() + "a.png", 64, 48);
    const std::string out = dest(50) + "a.jpg";
    WriteTextFile(out, "old");
    ASSERT_EQ(::chmod(out.c_str(), 0444), 0);

    ASSERT_EQ(run(50), 0);
    EXPECT_EQ(ReadFile(out).size(), 3u); // skipped, not counted
    EXPECT_TRUE(currentFiles().empty());

    ASSERT_EQ(run(50, true), 0);
    EXPECT_EQ(PictureSize(out), QSize(64, 48));
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);
    EXPECT_EQ(currentFiles(), std::vector<std::string>{out});
}

TEST_F(ConvertToSize, ConvertsDeepPicturesInMemoryAndLeavesNoFileInTheWorkingFolder) {
    WriteNoisePicture(src() + "alpha.png", 200, 150, QImage::Format_ARGB32);
    WriteNoisePicture(src() + "mono.png", 200, 150, QImage::Format_Mono);
    WriteNoisePicture(src() + "grey16.png", 200, 150, QImage::Format_Grayscale16);
    TempDir work;
    const fs::path before = fs::current_path();
    fs::current_path(work.path());
    ASSERT_EQ(run(5), 0);
    fs::current_path(before);

    EXPECT_TRUE(fs::is_empty(work.path()));
    for (const char* name : {"alpha.jpg", "mono.jpg", "grey16.jpg"}) {
        EXPECT_TRUE(FileExists(dest(5) + name)) << name;
        EXPECT_TRUE(WithinTolerance(GetFileSizeByName(dest(5) + name), 5 * 1024)) << name;
    }
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_TRUE(log.empty());
}

TEST_F(ConvertToSize, ReportsPicturesThatCannotBeLoaded) {
    WriteTextFile(src() + "broken.png", "no picture in here");
    ASSERT_EQ(run(50), 0);
    EXPECT_EQ(dialogs.messages,
              std::vector<std::string>{"MorePic Line 1772 - FBitmap.Load() failed with\r\r" +
                                       src() + "broken.png"});
    // The line names the decoder's reason.
    EXPECT_EQ(log, ErrorLogLines{"Error in MorePic Line 1783 - ConvertPICsWholeTree2 - not valid:  "
                                 "\"" +
                                 src() + "broken.png\"   (not readable)\r\n"});
    EXPECT_TRUE(currentFiles().empty());
}

TEST_F(ConvertToSize, DestinationFolderThatCannotBeMadeShowsItsBoxOnceAndLogsTheRest) {
    for (const char* name : {"sub/a.png", "sub/b.png", "sub/c.png", "deeper/d.png"})
        WritePicture(src() + name, 40, 30);
    WriteTextFile(dest(50) + "sub", "a file where the folder should be");
    WriteTextFile(dest(50) + "deeper", "another one");
    ASSERT_EQ(run(50), 0);
    const std::string failed = "MorePic Line 1806 - ForceDirectories() failed with\r";
    // The box names the system's reason in brackets.
    EXPECT_EQ(dialogs.messages,
              (std::vector<std::string>{failed + dest(50) + "deeper (File exists)",
                                        failed + dest(50) + "sub (File exists)"}));
    // Every file has its line with the reason; the later ones of a folder the
    // box's text too, its line break a blank.
    const auto notWritten = [this](const std::string& name) {
        return "File " + dest(50) + name + " could not be written (File exists)\r\n";
    };
    const std::string again =
        "MorePic Line 1806 - ForceDirectories() failed with " + dest(50) + "sub (File exists)\r\n";
    EXPECT_EQ(log, (ErrorLogLines{notWritten("deeper/d.jpg"), notWritten("sub/a.jpg"),
                                  notWritten("sub/b.jpg"), again, notWritten("sub/c.jpg"), again}));
}

TEST_F(ConvertToSize, CancelDuringATrialWritesNothingAndEndsTheRun) {
    WriteNoisePicture(src() + "a.png", 400, 300);
    WriteNoisePicture(src() + "b.png", 400, 300);
    // The cancel button is pressed while the first trial is shown.
    ASSERT_EQ(run(50, false, false, "",
                  [](const RunEvent& e) {
                      const auto* s = std::get_if<RunStatus>(&e);
                      return s && s->kind == StatusKind::Trial;
                  }),
              0);

    EXPECT_EQ(trials().size(), 1u);
    EXPECT_FALSE(FileExists(dest(50) + "a.jpg")); // a trial is no result
    EXPECT_FALSE(FileExists(dest(50) + "b.jpg"));
    EXPECT_TRUE(currentFiles().empty());
    const std::vector<RunEvent>& events = observer->events;
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2], CancelledEvent(Size, 0));
    EXPECT_EQ(events.back(), ProgressOf(1, 0)); // index 0 reached
}

} // namespace

namespace {

// The size compared is the size written, camera data included: camera
// photos with large maker notes land within the tolerance, never above it.
TEST_F(ConvertToSize, CameraPhotosWithLargeMakerNotesLandOnTheTarget) {
    const char* cameras[] = {"sony_dsc_hx5v_bad_ifd0_entry.jpg",
                             "canon_eos_rebel_t3i_motorola_jfif_thumb.jpg"};
    fs::create_directories(src());
    for (const char* camera : cameras)
        fs::copy_file(FixturePath(camera), src() + camera);
    for (const std::uint32_t kb : {20u, 50u, 200u}) {
        ASSERT_EQ(run(kb), 0);
        EXPECT_TRUE(log.empty()) << kb << " kB: " << (log.empty() ? "" : log.front());
        const std::int64_t target = std::int64_t{kb} * 1024;
        for (const char* camera : cameras) {
            const std::string out = dest(kb) + camera;
            const std::int64_t size = GetFileSizeByName(out);
            EXPECT_LE(size, target + SizeTolerance(size)) << camera << " at " << kb;
            const QSize written = PictureSize(out);
            const QSize source = PictureSize(src() + camera);
            if (written != source) {
                EXPECT_TRUE(WithinTolerance(size, target))
                    << camera << " at " << kb << ": " << size;
            } else {
                EXPECT_LE(size, target) << camera << " at " << kb << ": " << size;
            }
            if (kb > 20) {
                EXPECT_TRUE(HasExifBlock(out)) << camera << " at " << kb;
            }
            if (HaveTool("jpeginfo")) {
                EXPECT_EQ(RunCommand("jpeginfo -c '" + out + "' >/dev/null"), 0) << out;
            }
        }
    }
}

} // namespace

} // namespace pixtrimmo
