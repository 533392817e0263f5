/*
 * Runs the built program on small folders of generated pictures and checks what a user or a script
 * gets from it: exit code, both output streams, the JSON report and the written files. Code 0
 * stands for a good run, also one with nothing to do, 1 for a run with problems and 2 for a
 * command line or file list that cannot be used. Tests do not share folders, but within a test
 * later runs build on the files that earlier ones left, so their order matters.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "tests/cli/BatchProgram.h"
#include "engine/codecs/JpegPicture.h"
#include "platform/PrintableText.h"
#include "tests/support/TestSupport.h"

namespace pixtrimmo {

namespace fs = std::filesystem;

namespace {

// Goes to standard output in a plain run and to standard error when standard output carries the
// report.
const char* NothingToDo = "Nothing to do: every picture has its destination already.\n";

} // namespace

TEST(PixtrimmoBatch, CleanRunThenAnAgainRunAndOverwrite) {
    TempDir dir;
    WritePicture(dir / "Fotos/a.jpg", 400, 300);
    WritePicture(dir / "Fotos/sub/b.png", 300, 400);
    Outcome o = RunBatch(dir, "--edge 100 '" + dir / "Fotos" + "'");
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, ""); // not a terminal: no progress line
    // 400 x 300 with the longer edge at 100 gives 100 x 75. The upright picture below is limited
    // by its height, keeps its subfolder and becomes a JPEG.
    EXPECT_EQ(JpegSize(dir / "Fotos_MAXSIZE100/a.jpg"), QSize(100, 75));
    EXPECT_EQ(JpegSize(dir / "Fotos_MAXSIZE100/sub/b.jpg"), QSize(75, 100));

    // Nothing new to write: one line, no box, still a good run; quiet, not even that.
    o = RunBatch(dir, "--edge 100 '" + dir / "Fotos/" + "'");
    EXPECT_EQ(o.exitCode, 0);
    // The source has a slash at its end this time and must still lead to the same destination
    // folder; otherwise the pictures would be written anew.
    EXPECT_EQ(o.out, NothingToDo);
    EXPECT_EQ(o.err, "");
    o = RunBatch(dir, "-q --edge 100 '" + dir / "Fotos/" + "'");
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.out + o.err, "");

    o = RunBatch(dir,
                 "--width=50 --overwrite --dest '" + dir / "out" + "' '" + dir / "Fotos" + "'");
    EXPECT_EQ(o.exitCode, 0) << o.err;
    // Here the width counts, even for an upright picture: 400 * 50 / 300 = 66.7, and the fraction
    // is cut.
    EXPECT_EQ(JpegSize(dir / "out/sub/b.jpg"), QSize(50, 66));
    // --dest takes the place of the folder named after the source; both must not appear.
    EXPECT_FALSE(fs::exists(dir / "Fotos_MAXWIDTH50"));
}

TEST(PixtrimmoBatch, ProblemsArePrintedAtTheEndAndGiveExitCodeOne) {
    TempDir dir;
    // Three kinds of source in one run: one that can be read but not resized, a good one and one
    // that is no picture. The good one has to be written in spite of the others.
    WritePicture(dir / "Fotos/line.png", 40, 1);
    WritePicture(dir / "Fotos/ok.png", 40, 30);
    WriteTextFile(dir / "Fotos/text.jpg", "kein Bild");
    Outcome o = RunBatch(dir, "--height 20 --stamp 'Zürich 2026' '" + dir / "Fotos" + "'");
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_NE(o.out.find(dir / "Fotos/line.png  cannot be resized\n"), std::string::npos) << o.out;
    // Log entries may have carriage returns inside the program; on standard output a line ends
    // with a line feed alone.
    EXPECT_EQ(o.out.find('\r'), std::string::npos);
    // 40 * 20 / 30 = 26.7 is cut to 26.
    EXPECT_EQ(JpegSize(dir / "Fotos_MAXHEIGHT20/ok.jpg"), QSize(26, 20));
}

// A PNG and a TIFF named like the camera photo: the photo is written, the
// other two are problems, and a run with --overwrite does not let them
// replace it either.
TEST(PixtrimmoBatch, SourcesSharingADestinationGiveProblemsAndKeepTheFirst) {
    TempDir dir;
    // The three shapes show which source was written: at edge 64 the photo gives 64 x 48, the PNG
    // would give 48 x 64 and the TIFF 64 x 64.
    WritePicture(dir / "Fotos/photo.jpg", 120, 90);
    WritePicture(dir / "Fotos/photo.png", 90, 120);
    WritePicture(dir / "Fotos/photo.tif", 100, 100);
    const std::string out = dir / "Fotos_MAXSIZE64/photo.jpg";
    // The first round writes into an empty place. The second finds the file there and may replace
    // it, but only with the same photo.
    for (const std::string overwrite : {"", "--overwrite "}) {
        Outcome o =
            RunBatch(dir, "--edge 64 " + overwrite + "--report json '" + dir / "Fotos" + "'");
        EXPECT_EQ(o.exitCode, 1) << overwrite << o.err;
        const QJsonObject report =
            QJsonDocument::fromJson(QByteArray::fromStdString(o.out)).object();
        const QJsonObject totals = report["totals"].toObject();
        EXPECT_EQ(totals["written"].toInt(), 1) << overwrite;
        // A clash has a count of its own and is not hidden among the files that were skipped.
        EXPECT_EQ(totals["skipped"].toInt(), 0) << overwrite;
        EXPECT_EQ(totals["clashes"].toInt(), 2) << overwrite;
        for (const QJsonValue file : report["files"].toArray()) {
            if (file["outcome"] == "clash") {
                // Both clashes name the photo as the one that holds the destination, not the
                // source that clashed before them.
                EXPECT_EQ(file["destination"].toString().toStdString(), out);
                EXPECT_EQ(file["clashes_with"].toString().toStdString(), dir / "Fotos/photo.jpg");
            }
        }
        const QJsonArray problems = report["problems"].toArray();
        // Stops the test on a wrong count, because the entries are read by index below.
        ASSERT_EQ(problems.size(), 2) << o.out;
        EXPECT_EQ(problems[0]["kind"].toString(), "destination-taken");
        EXPECT_EQ(problems[0]["path"].toString().toStdString(), dir / "Fotos/photo.png");
        EXPECT_EQ(problems[1]["path"].toString().toStdString(), dir / "Fotos/photo.tif");
        EXPECT_EQ(JpegSize(out), QSize(64, 48)) << overwrite;
    }
    // The run log names both sources and the destination.
    const Outcome o = RunBatch(dir, "--edge 64 --overwrite '" + dir / "Fotos" + "'");
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_NE(o.out.find("File " + dir / "Fotos/photo.tif" + " was not written: File " +
                         dir / "Fotos/photo.jpg" + " of this run already goes to " + out + "\n"),
              std::string::npos)
        << o.out;
    EXPECT_EQ(JpegSize(out), QSize(64, 48));
}

TEST(PixtrimmoBatch, BadCommandLineGivesUsageAndExitCodeTwo) {
    TempDir dir;
    Outcome o = RunBatch(dir, "--edge 100 '" + dir / "missing" + "'");
    // A missing source folder counts as a mistake in the command line, so nothing is run and
    // standard output stays empty.
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_EQ(o.out, "");
    // One line naming the mistake, then where help is.
    EXPECT_EQ(o.err, "pixtrimmo-batch: source folder not found: " + dir / "missing" +
                         "\nTry 'pixtrimmo-batch --help'\n");
    o = RunBatch(dir, "-e 100 -x '" + dir / "" + "'");
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_EQ(o.err, "pixtrimmo-batch: unknown option -x\nTry 'pixtrimmo-batch --help'\n");

    o = RunBatch(dir, "--help");
    EXPECT_EQ(o.exitCode, 0);
    // Help that was asked for is a result: it goes to standard output with code 0, unlike the hint
    // after a mistake.
    EXPECT_EQ(o.out.rfind("Usage: pixtrimmo-batch (-w N | -H N | -e N | -k N)", 0), 0u);
    EXPECT_EQ(o.err, "");

    o = RunBatch(dir, "--version");
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.out, "pixtrimmo-batch " PIXTRIMMO_VERSION "\n");
    EXPECT_EQ(o.err, "");
}

// The progress line is drawn only for a terminal, so this test cannot use RunBatch, which sends
// standard error to a file.
TEST(PixtrimmoBatch, ProgressLineOnATerminal) {
    if (!HaveTool("script"))
        GTEST_SKIP() << "script (util-linux) not installed";
    TempDir dir;
    WritePicture(dir / "Fotos/a.png", 40, 30);
    WritePicture(dir / "Fotos/b.png", 40, 30);
    std::string out;
    // script gives the program a pseudo-terminal for its standard error.
    const std::string command =
        std::string("'") + PIX_BATCH_PROGRAM + "' --edge 20 '" + dir / "Fotos" + "'";
    // -e hands on the exit code of the program, without which the check for 0 would say nothing
    // about it. The terminal's output goes into `out` in one stream, control characters included.
    ASSERT_EQ(RunCommand("script -qec \"" + command + "\" /dev/null </dev/null", &out), 0) << out;
    // The carriage return goes back to the start of the line and ESC [ K clears it, so a shorter
    // text leaves no rest of a longer one.
    EXPECT_NE(out.find("\r\033[K1/2  "), std::string::npos) << out;
    EXPECT_NE(out.find("2/2  " + dir / "Fotos_MAXSIZE20/b.jpg"), std::string::npos) << out;
    // The line is cleared at the end.
    EXPECT_EQ(out.substr(out.size() - 4), "\r\033[K");
}

TEST(PixtrimmoBatch, EveryKindOfPictureQuietlyAndTheUnreadableOneLogged) {
    TempDir dir;
    fs::copy(FixturePath("formats"), dir / "Fotos");
    Outcome o = RunBatch(dir, "--edge 48 '" + dir / "Fotos" + "'");
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.err, ""); // no library chatter
    // x.bmp is the fixture that cannot be read. This line and the count of one line end below
    // together say that no other file was logged.
    EXPECT_EQ(o.out.rfind("File " + dir / "Fotos/x.bmp" + " could not be read (", 0), 0u) << o.out;
    EXPECT_EQ(std::count(o.out.begin(), o.out.end(), '\n'), 1);
    EXPECT_EQ(JpegSize(dir / "Fotos_MAXSIZE48/phone_upright_exif_gps_icc.jpg"), QSize(32, 48));
    EXPECT_EQ(JpegSize(dir / "Fotos_MAXSIZE48/tiff_exif_sony.jpg"), QSize(48, 36));

    // --overwrite is needed to have the pictures read again; after the first run they would
    // otherwise be kept. With --verbose, the messages about a file appear with its path in front.
    o = RunBatch(dir, "--edge 48 --overwrite --verbose '" + dir / "Fotos" + "'");
    EXPECT_NE(o.err.find(dir / "Fotos/tiff_exif_sony.tif: "), std::string::npos) << o.err;
}

TEST(PixtrimmoBatch, JsonReportOnStandardOutputAndAllElseOnStandardError) {
    TempDir dir;
    WritePicture(dir / "Fotos/good.png", 40, 30);
    WriteTextFile(dir / "Fotos/text.jpg", "kein Bild");
    const std::string latin1 = dir / "Fotos/M\xfcll.jpg"; // no UTF-8 name
    WriteTextFile(latin1, "auch kein Bild");
    // Parses the whole of standard output, so a single log line mixed into the report is an error
    // here.
    const auto parsed = [](const Outcome& o) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(o.out), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << o.out;
        return doc.object();
    };

    Outcome o = RunBatch(dir, "--edge 20 --report json '" + dir / "Fotos" + "'");
    EXPECT_EQ(o.exitCode, 1);
    QJsonObject report = parsed(o);
    EXPECT_EQ(report["totals"].toObject()["written"].toInt(), 1);
    EXPECT_EQ(report["totals"].toObject()["skipped"].toInt(), 0);
    EXPECT_EQ(report["totals"].toObject()["failed"].toInt(), 2);
    // The default true makes a missing key fail, not just a wrong value.
    EXPECT_FALSE(report["cancelled"].toBool(true));
    EXPECT_EQ(report["destination"].toString().toStdString(), dir / "Fotos_MAXSIZE20/");
    const QJsonArray problems = report["problems"].toArray();
    ASSERT_EQ(problems.size(), 2);
    EXPECT_EQ(problems[0]["kind"].toString(), "not-readable");
    // The byte that is no UTF-8 appears as the replacement character in the text. The real name
    // can be had only from path_bytes, which holds it in Base64.
    EXPECT_EQ(problems[0]["path"].toString(),
              QString::fromStdString(dir / "Fotos/M") + u"\ufffdll.jpg"_qs);
    EXPECT_EQ(QByteArray::fromBase64(problems[0]["path_bytes"].toString().toLatin1()).toStdString(),
              latin1);
    EXPECT_EQ(problems[1]["path"].toString().toStdString(), dir / "Fotos/text.jpg");
    // In the report the text leaves out the file's name, which stands in `path`; the log line
    // below has both.
    EXPECT_EQ(problems[1]["text"].toString().toStdString().rfind("could not be read (", 0), 0u);
    // The run log went to standard error, byte for byte.
    EXPECT_NE(o.err.find("File " + PrintableText(latin1) + " could not be read ("),
              std::string::npos)
        << o.err;

    // Again: the picture is kept; nothing to do is no problem.
    WriteTextFile(dir / "Fotos/text.jpg", "");
    ::unlink(latin1.c_str());
    ::unlink((dir / "Fotos/text.jpg").c_str());
    // Both unreadable files are gone by now, so good.png is the only source left and its
    // destination already exists.
    o = RunBatch(dir, "--edge=20 --report=json '" + dir / "Fotos" + "'");
    EXPECT_EQ(o.exitCode, 0);
    report = parsed(o);
    EXPECT_EQ(report["totals"].toObject()["written"].toInt(), 0);
    EXPECT_EQ(report["totals"].toObject()["skipped"].toInt(), 1);
    EXPECT_EQ(report["outcome"].toString(), "nothing-to-do");
    EXPECT_TRUE(report["problems"].toArray().isEmpty());
    // The message for the user moves to standard error, since standard output must stay pure JSON.
    EXPECT_EQ(o.err, NothingToDo);
}

TEST(PixtrimmoBatch, FilesFromAListOrStandardInputOnly) {
    TempDir dir;
    for (const char* name : {"a.png", "b.png", "sub/c.png", "sub/d.png"})
        WritePicture(dir / "Fotos/" + name, 40, 30);
    WritePicture(dir / "elsewhere.png", 40, 30);
    const std::string out = dir / "Fotos_MAXSIZE20/";
    // One path relative to the source folder, one absolute path inside it and one outside it,
    // which has no place in the destination tree.
    WriteTextFile(dir / "list.txt",
                  "sub/c.png\n" + dir / "Fotos/a.png\n" + dir / "elsewhere.png\n");

    Outcome o =
        RunBatch(dir, "--edge 20 --files-from '" + dir / "list.txt" + "' '" + dir / "Fotos" + "'");
    // A listed file that is refused makes the code 1, although the two others are converted.
    EXPECT_EQ(o.exitCode, 1) << o.err;
    EXPECT_EQ(o.out, "File " + dir / "elsewhere.png" + " is not in the source folder " +
                         dir / "Fotos/" + ", skipped\n");
    EXPECT_EQ(JpegSize(out + "sub/c.jpg"), QSize(20, 15));
    EXPECT_EQ(JpegSize(out + "a.jpg"), QSize(20, 15));
    // The two pictures that were not listed stay untouched; the checks after them look for the
    // outside picture in the folder and beside it.
    EXPECT_FALSE(fs::exists(out + "b.jpg"));
    EXPECT_FALSE(fs::exists(out + "sub/d.jpg"));
    EXPECT_FALSE(fs::exists(out + "elsewhere.jpg"));
    EXPECT_FALSE(fs::exists(dir / "Fotos_MAXSIZE20.jpg"));

    WriteTextFile(dir / "stdin.txt", "b.png\r\nsub/d.png\r\nsub/gone.png\r\n");
    // The dash reads the list from standard input, here with Windows line ends. A carriage return
    // left on a name would make the file impossible to find.
    o = RunBatch(dir, "--edge 20 --files-from - '" + dir / "Fotos" + "'", "", dir / "stdin.txt");
    EXPECT_EQ(o.exitCode, 1) << o.err;
    EXPECT_EQ(o.out, dir / "Fotos/sub/gone.png" + ": not found\n");
    EXPECT_EQ(JpegSize(out + "b.jpg"), QSize(20, 15));
    EXPECT_EQ(JpegSize(out + "sub/d.jpg"), QSize(20, 15));

    o = RunBatch(dir, "--edge 20 --files-from '" + dir / "none.txt" + "' '" + dir / "Fotos" + "'");
    // Without its list the run does not start at all, hence 2 and not 1.
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_EQ(o.err, "pixtrimmo-batch: cannot read the file list " + dir / "none.txt" +
                         ": No such file or directory\n");
}

// Three files need the same subfolder, which cannot be made. The message for it must not come
// three times on standard error, yet the log has to account for all three files.
TEST(PixtrimmoBatch, FolderThatCannotBeMadeIsShownOnceAndLoggedForTheOtherFiles) {
    TempDir dir;
    for (const char* name : {"a.png", "b.png", "c.png"})
        WritePicture(dir / "Fotos/sub/" + name, 40, 30);
    // An ordinary file named sub takes the place of the folder and makes its creation fail with
    // File exists. The destination folder around it is thus there before the run.
    WriteTextFile(dir / "Fotos_SIZE20 kB/sub", "a file where the folder should be");
    const Outcome o = RunBatch(dir, "--target-kb 20 '" + dir / "Fotos" + "'");
    EXPECT_EQ(o.exitCode, 1);
    // In the words of the edge run, as every problem of a file.
    const std::string failed = "MorePic Line 1511 - ForceDirectories() failed with";
    const std::string folder = dir / "Fotos_SIZE20 kB/sub (File exists)\n";
    // The whole stream is compared, so the message appears exactly once.
    EXPECT_EQ(o.err, failed + " " + folder);
    // Every file has its line with the reason; the later ones the box's text too.
    const std::string sub = dir / "Fotos_SIZE20 kB/sub/";
    const auto notWritten = [&](const char* name) {
        return "File " + sub + name + " could not be written (File exists)\n";
    };
    // The first file has one line, because its message was shown on standard error. For b and c
    // the message is not shown again and is logged after their own line instead: five lines for
    // three files.
    EXPECT_EQ(o.out, notWritten("a.jpg") + notWritten("b.jpg") + failed + " " + folder +
                         notWritten("c.jpg") + failed + " " + folder);
}

} // namespace pixtrimmo
