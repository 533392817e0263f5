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

/// The run's problems as the run log shows them, one a line; a run that
/// wrote nothing is no problem.
std::string Lines(const RunReport& report, const RunRequest& request) {
    std::string text;
    for (const Problem& p : report.problems)
        if (p.kind != ProblemKind::NothingDone)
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

/// The files of `before` (a tree's checksums) that are gone from `folder`
/// or whose bytes changed.
std::vector<std::string> Changed(const std::map<std::string, std::uint64_t>& before,
                                 const std::string& folder) {
    const auto after = TreeChecksums(folder);
    std::vector<std::string> changed;
    for (const auto& [name, sum] : before) {
        const auto now = after.find(name);
        if (now == after.end() || now->second != sum)
            changed.push_back(name);
    }
    return changed;
}

/// The names of the files below `folder`.
std::vector<std::string> FileNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& [name, sum] : TreeChecksums(folder))
        names.push_back(name);
    return names;
}

/// The run-log line of a file whose destination would replace an original.
std::string OriginalLine(const std::string& source, const std::string& destination) {
    return "File " + source + " was skipped: its destination " + destination +
           " would replace an original in the source folder, nothing was written\n";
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

// A destination folder inside the source tree: it holds no sources of the
// run, and no file that is in the source tree and that the run did not write
// is replaced, although the run may overwrite; the pictures of the first run
// are originals for the second. The dry run tells the same.
TEST(RunSafety, ADestinationInsideTheSourceReplacesNoOriginalInEveryRun) {
    for (const RunMode mode : AllModes) {
        for (const int workers : {0, 2}) {
            SCOPED_TRACE(::testing::Message()
                         << "mode " << static_cast<int>(mode) << ", workers " << workers);
            TempDir dir;
            const std::string src = dir / "src/";
            const std::string out = src + "out/";
            const std::string ext = PictureExtension(mode);
            WritePicture(src + "a" + ext, 80, 60);
            WritePicture(src + "sub/b" + ext, 80, 60);
            WritePicture(out + "a.jpg", 50, 40); // the user's, where a's picture would go
            WritePicture(out + "old" + ext, 80, 60);
            RunRequest request = Request(mode, src, out);
            request.overwrite = true;
            request.workers = workers;
            const std::string lineA = OriginalLine(src + "a" + ext, out + "a.jpg");
            const std::string lineB = OriginalLine(src + "sub/b" + ext, out + "sub/b.jpg");

            auto before = TreeChecksums(src);
            RecordingObserver first;
            RunReport report = RunConversion(request, first);
            EXPECT_EQ(Lines(report, request), lineA);
            EXPECT_EQ(report.written, 1);
            EXPECT_TRUE(Changed(before, src).empty());

            before = TreeChecksums(src);
            RecordingObserver second;
            report = RunConversion(request, second);
            EXPECT_EQ(Lines(report, request), lineA + lineB);
            EXPECT_EQ(report.written, 0);
            EXPECT_TRUE(Changed(before, src).empty());
            EXPECT_EQ(FileNames(src),
                      (std::vector<std::string>{"a" + ext, "out/a.jpg", "out/old" + ext,
                                                "out/sub/b.jpg", "sub/b" + ext}));

            request.dryRun = true;
            RecordingObserver dry;
            report = RunConversion(request, dry);
            EXPECT_EQ(Lines(report, request), lineA + lineB);
            ASSERT_EQ(report.files.size(), 2u);
            EXPECT_EQ(report.files[1].destination, out + "sub/b.jpg");
            EXPECT_EQ(report.files[1].outcome, FileOutcome::Failed);
            EXPECT_EQ(TreeChecksums(src), before);
        }
    }
}

// Destination trees that reach into the source tree by other ways: through a
// link to a folder inside it, through a link of the source tree, through a
// folder of the destination that leads into it, and around it.
TEST(RunSafety, OriginalsStayWhereverTheDestinationTreeReachesThem) {
    struct Case {
        const char* name;
        std::function<void(const std::string& dir, const std::string& src)> make;
        std::string destination; // below the test's folder
        std::string source;      // below the source folder: the file that would replace one
        std::string target;      // below the test's folder: where its picture would go
    } cases[] = {
        {"a link to a folder inside",
         [](const std::string& dir, const std::string& src) {
             WritePicture(src + "out/a.jpg", 50, 40);
             fs::create_directory_symlink(src + "out", dir + "link");
         },
         "link/", "a.jpg", "link/a.jpg"},
        {"reached through a link of the source tree",
         [](const std::string& dir, const std::string& src) {
             WritePicture(dir + "elsewhere/out/a.jpg", 50, 40);
             fs::create_directory_symlink(dir + "elsewhere", src + "ext");
         },
         "elsewhere/out/", "a.jpg", "elsewhere/out/a.jpg"},
        {"a folder of the destination that leads into the source tree",
         [](const std::string& dir, const std::string& src) {
             WritePicture(src + "sub/b.jpg", 80, 60);
             WritePicture(src + "other/b.jpg", 50, 40);
             fs::create_directories(dir + "out");
             fs::create_directory_symlink(src + "other", dir + "out/sub");
         },
         "out/", "sub/b.jpg", "out/sub/b.jpg"},
        {"a destination around the source",
         [](const std::string&, const std::string& src) {
             WritePicture(src + "src/d.jpg", 80, 60);
             WritePicture(src + "d.jpg", 50, 40);
         },
         "", "src/d.jpg", "src/d.jpg"},
    };
    for (const Case& c : cases) {
        for (const int workers : {0, 2}) {
            SCOPED_TRACE(::testing::Message() << c.name << ", workers " << workers);
            TempDir tmp;
            const std::string& dir = tmp.path();
            const std::string src = dir + "src/";
            WritePicture(src + "a.jpg", 80, 60);
            c.make(dir, src);
            const auto before = TreeChecksums(dir);
            RunRequest request = Request(RunMode::EdgeLimits, src, dir + c.destination);
            request.overwrite = true;
            request.workers = workers;
            RecordingObserver observer;
            const RunReport report = RunConversion(request, observer);
            EXPECT_EQ(Lines(report, request), OriginalLine(src + c.source, dir + c.target));
            EXPECT_TRUE(Changed(before, dir).empty());
        }
    }
}

// A worker's file is put in place by the run, which looks again: a file that
// came to the destination in the source tree meanwhile stays.
TEST(RunSafety, AFileThatComesToTheDestinationWhileAWorkerConvertsStays) {
    TempDir dir;
    const std::string src = dir / "src/";
    const std::string out = src + "out/";
    WritePicture(src + "a.jpg", 80, 60);
    WritePicture(dir / "other.jpg", 50, 40);
    RunRequest request = Request(RunMode::EdgeLimits, src, out);
    request.overwrite = true;
    request.workers = 1;
    RecordingObserver observer;
    // The entry's first event, told when its worker has finished.
    observer.onEvent = [&](const RunEvent& event) {
        if (std::holds_alternative<RunStatus>(event))
            fs::copy_file(dir / "other.jpg", out + "a.jpg", fs::copy_options::skip_existing);
    };
    const RunReport report = RunConversion(request, observer);
    EXPECT_EQ(Lines(report, request), OriginalLine(src + "a.jpg", out + "a.jpg"));
    EXPECT_EQ(report.written, 0);
    EXPECT_EQ(ReadFile(out + "a.jpg"), ReadFile(dir / "other.jpg"));
    EXPECT_EQ(FileNames(out), std::vector<std::string>{"a.jpg"});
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
