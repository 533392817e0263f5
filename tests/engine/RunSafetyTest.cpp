// Nothing lost, nothing told as done that is not: the source folder by any
// path, full disks, folders that cannot be written or read, odd names and
// the leftovers of killed runs, in every run. The sources stay byte for byte
// as they were in every test.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/metadata/ExifReader.h"
#include "platform/FileSystem.h"
#include "engine/run/ProblemTexts.h"
#include "engine/run/RunModes.h"
#include "engine/run/RunSafety.h"
#include "engine/run/RunTypes.h"
#include "platform/TemporaryFile.h"
#include "tests/support/RecordingObserver.h"
#include "tests/support/TestSupport.h"

namespace pixtrimmo {

namespace fs = std::filesystem;

namespace {

constexpr uid_t Nobody = 65534;
const char* CameraFixture = "canon_powershot_s330_motorola_com.jpg";

RunRequest Request(RunMode mode, const std::string& source, const std::string& destination) {
    RunRequest r;
    r.mode = mode;
    r.source = source;
    r.destination = destination;
    r.maxWidth = r.maxHeight = 64;
    r.pixelSize = 64;
    r.targetKB = 2048; // every picture stays at full size
    return r;
}

/// The extension each run takes: the BMP routine lists only BMP files.
std::string PictureExtension(RunMode mode) {
    return mode == RunMode::UnattendedBmp ? ".bmp" : ".jpg";
}

const RunMode AllModes[] = {RunMode::EdgeLimits, RunMode::TargetKB, RunMode::UnattendedBmp,
                            RunMode::UnattendedJpeg};

/// The run's problems as the run log shows them, one a line.
std::string Lines(const RunReport& report, const RunRequest& request) {
    std::string text;
    for (const Problem& p : report.problems)
        text += ProblemLine(request.mode, p, request) + "\n";
    return text;
}

/// Runs `body` with the file-system identity of the user nobody, to whom
/// permissions apply (the tests run as root). Only this thread changes, so
/// the libraries' worker threads go on as they were.
std::string AsNobody(const std::function<std::string()>& body) {
    if (::geteuid() != 0)
        return "not root: no identity to take";
    ::setfsgid(Nobody);
    ::setfsuid(Nobody);
    struct Restore {
        ~Restore() {
            ::setfsuid(0);
            ::setfsgid(0);
        }
    } restore;
    return body();
}

bool CarriesExif(const std::string& path) {
    ExifReader reader;
    return reader.ReadSourceMetadata(path) && reader.HasExifBlock();
}

/// A source tree with a camera JPEG and a BMP.
void WriteSources(const std::string& src) {
    fs::create_directories(src + "sub");
    fs::copy_file(FixturePath(CameraFixture), src + "camera.jpg");
    WritePicture(src + "scan.bmp", 80, 60);
    WritePicture(src + "sub/inner.jpg", 80, 60);
}

} // namespace

TEST(RunSafety, SourceFolderByAnyPathIsRefusedInEveryRun) {
    TempDir dir;
    const std::string src = dir / "Fotos/";
    WriteSources(src);
    fs::create_directory_symlink(src, dir / "link");
    const auto before = TreeChecksums(src);
    const struct {
        RunMode mode;
        int refusal;
    } runs[] = {{RunMode::EdgeLimits, -26002},
                {RunMode::TargetKB, -26102},
                {RunMode::UnattendedBmp, 200302},
                {RunMode::UnattendedJpeg, 200205}};
    for (const auto& run : runs) {
        for (const std::string& destination : {dir / "link/", dir / "Fotos/sub/../"}) {
            RunRequest request = Request(run.mode, src, destination);
            request.overwrite = true;
            RecordingObserver observer;
            const RunReport report = RunConversion(request, observer);
            EXPECT_EQ(report.result, run.refusal);
            ASSERT_EQ(observer.problems.size(), 1u);
            const std::vector<ProblemText> texts =
                PresentProblem(run.mode, observer.problems[0], request);
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_TRUE(texts[0].box);
            EXPECT_EQ(texts[0].text, "The destination folder " + destination +
                                         " is the source folder " + src +
                                         ": the run was refused and nothing was written");
        }
    }
    // A derived destination that leads back to the source.
    fs::create_directory_symlink(src, dir / "Fotos_MAXSIZE64");
    RecordingObserver observer;
    EXPECT_EQ(RunConversion(Request(RunMode::EdgeLimits, src, ""), observer).result, -26002);
    EXPECT_EQ(TreeChecksums(src), before);

    // A destination inside the source tree stays allowed.
    RunRequest inside = Request(RunMode::EdgeLimits, src, src + "small/");
    EXPECT_EQ(RunConversion(inside, observer).written, 3);
    EXPECT_TRUE(FileExists(src + "small/camera.jpg"));
    fs::remove_all(src + "small");
    EXPECT_EQ(TreeChecksums(src), before);
}

TEST(RunSafety, NoFileIsWrittenOverItsOwnSource) {
    for (const RunMode mode : AllModes) {
        TempDir dir;
        const std::string src = dir / "src/";
        const std::string ext = PictureExtension(mode);
        WritePicture(src + "a" + ext, 80, 60);
        WritePicture(src + "sub/b" + ext, 80, 60);
        // A folder of the destination tree that is a folder of the source tree.
        fs::create_directories(dir / "out");
        fs::create_directory_symlink(src + "sub", dir / "out/sub");
        // A hard link elsewhere in the destination tree to a source.
        fs::create_directories(dir / "out/hard");
        WritePicture(src + "hard/c" + ext, 80, 60);
        const std::string hardDest = dir / "out/hard/c.jpg";
        fs::create_hard_link(src + "hard/c" + ext, hardDest);
        const auto before = TreeChecksums(src);
        RunRequest request = Request(mode, src, dir / "out/");
        request.overwrite = true;
        RecordingObserver observer;
        const RunReport report = RunConversion(request, observer);
        EXPECT_EQ(report.written, 1);
        // The BMP run would write b.jpg beside b.bmp, into the source folder.
        const std::string lines = Lines(report, request);
        const bool bmp = mode == RunMode::UnattendedBmp;
        EXPECT_NE(lines.find("File " + src + "sub/b" + ext + " was skipped: its destination " +
                             dir / "out/sub/b.jpg" +
                             (bmp ? " lies in its source folder\n" : " is the file itself\n")),
                  std::string::npos)
            << lines;
        EXPECT_NE(lines.find("File " + src + "hard/c" + ext + " was skipped: its destination " +
                             hardDest + " is the file itself\n"),
                  std::string::npos)
            << lines;
        EXPECT_EQ(TreeChecksums(src), before);
    }
}

// A small file system of its own where the test may mount one (root); the
// file-size limit of the batch tests covers the same path elsewhere.
TEST(RunSafety, FullDiskGivesALinePerFileStopsAfterThreeAndLeavesNoPart) {
    TempDir dir;
    const std::string src = dir / "src/";
    for (int i = 0; i < 12; ++i)
        WriteNoisePicture(src + "p" + std::to_string(i) + ".png", 200, 150);
    const auto before = TreeChecksums(src);
    const std::string disk = dir / "disk/";
    const SmallDisk small(disk);
    if (!small.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here";

    for (const RunMode mode : {RunMode::EdgeLimits, RunMode::TargetKB}) {
        RunCommand("rm -rf '" + disk + "'*");
        RunRequest request = Request(mode, src, disk + "out/");
        request.maxWidth = request.maxHeight = 200; // about 55 kB a picture
        RecordingObserver observer;
        const RunReport report = RunConversion(request, observer);
        EXPECT_TRUE(report.diskFull);
        EXPECT_EQ(report.count(ProblemKind::NotWritten), 3);
        EXPECT_EQ(report.count(ProblemKind::DiskFull), 1);
        const std::string lines = Lines(report, request);
        EXPECT_NE(lines.find(" could not be written (No space left on device)\n"),
                  std::string::npos)
            << lines;
        // What is there is whole, counted and announced; nothing else is.
        int files = 0;
        for (const auto& entry : fs::directory_iterator(disk + "out/")) {
            ++files;
            EXPECT_FALSE(IsTemporaryName(entry.path().filename().string()));
            EXPECT_TRUE(DecodesCleanly(entry.path().string())) << entry.path();
        }
        EXPECT_GE(files, 1);
        EXPECT_EQ(report.written, files);
        EXPECT_EQ(static_cast<int>(observer.files().size()), files);
        // The stop's box; then a line for the pictures it never came to.
        const auto stopped =
            std::find_if(observer.problems.begin(), observer.problems.end(),
                         [](const Problem& p) { return p.kind == ProblemKind::DiskFull; });
        ASSERT_NE(stopped, observer.problems.end());
        const std::vector<ProblemText> stop = PresentProblem(mode, *stopped, request);
        ASSERT_EQ(stop.size(), 1u);
        EXPECT_TRUE(stop[0].box);
        EXPECT_EQ(stop[0].text, "The disk is full: the run stops after three files in a row that "
                                "could not be written");
        EXPECT_EQ(report.notReached, 12 - files - 3);
        if (report.notReached > 0) {
            ASSERT_EQ(stopped + 2, observer.problems.end());
            EXPECT_NE(lines.find(std::to_string(report.notReached) +
                                 (report.notReached == 1 ? " picture was" : " pictures were") +
                                 " not reached: the run stopped on the full disk\n"),
                      std::string::npos)
                << lines;
        }
    }
    EXPECT_EQ(TreeChecksums(src), before);
}

TEST(RunSafety, ReadOnlyDestinationFolderLeavesTheOldFilesAndCountsNothing) {
    for (const RunMode mode : AllModes) {
        TempDir dir;
        ::chmod(dir.path().c_str(), 0755);
        const std::string src = dir / "src/";
        const std::string out = dir / "out/";
        WriteSources(src);
        // Converted once; then the folder is no longer the user's to write.
        RunRequest request = Request(mode, src, out);
        RecordingObserver first;
        ASSERT_GE(RunConversion(request, first).written, 1);
        const auto sources = TreeChecksums(src);
        fs::remove_all(out + "sub");
        const auto kept = TreeChecksums(out);
        request.overwrite = true;
        const std::string lines = AsNobody([&] {
            RecordingObserver observer;
            const RunReport report = RunConversion(request, observer);
            const int announced = mode == RunMode::EdgeLimits || mode == RunMode::TargetKB
                                      ? static_cast<int>(observer.files().size())
                                      : 0; // the unattended runs announce before converting
            return Lines(report, request) + "written " + std::to_string(report.written) +
                   ", announced " + std::to_string(announced) + "\n";
        });
        const std::string camera = mode == RunMode::UnattendedBmp ? "scan.jpg" : "camera.jpg";
        EXPECT_NE(
            lines.find("File " + out + camera + " could not be written (Permission denied)\n"),
            std::string::npos)
            << lines;
        if (mode != RunMode::UnattendedBmp) {
            EXPECT_NE(lines.find("File " + out +
                                 "sub/inner.jpg could not be written (Permission denied)\n"),
                      std::string::npos)
                << lines;
        }
        EXPECT_NE(lines.find("written 0, announced 0\n"), std::string::npos) << lines;
        EXPECT_EQ(TreeChecksums(out), kept);
        EXPECT_EQ(TreeChecksums(src), sources);
    }
}

TEST(RunSafety, UnreadableFilesFoldersAndDanglingLinksAreToldInEveryRun) {
    for (const RunMode mode : AllModes) {
        TempDir dir;
        ::chmod(dir.path().c_str(), 0755);
        const std::string src = dir / "src/";
        const std::string ext = PictureExtension(mode);
        WritePicture(src + "good" + ext, 80, 60);
        WritePicture(src + "secret" + ext, 80, 60);
        WritePicture(src + "locked/inner" + ext, 80, 60);
        ::chmod((src + "secret" + ext).c_str(), 0);
        ::chmod((src + "locked").c_str(), 0);
        fs::create_symlink(dir / "gone" + ext, src + "dangling" + ext);
        const auto before = TreeChecksums(src);
        fs::create_directories(dir / "out");
        ::chmod((dir / "out").c_str(), 0777);
        const RunRequest request = Request(mode, src, dir / "out/");
        const std::string lines = AsNobody([&] {
            RecordingObserver observer;
            return Lines(RunConversion(request, observer), request);
        });
        EXPECT_NE(lines.find("Folder " + src + "locked/ could not be read (Permission denied)\n"),
                  std::string::npos)
            << lines;
        // The file-size run keeps its own line for a file it cannot load.
        const auto unreadable = [&](const std::string& name, const std::string& reason) {
            const std::string path = src + name + ext;
            return mode == RunMode::TargetKB
                       ? "not valid:  \"" + path + "\"   (" + reason + ")\n"
                       : "File " + path + " could not be read (" + reason + ")\n";
        };
        EXPECT_NE(lines.find(unreadable("dangling", "a symbolic link to nothing")),
                  std::string::npos)
            << lines;
        EXPECT_NE(lines.find(unreadable("secret", "Permission denied")), std::string::npos)
            << lines;
        EXPECT_TRUE(FileExists(dir / "out/good.jpg"));
        ::chmod((src + "locked").c_str(), 0755);
        EXPECT_EQ(TreeChecksums(src), before);
    }
}

TEST(RunSafety, OddNamesAreFilesLikeAnyOther) {
    TempDir dir;
    const std::string src = dir / "src/";
    fs::create_directories(src);
    // Latin-1 bytes (no UTF-8), a name of 250 bytes, and one with an ESC
    // sequence; each gets its picture and its camera data.
    const std::string latin1 = "latin1_\xe9t\xe9";
    const std::string longName = std::string(246, 'n');
    const std::string escape = "evil\x1b]0;owned\x07";
    for (const std::string& name : {latin1, longName, escape})
        fs::copy_file(FixturePath(CameraFixture), src + name + ".jpg");
    WritePicture(dir / "plain.bmp", 80, 60);
    fs::copy_file(dir / "plain.bmp", src + latin1 + "_scan.bmp");
    const auto before = TreeChecksums(src);
    for (const RunMode mode : AllModes) {
        RunRequest request = Request(mode, src, dir / "out/");
        request.overwrite = true;
        RecordingObserver observer;
        const RunReport report = RunConversion(request, observer);
        const bool bmp = mode != RunMode::UnattendedJpeg;
        EXPECT_EQ(report.written, mode == RunMode::UnattendedBmp ? 1 : bmp ? 4 : 3);
        if (bmp) {
            EXPECT_TRUE(DecodesCleanly(dir / "out/" + latin1 + "_scan.jpg"));
        }
        if (mode == RunMode::UnattendedBmp)
            continue;
        EXPECT_TRUE(report.problems.empty()) << Lines(report, request);
        for (const std::string& name : {latin1, longName, escape}) {
            EXPECT_TRUE(DecodesCleanly(dir / "out/" + name + ".jpg")) << name;
            EXPECT_TRUE(CarriesExif(dir / "out/" + name + ".jpg")) << name;
        }
    }
    EXPECT_EQ(TreeChecksums(src), before);

    // In the run's texts a name shows its control characters escaped.
    const RunRequest request = Request(RunMode::EdgeLimits, src, dir / "out/");
    const std::string line =
        ProblemLine(RunMode::EdgeLimits, {ProblemKind::Empty, src + escape + ".jpg", {}}, request);
    EXPECT_EQ(line, "File " + src + "evil\\x1b]0;owned\\x07.jpg was empty");
}

TEST(RunSafety, TheLeftoversOfADeadRunAreSweptAtTheStart) {
    TempDir dir;
    const std::string src = dir / "src/";
    WritePicture(src + "sub/a.jpg", 80, 60);
    const std::string out = dir / "out/";
    fs::create_directories(out + "sub");
    // A run killed between writing and renaming.
    const pid_t pid = ::fork();
    if (pid == 0) {
        TemporaryFile leftover = WriteTemporaryBeside(out + "sub/a.jpg", {1, 2, 3});
        ::_exit(leftover.error());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_EQ(status, 0);
    // One that a living process is still making.
    const TemporaryFile live = WriteTemporaryBeside(out + "b.jpg", {1, 2, 3});

    RecordingObserver observer;
    EXPECT_EQ(RunConversion(Request(RunMode::EdgeLimits, src, out), observer).written, 1);
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(out))
        names.push_back(fs::relative(entry.path(), out).string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{live.path().substr(out.size()), "sub", "sub/a.jpg"}));
}

} // namespace pixtrimmo
