// pixtrimmo-batch under faults from outside: a destination that is the
// source, a file-size limit, a full disk, a folder it may not write, names
// that hold escape sequences, and kills at random moments. The sources stay
// byte for byte as they were.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "tests/cli/BatchProgram.h"
#include "engine/metadata/ExifReader.h"
#include "platform/FileSystem.h"
#include "platform/PrintableText.h"
#include "platform/TemporaryFile.h"
#include "tests/support/TestSupport.h"

namespace pixtrimmo {

namespace fs = std::filesystem;

namespace {

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

/// The names in a folder, hidden ones too.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(PixtrimmoBatch, DestinationThatIsTheSourceByAnyPathIsRefused) {
    TempDir dir;
    const std::string src = dir / "Fotos/";
    WritePicture(src + "a.jpg", 400, 300);
    WritePicture(src + "sub/b.png", 300, 400);
    fs::create_directory_symlink(src, dir / "link");
    const auto before = TreeChecksums(src);

    Outcome o =
        RunBatch(dir, "--edge 100 --overwrite --dest " + Quoted(dir / "link") + " " + Quoted(src));
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_NE(o.err.find("the destination must not be the source folder"), std::string::npos)
        << o.err;

    // The derived destination, a link back to the source.
    fs::create_directory_symlink(src, dir / "Fotos_MAXSIZE100");
    o = RunBatch(dir, "--edge 100 --overwrite " + Quoted(src));
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_EQ(o.err, "The destination folder " + dir / "Fotos_MAXSIZE100/" +
                         " is the source folder " + src +
                         ": the run was refused and nothing was written\n"
                         "pixtrimmo-batch: the run was refused (-26002)\n");
    EXPECT_EQ(Names(src), (std::vector<std::string>{"a.jpg", "sub"}));
    EXPECT_EQ(TreeChecksums(src), before);
}

// A destination inside the source: the dry run and the report show the
// picture that would replace an original; the destination folder is no
// source, and nothing is written.
TEST(PixtrimmoBatch, DryRunAndReportShowAnOriginalThatWouldBeReplaced) {
    TempDir dir;
    const std::string src = dir / "Fotos/";
    WritePicture(src + "a.jpg", 400, 300);
    WritePicture(src + "b.png", 300, 400);
    WritePicture(src + "small/a.jpg", 40, 30);
    const auto before = TreeChecksums(src);
    const Outcome o = RunBatch(dir, "--edge 100 --overwrite --dry-run --report json --dest " +
                                        Quoted(src + "small") + " " + Quoted(src));
    EXPECT_EQ(o.exitCode, 1) << o.err;
    EXPECT_EQ(o.err, src + "a.jpg -> " + src + "small/a.jpg (refused)\n" + src + "b.png -> " + src +
                         "small/b.jpg\nFile " + src + "a.jpg was skipped: its destination " + src +
                         "small/a.jpg would replace an original in the source folder, nothing "
                         "was written\n");
    const QJsonObject report = QJsonDocument::fromJson(QByteArray::fromStdString(o.out)).object();
    const QJsonArray files = report["files"].toArray();
    ASSERT_EQ(files.size(), 2) << o.out;
    EXPECT_EQ(files[0]["outcome"].toString(), "failed");
    EXPECT_EQ(files[0]["destination"].toString().toStdString(), src + "small/a.jpg");
    EXPECT_EQ(files[1]["outcome"].toString(), "planned");
    const QJsonArray problems = report["problems"].toArray();
    ASSERT_EQ(problems.size(), 1) << o.out;
    EXPECT_EQ(problems[0]["kind"].toString(), "replaces-original");
    EXPECT_EQ(problems[0]["path"].toString().toStdString(), src + "a.jpg");
    EXPECT_EQ(problems[0]["text"].toString().toStdString(),
              "the destination would replace an original in the source folder (" + src +
                  "small/a.jpg)");
    EXPECT_EQ(TreeChecksums(src), before);
}

TEST(PixtrimmoBatch, WritesThatFailGiveALineEachAndLeaveNoFile) {
    TempDir dir;
    const std::string src = dir / "Fotos/";
    WriteNoisePicture(src + "n1.png", 300, 225);
    WriteNoisePicture(src + "n2.png", 300, 225);
    WritePicture(src + "small.png", 40, 30);
    const auto before = TreeChecksums(src);
    // A limit of 10 kB a file: the write fails with EFBIG, as on a full disk.
    const std::string limit = "ulimit -f 20; trap '' XFSZ; exec";
    for (const std::string size : {"--edge 300", "--target-kb 500"}) {
        const std::string dest = dir / "out/";
        fs::remove_all(dest);
        const Outcome o =
            RunBatch(dir, size + " --dest " + Quoted(dest) + " " + Quoted(src), limit);
        EXPECT_EQ(o.exitCode, 1) << o.err;
        for (const char* name : {"n1.jpg", "n2.jpg"})
            EXPECT_NE(
                o.out.find("File " + dest + name + " could not be written (File too large)\n"),
                std::string::npos)
                << o.out;
        EXPECT_EQ(Names(dest), std::vector<std::string>{"small.jpg"}) << size;
        EXPECT_TRUE(DecodesCleanly(dest + "small.jpg"));
    }
    EXPECT_EQ(TreeChecksums(src), before);
}

// The run stops with one message, and a line of the run log and the report
// count the pictures it never came to: each of the twelve is written, has
// its line, or is counted there.
TEST(PixtrimmoBatch, FullDiskStopsTheRunWithOneLineAndCountsThePicturesNotReached) {
    TempDir dir;
    const std::string src = dir / "Fotos/";
    constexpr int kPictures = 12;
    for (int i = 0; i < kPictures; ++i)
        WriteNoisePicture(src + "p" + std::to_string(i) + ".png", 200, 150);
    const std::string disk = dir / "disk/";
    const SmallDisk small(disk);
    if (!small.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    const Outcome o = RunBatch(dir, "--edge 200 --report json --dest " + Quoted(disk + "out") +
                                        " " + Quoted(src));
    const std::vector<std::string> written = Names(disk + "out");
    EXPECT_EQ(o.exitCode, 1);
    // The message first, then the run log (on standard error with a report).
    const std::string full = "The disk is full: the run stops after three files in a row that "
                             "could not be written\n";
    EXPECT_EQ(o.err.rfind(full, 0), 0u) << o.err;
    EXPECT_EQ(o.err.find(full, 1), std::string::npos) << o.err;
    std::size_t lines = 0;
    for (std::size_t at = 0;
         (at = o.err.find("(No space left on device)\n", at)) != std::string::npos; ++at)
        ++lines;
    // Workers write side by side: a file may still fit between two that did not.
    EXPECT_GE(lines, 3u) << o.err;
    EXPECT_FALSE(written.empty());
    for (const std::string& name : written)
        EXPECT_FALSE(IsTemporaryName(name)) << name;

    const QJsonObject report = QJsonDocument::fromJson(QByteArray::fromStdString(o.out)).object();
    const int notReached = report["totals"].toObject()["not_reached"].toInt(-1);
    EXPECT_EQ(report["outcome"].toString(), "disk-full");
    EXPECT_EQ(static_cast<std::size_t>(notReached), kPictures - written.size() - lines) << o.err;
    EXPECT_EQ(report["files"].toArray().size() + notReached, kPictures);
    const std::string notReachedLine = std::to_string(notReached) +
                                       (notReached == 1 ? " picture was" : " pictures were") +
                                       " not reached: the run stopped on the full disk\n";
    EXPECT_EQ(o.err.find(notReachedLine) != std::string::npos, notReached > 0) << o.err;
}

TEST(PixtrimmoBatch, ReadOnlyDestinationGivesALinePerFileAndExitOne) {
    if (!HaveTool("setpriv"))
        GTEST_SKIP() << "setpriv (util-linux) not installed";
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    const std::string src = dir / "Fotos/";
    WritePicture(src + "a.jpg", 400, 300);
    WritePicture(src + "sub/b.png", 300, 400);
    const std::string dest = dir / "out/";
    ASSERT_EQ(RunBatch(dir, "--edge 100 --dest " + Quoted(dest) + " " + Quoted(src)).exitCode, 0);
    fs::remove_all(dest + "sub");
    const auto before = TreeChecksums(src);
    const auto old = TreeChecksums(dest);
    // As a user the folder is not writable for.
    const Outcome o =
        RunBatch(dir, "--edge 50 --overwrite --dest " + Quoted(dest) + " " + Quoted(src),
                 "setpriv --reuid=nobody --regid=nogroup --clear-groups");
    EXPECT_EQ(o.exitCode, 1) << o.err;
    EXPECT_NE(o.out.find("File " + dest + "a.jpg could not be written (Permission denied)\n"),
              std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("File " + dest + "sub/b.jpg could not be written (Permission denied)\n"),
              std::string::npos)
        << o.out;
    EXPECT_EQ(TreeChecksums(dest), old);
    EXPECT_EQ(TreeChecksums(src), before);
}

// Controls and bidirectional formatting in names never reach a terminal or
// a report as they are: not in the run log, not in the verbose lines, not
// in the JSON.
TEST(PixtrimmoBatch, ControlAndBidiCharactersInNamesArePrintedEscaped) {
    TempDir dir;
    const std::string src = dir / "Fotos/";
    const struct {
        std::string raw;
        std::string escaped;
    } names[] = {
        {"\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
        {"\x1b[2J", "\\x1b[2J"},
        {"latin1_\xe9", "latin1_\\xe9"},
        {"del\x7f", "del\\x7f"},
        {"csi\xc2\x9b", "csi\\xc2\\x9b"},
        {"rlo\xe2\x80\xae", "rlo\\xe2\\x80\\xae"},
        {"lri\xe2\x81\xa6", "lri\\xe2\\x81\\xa6"},
        {"rlm\xe2\x80\x8f", "rlm\\xe2\\x80\\x8f"},
    };
    // Each name twice: a picture that is written (a verbose line) and one
    // too thin to be scaled (a run-log line).
    WritePicture(dir / "ok.png", 40, 30);
    WritePicture(dir / "thin.png", 40, 1);
    fs::create_directories(src);
    for (const auto& name : names) {
        fs::copy_file(dir / "ok.png", src + "ok_" + name.raw + ".png");
        fs::copy_file(dir / "thin.png", src + "thin_" + name.raw + ".png");
    }
    WriteTextFile(src + "notes.txt", "no picture");
    const auto expectNoRawName = [](const std::string& stream) {
        for (const char* raw : {"\x1b", "\x07", "\xe9", "\x7f", "\xc2\x9b", "\xe2\x80\xae",
                                "\xe2\x81\xa6", "\xe2\x80\x8f"})
            EXPECT_EQ(stream.find(raw), std::string::npos) << PrintableName(raw) << "\n" << stream;
    };

    Outcome o = RunBatch(dir, "--edge 20 --verbose " + Quoted(src));
    EXPECT_EQ(o.exitCode, 1);
    expectNoRawName(o.out);
    expectNoRawName(o.err);
    for (const auto& name : names) {
        EXPECT_TRUE(FileExists(dir / "Fotos_MAXSIZE20/ok_" + name.raw + ".jpg")) << name.escaped;
        EXPECT_NE(o.err.find("ok_" + name.escaped + ".jpg\n"), std::string::npos)
            << name.escaped << "\n"
            << o.err;
        EXPECT_NE(o.out.find(src + "thin_" + name.escaped + ".png  cannot be resized\n"),
                  std::string::npos)
            << name.escaped << "\n"
            << o.out;
    }
    // The verbose lines list the pictures only.
    EXPECT_EQ(o.err.find("notes"), std::string::npos) << o.err;

    o = RunBatch(dir, "--edge 20 --overwrite --report json " + Quoted(src));
    EXPECT_EQ(o.exitCode, 1);
    expectNoRawName(o.out);
    expectNoRawName(o.err);
}

namespace {

pid_t StartBatch(const std::vector<std::string>& arguments) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::vector<char*> argv{const_cast<char*>(PIX_BATCH_PROGRAM)};
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(PIX_BATCH_PROGRAM, argv.data());
        ::_exit(127);
    }
    return pid;
}

/// The visible files of the destination (temporaries are hidden).
std::vector<std::string> Finished(const std::string& folder) {
    std::vector<std::string> names;
    if (fs::exists(folder))
        for (const std::string& name : Names(folder))
            if (!IsTemporaryName(name))
                names.push_back(name);
    return names;
}

std::string CameraMake(const std::string& path) {
    std::string out;
    RunCommand("exiv2 -q -g Exif.Image.Make -Pv " + Quoted(path), &out);
    return out;
}

} // namespace

TEST(PixtrimmoBatch, KilledRunsLeaveWholeFilesOrNoneAndTheNextRunDoesTheRest) {
    if (!HaveTool("djpeg") || !HaveTool("exiv2"))
        GTEST_SKIP() << "djpeg and exiv2 are needed";
    TempDir dir;
    const std::string src = dir / "Fotos/";
    fs::create_directories(src);
    // Twenty large pictures, each with camera data and a date of its own.
    ExifReader camera;
    ASSERT_TRUE(camera.ReadSourceMetadata(FixturePath("canon_powershot_s330_motorola_com.jpg")));
    WritePicture(dir / "large.jpg", 3000, 2000, 92);
    const std::vector<std::uint8_t> large =
        camera.MergeWithMetadata(ReadFile(dir / "large.jpg"), 3000, 2000, true);
    for (int i = 0; i < 20; ++i) {
        const std::string name = src + "p" + std::to_string(10 + i) + ".jpg";
        WriteFile(name, large);
        SetModified(name, LocalTime(2016, 8, 1 + i, 10, 20, 2 * i));
    }
    const auto before = TreeChecksums(src);
    const std::string expectedMake = CameraMake(src + "p10.jpg");
    ASSERT_EQ(expectedMake, "Canon\n");

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // An edge-length run, and a file-size run that searches in trials.
    for (const std::vector<std::string>& size : std::vector<std::vector<std::string>>{
             {"--edge", "1600", "--full-decode"}, {"--target-kb", "150"}}) {
        SCOPED_TRACE(size[0]);
        const std::string dest = dir / ("Klein" + size[1] + "/");
        std::vector<std::string> arguments = size;
        arguments.insert(arguments.end(), {"--dest", dest, src});
        for (int kill = 0; kill < 5; ++kill) {
            // Kill once the run has finished a few more files, at a random
            // moment after one appeared (at once, now and then).
            const std::size_t target =
                std::min<std::size_t>(Finished(dest).size() + random() % 3, 15);
            const int delayMs = random() % 3 == 0 ? 0 : static_cast<int>(random() % 150);
            const pid_t pid = StartBatch(arguments);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (Finished(dest).size() < target && std::chrono::steady_clock::now() < deadline &&
                   ::waitpid(pid, nullptr, WNOHANG) == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);

            for (const std::string& name : Finished(dest)) {
                SCOPED_TRACE("kill " + std::to_string(kill) + ": " + name);
                EXPECT_TRUE(DecodesCleanly(dest + name));
                EXPECT_EQ(CameraMake(dest + name), expectedMake);
                EXPECT_EQ(Modified(dest + name), Modified(src + name));
            }
        }

        // Without --overwrite the next run converts exactly the missing files.
        std::map<std::string, ino_t> kept;
        for (const std::string& name : Finished(dest)) {
            struct stat st {};
            ::stat((dest + name).c_str(), &st);
            kept[name] = st.st_ino;
        }
        ASSERT_LT(kept.size(), 20u);
        std::string rerun;
        for (const std::string& argument : arguments)
            rerun += Quoted(argument) + " ";
        const Outcome o = RunBatch(dir, rerun);
        EXPECT_EQ(o.exitCode, 0) << o.out << o.err;
        const std::vector<std::string> names = Names(dest); // hidden leftovers too
        EXPECT_EQ(names.size(), 20u);
        for (const std::string& name : names) {
            struct stat st {};
            ::stat((dest + name).c_str(), &st);
            if (kept.count(name)) {
                EXPECT_EQ(st.st_ino, kept[name]) << name << " was converted again";
            }
            EXPECT_TRUE(DecodesCleanly(dest + name)) << name;
            EXPECT_EQ(CameraMake(dest + name), expectedMake) << name;
            EXPECT_EQ(Modified(dest + name), Modified(src + name)) << name;
        }
    }
    EXPECT_EQ(TreeChecksums(src), before);
}

} // namespace pixtrimmo
