#include <gtest/gtest.h>

#include <filesystem>

#include "BatchProgram.h"
#include "JpegPicture.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

QSize JpegSize(const std::string& path) {
    JpegPicture picture;
    picture.loadFromFile(path);
    return QSize(picture.width(), picture.height());
}

const char* NothingToResize =
    "          There was not even one file to resize.\n\n        Maybe all "
    "Your files are already resized ?\nAnd maybe You did NOT select "
    "\"Overwrite Files if exist\"\n";

} // namespace

TEST(PixtrimmoBatch, CleanRunThenAnAgainRunAndOverwrite) {
    TempDir dir;
    WritePicture(dir / "Fotos/a.jpg", 400, 300);
    WritePicture(dir / "Fotos/sub/b.png", 300, 400);
    Outcome o = RunBatch(dir, "--edge 100 '" + dir / "Fotos" + "'");
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, ""); // not a terminal: no progress line
    EXPECT_EQ(JpegSize(dir / "Fotos_MAXSIZE100/a.jpg"), QSize(100, 75));
    EXPECT_EQ(JpegSize(dir / "Fotos_MAXSIZE100/sub/b.jpg"), QSize(75, 100));

    // Nothing new to write: the box on standard error, no waiting, still a good run.
    o = RunBatch(dir, "--edge 100 '" + dir / "Fotos/" + "'");
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.err, NothingToResize);

    o = RunBatch(dir,
                 "--width=50 --overwrite --dest '" + dir / "out" + "' '" + dir / "Fotos" + "'");
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(JpegSize(dir / "out/sub/b.jpg"), QSize(50, 66));
    EXPECT_FALSE(fs::exists(dir / "Fotos_MAXWIDTH50"));
}

TEST(PixtrimmoBatch, ProblemsArePrintedAtTheEndAndGiveExitCodeOne) {
    TempDir dir;
    WritePicture(dir / "Fotos/line.png", 40, 1);
    WritePicture(dir / "Fotos/ok.png", 40, 30);
    WriteTextFile(dir / "Fotos/text.jpg", "kein Bild");
    Outcome o = RunBatch(dir, "--height 20 --stamp 'Zürich 2026' '" + dir / "Fotos" + "'");
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_NE(o.out.find(dir / "Fotos/line.png  cannot be resized\n"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find('\r'), std::string::npos);
    EXPECT_EQ(JpegSize(dir / "Fotos_MAXHEIGHT20/ok.jpg"), QSize(26, 20));
}

TEST(PixtrimmoBatch, BadCommandLineGivesUsageAndExitCodeTwo) {
    TempDir dir;
    Outcome o = RunBatch(dir, "--edge 100 '" + dir / "missing" + "'");
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find("source folder not found"), std::string::npos);
    EXPECT_NE(o.err.find("Usage: pixtrimmo-batch"), std::string::npos);

    o = RunBatch(dir, "--help");
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.out.rfind("Usage: pixtrimmo-batch (--width N | --height N | --edge N", 0), 0u);
    EXPECT_EQ(o.err, "");

    o = RunBatch(dir, "--version");
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.out, "pixtrimmo-batch " PIXTRIMMO_VERSION "\n");
    EXPECT_EQ(o.err, "");
}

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
    ASSERT_EQ(RunCommand("script -qec \"" + command + "\" /dev/null </dev/null", &out), 0) << out;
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
    EXPECT_EQ(o.out.rfind("File " + dir / "Fotos/x.bmp" + " could not be read (", 0), 0u) << o.out;
    EXPECT_EQ(std::count(o.out.begin(), o.out.end(), '\n'), 1);
    EXPECT_EQ(JpegSize(dir / "Fotos_MAXSIZE48/phone_upright_exif_gps_icc.jpg"), QSize(32, 48));
    EXPECT_EQ(JpegSize(dir / "Fotos_MAXSIZE48/tiff_exif_sony.jpg"), QSize(48, 36));

    o = RunBatch(dir, "--edge 48 --overwrite --verbose '" + dir / "Fotos" + "'");
    EXPECT_NE(o.err.find(dir / "Fotos/tiff_exif_sony.tif: "), std::string::npos) << o.err;
}
