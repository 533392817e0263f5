// Starts the real program on a tree, without a display, and checks what it
// leaves behind.

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QImageReader>

#include "platform/FileSystem.h"
#include "platform/TemporaryFile.h"
#include "tests/support/TestSupport.h"

namespace pixtrimmo {

namespace {

namespace fs = std::filesystem;

// A fixed date in the past for source files. A result carrying it must have taken it from its
// source, since a newly written file would bear the time of the run.
const std::int32_t kDate = PackLocalTime(2018, 3, 9, 17, 45, 20);

// Asks the image reader for the size, without decoding the picture. A file that is absent or
// unreadable gives an invalid size, so a comparison fails instead of the test breaking off.
QSize PictureSize(const std::string& path) {
    return QImageReader(QString::fromStdString(path)).size();
}

// Makes the text one word for the shell, so blanks, brackets and control characters pass
// unchanged. The text must not contain a single quote itself, as that would end the quoting.
std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

/// Runs the program with no display, bounded in time; its exit code and output.
int RunProgram(const std::string& home, const std::string& arguments, std::string* output) {
    // The display variables are removed so that the program finds no screen even when the tests
    // run on a desktop. A run that hangs is ended after 120 seconds, and killed 5 seconds later if
    // it ignores that; its exit code is then not one a test expects. PIXTRIMMO_HOME gives the
    // program a settings folder of its own.
    return RunCommand(
        "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM PIXTRIMMO_HOME=" + Quoted(home) +
            " timeout -k 5 120 " + Quoted(PIXTRIMMO_EXE) + " " + arguments + " </dev/null",
        output);
}

// Three times -s makes exiftool print the bare value without the tag's name. A tag that the file
// lacks gives an empty string.
std::string Tag(const std::string& file, const std::string& tag) {
    std::string out;
    RunCommand("exiftool -s -s -s -" + tag + " " + Quoted(file), &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// One run over good, damaged and undecodable pictures in two folder levels. The good ones must be
// converted although others fail, and the failures must show in the log and in the exit code.
TEST(EndToEnd, UnattendedRunWithoutDisplay) {
    TempDir dir;
    const std::string home = dir / "home/";
    const std::string src = dir / "Fotos/";
    const std::string dst = dir / "Klein/";
    fs::create_directories(home);
    fs::create_directories(dst);
    // Names a source folder other than the one on the command line, so the results below also show
    // that /s: takes precedence. The text is kept for the comparison at the end.
    const std::string settings =
        "[Settings]\nLanguageCode=0\n[Path]\nSourcePath=" + dir.path() + "Elsewhere/\n";
    WriteTextFile(home + "pixtrimmo.ini", settings);

    WritePicture(src + "scan.bmp", 1200, 900);
    // Must come before the copies: copy_file creates no folders, and Sub comes into being with
    // this picture.
    WritePicture(src + "Sub/small.bmp", 100, 50);
    WriteFile(src + "broken.bmp", {'B', 'M', 0, 0, 0, 0, 0, 0, 9, 9});
    fs::copy_file(FixturePath("canon_powershot_s330_motorola_com.jpg"), src + "canon.jpg");
    fs::copy_file(FixturePath("fujifilm_finepix40i_motorola.jpg"), src + "Sub/fuji.jpg");
    // Set after the files are in place, because writing a file gives it the current time.
    SetFileAgePacked(src + "canon.jpg", kDate);
    SetFileAgePacked(src + "scan.bmp", kDate);
    WriteFile(src + "lossless.jpg",
              {0xFF, 0xD8, 0xFF, 0xC3, 0x00, 0x0B, 0x08, 0x00, 0x10, 0x00, 0x10, 0x01, 0x01, 0x11,
               0x00, 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x01, 0x00, 0x00, 0xFF, 0xD9});
    // Passes the check (a frame of 480 lines) but holds no picture data.
    WriteFile(src + "corrupt.jpg", {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x01, 0xE0, 0x02,
                                    0x80, 0x01, 0x01, 0x11, 0x00, 0x12, 0x34});

    // Collected for the searches further down. The "/3] " looked for there is the total of the
    // three BMP files, which are counted apart from the JPEG files.
    std::string output;
    const int rc =
        RunProgram(home, "/s:" + Quoted(src) + " /d:" + Quoted(dst) + " /p:800", &output);
    EXPECT_EQ(rc, 1) << output; // ended by itself, with problems logged

    // The longer edge becomes 800 and the other follows: 1200 x 900 is scaled by 2/3 to 800 x 600.
    // The small picture of 100 x 50 is enlarged eightfold to 800 x 400, as the settings do not ask
    // for small pictures to be kept.
    EXPECT_EQ(PictureSize(dst + "scan.jpg"), QSize(800, 600));
    EXPECT_EQ(FileAgePacked(dst + "scan.jpg"), kDate);
    EXPECT_EQ(PictureSize(dst + "Sub/small.jpg"), QSize(800, 400));
    EXPECT_EQ(PictureSize(dst + "canon.jpg"), QSize(800, 600));
    EXPECT_EQ(FileAgePacked(dst + "canon.jpg"), kDate);
    EXPECT_EQ(PictureSize(dst + "Sub/fuji.jpg"), QSize(800, 600));
    // A picture that fails must leave nothing under its destination name, not even an empty file.
    for (const char* name : {"broken.jpg", "lossless.jpg", "corrupt.jpg"})
        EXPECT_FALSE(FileExists(dst + name)) << name;
    // The external tools are optional: where one is not installed, its checks are passed over and
    // the others still count.
    if (HaveTool("exiftool")) {
        EXPECT_EQ(Tag(dst + "canon.jpg", "Make"), "Canon");
        // The EXIF block is carried over from the source, but its size entries must give the new
        // size and not that of the camera's picture.
        EXPECT_EQ(Tag(dst + "canon.jpg", "ExifImageWidth"), "800");
        EXPECT_EQ(Tag(dst + "Sub/fuji.jpg", "Make"), "FUJIFILM");
        EXPECT_EQ(Tag(dst + "Sub/fuji.jpg", "ExifImageHeight"), "600");
        EXPECT_EQ(Tag(dst + "scan.jpg", "Make"), ""); // a BMP gets no EXIF block
    }
    if (HaveTool("jpeginfo")) {
        for (const char* name : {"scan.jpg", "Sub/small.jpg", "canon.jpg", "Sub/fuji.jpg"})
            EXPECT_EQ(RunCommand("jpeginfo -c " + Quoted(dst + name)), 0) << name;
    }

    // Progress and the run log on standard error.
    for (const std::string& expected : std::vector<std::string>{
             std::string("/3] ") + src + "broken.bmp", "Not a valid JPG:   " + src + "lossless.jpg",
             "FOUND StartOfScan = $DAFF", "File " + src + "broken.bmp was empty",
             "EXCEPTION in SaveJPEGtreeDownSized - j.loadFromFile()) with  File \"" + src +
                 "corrupt.jpg\""})
        EXPECT_NE(output.find(expected), std::string::npos) << expected << "\n" << output;

    // The settings are read, never written by an unattended run.
    const std::vector<std::uint8_t> after = ReadFile(home + "pixtrimmo.ini");
    // Compared byte by byte, so even a rewrite with the same meaning but another layout would be
    // noticed.
    EXPECT_EQ(std::string(after.begin(), after.end()), settings);
    EXPECT_FALSE(FileExists(home + "LogFile.txt"));
}

/// A source and an existing destination folder, and settings that ask for
/// two workers per run.
class EndToEndInTwoWorkers : public ::testing::Test {
protected:
    // Creates the destination but not the source folder, which the tests fill in their own way.
    // The paths are ready by now, since the members are initialised before SetUp runs.
    void SetUp() override {
        fs::create_directories(dst);
        WriteTextFile(home + "pixtrimmo.ini", "[Settings]\nJobs=2\n");
    }
    // Must stay in front of the three paths: members are initialised in the order of their
    // declaration, and the paths are built from this one.
    TempDir dir;
    const std::string home = dir / "home/";
    const std::string src = dir / "Fotos/";
    const std::string dst = dir / "Klein/";
};

// A damaged picture may bring down the worker that reads it, but not the run. The sound pictures,
// one of them last by name, must still be written. Whether a damaged file yields a picture is left
// open, as long as it is either readable or named in the output.
TEST_F(EndToEndInTwoWorkers, UnattendedRunOverDamagedJpegsFinishes) {
    const std::vector<std::string> faults = {"jpeg_exif_segv_1.jpg", "jpeg_exif_segv_2.jpg",
                                             "jpeg_exif_segv_3.jpg", "jpeg_bomb_65500x65500.jpg"};
    // Needed before the copies, since copy_file does not create the folder.
    fs::create_directories(src);
    for (const std::string& name : faults)
        fs::copy_file(FixturePath(name), src + name);
    fs::copy_file(FixturePath("canon_powershot_s330_motorola_com.jpg"), src + "canon.jpg");
    WritePicture(src + "zz_last.jpg", 640, 480);

    std::string output;
    EXPECT_EQ(RunProgram(home, "/s:" + Quoted(src) + " /d:" + Quoted(dst) + " /p:200", &output), 1)
        << output;
    EXPECT_EQ(PictureSize(dst + "canon.jpg"), QSize(200, 150));
    EXPECT_EQ(PictureSize(dst + "zz_last.jpg"), QSize(200, 150));
    // Starts with the two sound pictures and grows by one for each damaged file that gave a
    // result. If one of the four did, three files are expected.
    std::size_t left = 2;
    for (const std::string& name : faults) {
        if (FileExists(dst + name)) {
            ++left;
            // An unreadable file has an invalid size, which counts as empty, so this requires a
            // result whose size can be read.
            EXPECT_FALSE(PictureSize(dst + name).isEmpty()) << name;
        } else {
            EXPECT_NE(output.find(src + name), std::string::npos) << name << "\n" << output;
        }
    }
    // Counts the entries of the destination folder. A leftover temporary file would make the
    // number too high.
    EXPECT_EQ(static_cast<std::size_t>(
                  std::distance(fs::directory_iterator(dst), fs::directory_iterator())),
              left)
        << "nothing else at the destination";
}

// The BMP files are handled before the JPEG files. When the disk fills up during the first kind,
// the whole run must end with a single message and not try the second kind as well.
TEST(EndToEnd, UnattendedRunOnAFullDiskStopsOnceForBothKindsOfPicture) {
    TempDir dir;
    const std::string home = dir / "home/";
    const std::string src = dir / "Fotos/";
    const std::string disk = dir / "disk/";
    fs::create_directories(home);
    // Noise hardly compresses, so the results stay large and use up the disk. There must be enough
    // files for three failures in a row after it is full.
    for (int i = 0; i < 12; ++i)
        WriteNoisePicture(src + "b" + std::to_string(i) + ".bmp", 200, 150);
    for (int i = 0; i < 3; ++i)
        WriteNoisePicture(src + "j" + std::to_string(i) + ".jpg", 200, 150);
    const SmallDisk small(disk);
    // Without the small disk the destination would lie on the ordinary one and would not fill up,
    // so the test is skipped.
    if (!small.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    std::string output;
    const int rc =
        RunProgram(home, "/s:" + Quoted(src) + " /d:" + Quoted(disk) + " /p:200", &output);
    EXPECT_EQ(rc, 1) << output;
    const std::string full = "The disk is full: the run stops after three files in a row";
    const std::size_t first = output.find(full);
    // An ASSERT, because the next search starts at first + 1. With npos that would wrap round to 0
    // and the check for a second message would mean nothing.
    ASSERT_NE(first, std::string::npos) << output;
    EXPECT_EQ(output.find(full, first + 1), std::string::npos) << "one message:\n" << output;
    EXPECT_EQ(output.find(src + "j0.jpg"), std::string::npos) << "no JPEG run:\n" << output;
}

// systemd or `timeout`: the run stops at its next file, leaves no unfinished
// file behind and the program ends with 128 + the signal's number.
TEST_F(EndToEndInTwoWorkers, UnattendedRunStoppedBySigtermLeavesNoUnfinishedFile) {
    // Many enough that the run is still busy when the signal arrives. The last check of the test
    // depends on that.
    constexpr int kPictures = 150;
    // Counting from 1000 gives the names equal length, p1000 to p1149, so that order by name is
    // also order by number.
    for (int i = 0; i < kPictures; ++i)
        WritePicture(src + "p" + std::to_string(1000 + i) + ".jpg", 640, 480);

    // The arguments are handed over as a list without a shell, hence no quotes around the paths.
    // env replaces itself with the program, so the signal sent to this process reaches the program
    // and not a wrapper.
    BackgroundProgram program(dir, {"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u",
                                    "QT_QPA_PLATFORM", "PIXTRIMMO_HOME=" + home, PIXTRIMMO_EXE,
                                    "/s:" + src, "/d:" + dst, "/p:200"});
    // Stopped once its first file is announced, long before its last.
    const std::string first = "[1/" + std::to_string(kPictures) + "] ";
    // Bounds the wait to 60 seconds. If the first file is not announced by then, the signal is
    // sent all the same and the checks below decide.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (program.err().find(first) == std::string::npos && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::kill(program.pid(), SIGTERM);
    // 128 + 15, the number of SIGTERM.
    EXPECT_EQ(program.wait(), 143) << program.err();
    int written = 0;
    for (const auto& entry : fs::directory_iterator(dst)) {
        EXPECT_FALSE(IsTemporaryName(entry.path().filename().string())) << entry.path();
        ++written;
    }
    // Fewer results than sources proves that the signal interrupted the run and did not come after
    // its end.
    EXPECT_LT(written, kPictures);
}

// Two runs over the same source folder: the first is refused because its destination leads back to
// the source, the second goes through. The checksums are compared after both, so neither may alter
// a source file.
TEST(EndToEnd, UnattendedStartRefusesTheSourceFolderAndPrintsNamesEscaped) {
    TempDir dir;
    const std::string home = dir / "home/";
    const std::string src = dir / "Fotos/";
    fs::create_directories(home);
    // The two names hold the control characters ESC and BEL, which a terminal would act on if they
    // were printed as they are.
    WritePicture(src + "scan\x1b[2J.bmp", 120, 90);
    WritePicture(src + "evil\x1b]0;owned\x07.jpg", 120, 90);
    // The link has another path than the folder it leads to, so comparing the two paths as text
    // would not reveal that they are the same place.
    fs::create_directory_symlink(src, dir / "link");
    const auto before = TreeChecksums(src);

    // The destination is the source folder, through a link: logged, exit 1.
    std::string output;
    // Overwriting is allowed here, so permission to replace files must not lift the refusal.
    EXPECT_EQ(RunProgram(home,
                         "/s:" + Quoted(src) + " /d:" + Quoted(dir / "link") + " /o:yes /p:64",
                         &output),
              1);
    const std::string refusal = "The destination folder " + dir / "link/" +
                                " is the source folder " + src +
                                ": the run was refused and nothing was written\n";
    const std::size_t at = output.find(refusal);
    EXPECT_NE(at, std::string::npos) << output;
    EXPECT_EQ(output.find(refusal, at + 1), std::string::npos) << output; // once
    EXPECT_EQ(TreeChecksums(src), before);

    // Names are printed with their control characters escaped.
    fs::create_directories(dir / "out");
    // With a separate destination the same pictures are converted without a problem, hence exit
    // code 0.
    EXPECT_EQ(
        RunProgram(home, "/s:" + Quoted(src) + " /d:" + Quoted(dir / "out") + " /p:64", &output), 0)
        << output;
    EXPECT_EQ(output.find('\x1b'), std::string::npos) << output;
    EXPECT_EQ(output.find('\x07'), std::string::npos) << output;
    // The doubled backslash stands for a single one in the output: the ESC character appears as
    // the four characters \x1b.
    EXPECT_NE(output.find("] " + src + "scan\\x1b[2J.bmp\n"), std::string::npos) << output;
    EXPECT_NE(output.find("] " + src + "evil\\x1b]0;owned\\x07.jpg\n"), std::string::npos)
        << output;
    // Escaping concerns the printed text only. On disk the results keep the names of their
    // sources, control characters included.
    EXPECT_TRUE(FileExists(dir / "out/scan\x1b[2J.jpg"));
    EXPECT_TRUE(FileExists(dir / "out/evil\x1b]0;owned\x07.jpg"));
    EXPECT_EQ(TreeChecksums(src), before);
}

// Exit code 2 stands for a start that was refused, in contrast to 1 for a run that had problems.
// The requests for information at the end must work without a display and give 0.
TEST(EndToEnd, RefusedCommandLineWithoutDisplayEndsAtOnceWithItsReason) {
    TempDir dir;
    fs::create_directories(dir / "home");
    fs::create_directories(dir / "Fotos");
    WriteTextFile(dir / "file.txt", "");
    // No box that nobody could close: the reason on standard error, then exit 2.
    const auto run = [&](const std::string& arguments, std::string* output) {
        // Unlike RunProgram, this joins standard error to the collected output and allows only 20
        // seconds. A program waiting for somebody to close a box would be ended by timeout and not
        // give the 2 expected below.
        return RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM PIXTRIMMO_HOME=" +
                              Quoted(dir / "home") + " timeout -k 2 20 " + Quoted(PIXTRIMMO_EXE) +
                              " " + arguments + " </dev/null 2>&1",
                          output);
    };
    std::string out;
    EXPECT_EQ(
        run("/s:" + Quoted(dir / "Fotos") + " /d:" + Quoted(dir / "missing") + " /p:800", &out), 2);
    EXPECT_NE(out.find("pixtrimmo: /d: " + dir / "missing does not exist\n"), std::string::npos)
        << out;
    // Two faults in one command line: both are printed, each on its own line and the source first,
    // so the user can correct them together.
    EXPECT_EQ(
        run("/s:" + Quoted(dir / "file.txt") + " /d:" + Quoted(dir / "Fotos") + " /p:8OO", &out),
        2);
    EXPECT_NE(out.find("pixtrimmo: /s: " + dir / "file.txt is not a folder\n"
                                                 "pixtrimmo: /p: 8OO is not a whole number\n"),
              std::string::npos)
        << out;
    // Without arguments the program would open its window, which is impossible here, so it must
    // say so and end.
    EXPECT_EQ(run("", &out), 2);
    EXPECT_NE(out.find("no display"), std::string::npos) << out;
    // None of the refused starts above may leave a settings file behind.
    EXPECT_FALSE(FileExists(dir / "home/pixtrimmo.ini"));

    EXPECT_EQ(run("--version", &out), 0);
    // Only the beginning is compared, so text may follow the version number.
    EXPECT_EQ(out.rfind("pixtrimmo " PIXTRIMMO_VERSION, 0), 0u) << out;
    EXPECT_EQ(run("--help", &out), 0);
    EXPECT_EQ(out.rfind("Usage: pixtrimmo ", 0), 0u) << out;
    EXPECT_NE(out.find("/s:SOURCE"), std::string::npos) << out;
}

} // namespace

} // namespace pixtrimmo
