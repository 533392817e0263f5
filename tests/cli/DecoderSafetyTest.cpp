// Sources from outside, through the whole program: header bombs, narrow
// pictures, damaged files, special files and colour profiles.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <QImage>

#include "engine/codecs/Picture.h"
#include "engine/codecs/HeifPicture.h"
#include "engine/codecs/JpegErrors.h"
#include "engine/codecs/JpegPicture.h"
#include "engine/codecs/JpegReader.h"
#include "engine/codecs/SourcePicture.h"
#include "tests/cli/BatchProgram.h"
#include "tests/support/HeaderBombs.h"
#include "tests/support/TestSupport.h"

namespace pixtrimmo {

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

/// A 64 x 64 grey progressive JPEG: libjpeg's standard progression, or
/// each AC coefficient alone with each of its bits in a scan of its own, a
/// valid script of 1 + 63 x 10 scans, more than the decoder takes.
Bytes ProgressiveJpeg(bool everyBitAScan) {
    // The fields are the component count, the component's index, the first and last coefficient,
    // then Ah and Al. DC has a scan to itself at the start, since progressive JPEG allows no AC
    // coefficient beside it and wants it sent first.
    std::vector<jpeg_scan_info> script = {{1, {0}, 0, 0, 0, 0}};
    for (int k = 1; k < 64; ++k) {
        // The coefficient's first scan leaves out its nine lowest bits (Ah 0, Al 9). The inner
        // loop then adds them one by one, from Ah 9 with Al 8 down to Ah 1 with Al 0: a refining
        // scan must have Al one below Ah.
        script.push_back({1, {0}, k, k, 0, 9});
        for (int bit = 9; bit > 0; --bit)
            script.push_back({1, {0}, k, k, bit, bit - 1});
    }
    std::vector<std::uint8_t> row(64);
    jpeg_compress_struct cinfo;
    JpegErrorManager err;
    // Set up before jpeg_create_compress, which can already report an error.
    InstallJpegErrorManager(reinterpret_cast<jpeg_common_struct*>(&cinfo), err);
    // Null and 0 make libjpeg allocate the buffer itself. It then belongs to this function, which
    // frees it with std::free after copying it.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const bool ok = GuardedJpegCall(err, [&] {
        jpeg_create_compress(&cinfo);
        jpeg_mem_dest(&cinfo, &out, &size);
        cinfo.image_width = cinfo.image_height = 64;
        cinfo.input_components = 1;
        cinfo.in_color_space = JCS_GRAYSCALE;
        jpeg_set_defaults(&cinfo);
        // Builds on the colour space and components that jpeg_set_defaults has set, so it comes
        // after that call. The long script below replaces the one made here.
        jpeg_simple_progression(&cinfo);
        if (everyBitAScan) {
            // Only the pointer is kept, so the script is declared outside the lambda and stays
            // unchanged until the compressor is finished.
            cinfo.scan_info = script.data();
            cinfo.num_scans = static_cast<int>(script.size());
        }
        jpeg_start_compress(&cinfo, TRUE);
        for (int y = 0; y < 64; ++y) {
            // A fixed pattern with detail in both directions, cut to a byte: x = 2, y = 3 gives
            // (14 + 39) ^ 6 = 51.
            for (int x = 0; x < 64; ++x)
                row[std::size_t(x)] = static_cast<std::uint8_t>((x * 7 + y * 13) ^ (x * y));
            JSAMPROW rows[] = {row.data()};
            jpeg_write_scanlines(&cinfo, rows, 1);
        }
        // Writes out what is left of the scans and only then gives `out` and `size` their final
        // values.
        jpeg_finish_compress(&cinfo);
    });
    EXPECT_TRUE(ok) << err.message;
    // Frees the compressor's own memory but not the output buffer, which is still read below.
    jpeg_destroy_compress(&cinfo);
    Bytes bytes(out, out + size);
    std::free(out);
    return bytes;
}

// Counts the places where `part` occurs, overlapping ones too, as the search goes on one character
// after each hit: "aa" is found twice in "aaa". The result is a number of lines only if no line
// has `part` twice.
std::size_t CountLines(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(DecoderSafety, HeaderBombsAreRefusedFromTheirHeaderNamingTheirClaim) {
    const std::vector<HeaderBomb> cases = HeaderBombs();
    TempDir dir;
    for (const HeaderBomb& c : cases) {
        // So small a file can hold little beyond its header, so the size it claims has no pixel
        // data to match.
        EXPECT_LT(c.bytes.size(), 100u) << c.name;
        WriteFile(dir / ("Fotos/" + std::string(c.name)), c.bytes);
    }
    // A sound picture among the bombs shows that the run goes on after refusing them.
    WritePicture(dir / "Fotos/z.jpg", 40, 30);
    // One worker with a small budget: a bomb would take it far beyond.
    const Outcome o =
        RunBatch(dir, "--jobs 1 --memory-limit 100 --edge 640 '" + dir / "Fotos" + "'");
    // One unreadable file is enough for exit code 1, although z.jpg converts.
    EXPECT_EQ(o.exitCode, 1) << o.err;
    for (const HeaderBomb& c : cases)
        EXPECT_NE(o.out.find("File " + dir / ("Fotos/" + std::string(c.name)) +
                             " could not be read (the picture has 60000 x 60000 pixels, more than "
                             "the limit of 536 megapixels)\n"),
                  std::string::npos)
            << c.name << "\n"
            << o.out;
    // Together with the loop above, this leaves no room for a second line about a bomb or for one
    // about z.jpg.
    EXPECT_EQ(CountLines(o.out, "could not be read"), std::size(cases)) << o.out;
    // The edge length also enlarges: 40 x 30 grows by 16 to 640 x 480.
    EXPECT_EQ(JpegSize(dir / "Fotos_MAXSIZE640/z.jpg"), QSize(640, 480));
}

// Scaling can push the short side below one pixel: 4000 x 3 at a width of 640 has a height of 3 x
// 640 / 4000 = 0.48. The test leaves open whether such a picture is written or refused, but it
// must be one of the two: an output with valid sides and no line, or a line and no output.
TEST(DecoderSafety, NarrowPicturesStayWithinTheLimitOrGetTheirLine) {
    struct Shape {
        const char* name;
        int width, height;
    } shapes[] = {{"wide.png", 4000, 3}, {"tall.png", 3, 5000}, {"flat.png", 2000, 2}};
    struct Limit {
        const char* option;
        bool width, height; // the sides it limits
    } limits[] = {
        {"--edge 640", true, true}, {"--width 640", true, false}, {"--height 640", false, true}};
    TempDir dir;
    for (const Shape& s : shapes) {
        QImage picture(s.width, s.height, QImage::Format_RGB888);
        picture.fill(Qt::darkCyan);
        // QImage::save makes no folders, so this has to come first.
        fs::create_directories(dir / "Fotos");
        ASSERT_TRUE(picture.save(QString::fromStdString(dir / ("Fotos/" + std::string(s.name)))));
    }
    for (const Limit& l : limits) {
        // Four letters of the option name the folder ("edge", "widt", "heig"), so that an output
        // of one limit is never taken for that of another.
        const std::string dest = dir / ("out/" + std::string(l.option).substr(2, 4) + "/");
        const Outcome o =
            RunBatch(dir, std::string(l.option) + " --dest '" + dest + "' '" + dir / "Fotos" + "'");
        for (const Shape& s : shapes) {
            SCOPED_TRACE(std::string(l.option) + " " + s.name);
            const std::string out = dest + fs::path(s.name).stem().string() + ".jpg";
            // Without an output the source must be named in what the program printed, so no
            // picture goes missing silently.
            if (!fs::exists(out)) {
                EXPECT_NE(o.out.find(dir / ("Fotos/" + std::string(s.name))), std::string::npos)
                    << o.out;
                continue;
            }
            EXPECT_EQ(o.out.find(dir / ("Fotos/" + std::string(s.name))), std::string::npos)
                << o.out;
            const QSize size = JpegSize(out);
            EXPECT_GE(size.width(), 1);
            EXPECT_GE(size.height(), 1);
            // Only the limited side is held to 640; the other follows the proportions. For 3 x
            // 5000 at a width of 640 it would be about 1066667, beyond the 65535 that a JPEG
            // header can state.
            if (l.width)
                EXPECT_LE(size.width(), 640);
            if (l.height)
                EXPECT_LE(size.height(), 640);
        }
    }
}

TEST(DecoderSafety, AFifoWithAPicturesNameIsToldAndNeverOpened) {
    TempDir dir;
    WritePicture(dir / "Fotos/a.jpg", 40, 30);
    // The FIFO lies one folder down, so it is met while the tree is searched and not named on the
    // command line.
    fs::create_directories(dir / "Fotos/sub");
    ASSERT_EQ(::mkfifo((dir / "Fotos/sub/x.jpg").c_str(), 0644), 0);
    // Opening the FIFO for reading would wait for a writer for ever.
    const Outcome o = RunBatch(dir, "--edge 100 '" + dir / "Fotos" + "'", "timeout 60");
    // `timeout` ends a hanging program with status 124, so a blocked open fails this check and
    // does not hold up the tests.
    EXPECT_EQ(o.exitCode, 1) << o.err;
    EXPECT_NE(
        o.out.find("File " + dir / "Fotos/sub/x.jpg" + " could not be read (not a regular file)\n"),
        std::string::npos)
        << o.out;
    EXPECT_EQ(CountLines(o.out, "x.jpg"), 1u) << o.out;
    EXPECT_TRUE(fs::exists(dir / "Fotos_MAXSIZE100/a.jpg"));
}

// A progressive JPEG of more scans than any encoder writes is refused once
// it starts the scan past the limit, with its reason; libjpeg-turbo's own
// tool refuses it at the same limit. A usual progressive JPEG converts.
TEST(DecoderSafety, JpegsOfEndlessScansAreRefusedAtTheLimit) {
    TempDir dir;
    const std::string many = dir / "Fotos/many.jpg";
    WriteFile(many, ProgressiveJpeg(true));
    WriteFile(dir / "Fotos/usual.jpg", ProgressiveJpeg(false));
    // The tool is optional; the checks of the program itself run without it. Its first run, with
    // no limit, shows that the file is valid, so the failure of the second comes from the number
    // of scans alone.
    if (HaveTool("djpeg")) {
        EXPECT_EQ(RunCommand("djpeg '" + many + "' >/dev/null 2>&1"), 0);
        EXPECT_NE(RunCommand("djpeg -maxscans " + std::to_string(MaxJpegScans) + " '" + many +
                             "' >/dev/null 2>&1"),
                  0);
    }
    // The time limit tells a refusal at the scan limit from one that comes only after long
    // decoding.
    const auto start = std::chrono::steady_clock::now();
    Picture picture;
    // Decoded directly first, to see the outcome and its reason, then once more through the whole
    // program below.
    const DecodeOutcome loaded = LoadPicture(picture, many);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(loaded.ok);
    // The file has 631 scans, so it is 131 past this limit.
    const std::string reason = "the picture has more than 500 scans";
    EXPECT_EQ(loaded.reason, reason);

    const Outcome o = RunBatch(dir, "--edge 32 '" + dir / "Fotos" + "'");
    EXPECT_EQ(o.exitCode, 1) << o.err;
    EXPECT_NE(o.out.find("File " + many + " could not be read (" + reason + ")\n"),
              std::string::npos)
        << o.out;
    EXPECT_FALSE(fs::exists(dir / "Fotos_MAXSIZE32/many.jpg"));
    // The usual file has the same 64 x 64 pixels and differs only in its scan script, so its
    // success ties the refusal to the scans.
    EXPECT_EQ(JpegSize(dir / "Fotos_MAXSIZE32/usual.jpg"), QSize(32, 32));
    EXPECT_TRUE(DecodesCleanly(dir / "Fotos_MAXSIZE32/usual.jpg"));
}

// Cut-off files decode the same way every time, with one line each.
TEST(DecoderSafety, CutOffFilesGiveTheSameBytesEveryTimeAndOneLineEach) {
    if (!HaveTool("convert"))
        GTEST_SKIP() << "ImageMagick missing";
    TempDir dir;
    const std::string made = dir / "made/";
    fs::create_directories(made);
    // The other three formats are made from this one noisy picture.
    WriteNoisePicture(made + "c.jpg", 300, 200);
    ASSERT_EQ(RunCommand("convert '" + made + "c.jpg' '" + made + "a.bmp'"), 0);
    ASSERT_EQ(RunCommand("convert '" + made + "c.jpg' -colors 64 '" + made + "b.gif'"), 0);
    ASSERT_EQ(RunCommand("convert '" + made + "c.jpg' '" + made + "d.png'"), 0);
    for (const char* name : {"a.bmp", "b.gif", "c.jpg", "d.png"}) {
        // Three fifths are kept, rounded down: of 1001 bytes the first 600. The header stays and
        // the end of the data is lost.
        const Bytes whole = ReadFile(made + name);
        WriteFile(dir / ("Fotos/" + std::string(name)),
                  Bytes(whole.begin(), whole.begin() + whole.size() * 3 / 5));
    }
    std::map<std::string, std::uint64_t> first;
    for (int run = 0; run < 2; ++run) {
        // Without --overwrite the second run could leave the first run's outputs in place, and the
        // comparison would prove nothing.
        const Outcome o = RunBatch(dir, "--edge 200 --overwrite '" + dir / "Fotos" + "'");
        EXPECT_EQ(o.exitCode, 1) << o.err;
        for (const char* name : {"a.bmp", "b.gif", "c.jpg", "d.png"}) {
            EXPECT_EQ(CountLines(o.out, dir / ("Fotos/" + std::string(name))), 1u) << name << "\n"
                                                                                   << o.out;
            EXPECT_NE(
                o.out.find("File " + dir / ("Fotos/" + std::string(name)) + " is incomplete ("),
                std::string::npos)
                << name << "\n"
                << o.out;
        }
        const auto sums = TreeChecksums(dir / "Fotos_MAXSIZE200");
        // A cut-off picture is still written, so all four have an output even though the exit code
        // is 1.
        EXPECT_EQ(sums.size(), 4u);
        if (run == 0)
            first = sums;
        else
            EXPECT_EQ(sums, first);
    }
}

// An RLE BMP whose data draws past the picture gets the line of an
// incomplete picture, every time the same; a whole one converts without one.
TEST(DecoderSafety, RunLengthBmpsDrawingPastThePictureGetTheIncompleteLine) {
    TempDir dir;
    const std::vector<RunLengthCase> cases = RunLengthCases();
    for (const RunLengthCase& c : cases)
        WriteFile(dir / ("Fotos/" + c.name), c.bytes);
    std::map<std::string, std::uint64_t> first;
    for (int run = 0; run < 2; ++run) {
        const Outcome o = RunBatch(dir, "--edge 16 --overwrite '" + dir / "Fotos" + "'");
        // The cases that draw past the picture set the exit code for the whole run; the sound ones
        // among them do not lower it.
        EXPECT_EQ(o.exitCode, 1) << o.err;
        for (const RunLengthCase& c : cases) {
            const std::string path = dir / ("Fotos/" + c.name);
            EXPECT_EQ(CountLines(o.out, path), c.pastPicture ? 1u : 0u) << c.name << "\n" << o.out;
            if (c.pastPicture)
                EXPECT_NE(o.out.find("File " + path +
                                     " is incomplete (its run-length data goes past the picture),"
                                     " its missing part was filled with grey"),
                          std::string::npos)
                    << o.out;
        }
        const auto sums = TreeChecksums(dir / "Fotos_MAXSIZE16");
        // Each case has an output, damaged or not, so the comparison of the two runs covers them
        // all.
        EXPECT_EQ(sums.size(), cases.size());
        if (run == 0)
            first = sums;
        else
            EXPECT_EQ(sums, first);
    }
}

// The colour profile of every source format reaches the output byte for byte,
// in both kinds of run.
TEST(DecoderSafety, ColourProfilesOfEveryFormatAreCarriedByteForByte) {
    if (!HaveTool("convert"))
        GTEST_SKIP() << "ImageMagick missing";
    TempDir dir;
    const std::string src = dir / "Fotos/";
    fs::create_directories(src);
    const std::string camera = FixturePath("olympus_e420_motorola_icc.jpg");
    fs::copy_file(camera, src + "a.jpg");
    fs::copy_file(FixturePath("formats/phone_upright_exif_gps_icc.heic"), src + "b.heic");
    // With an .icc file as its output, ImageMagick writes the embedded profile and no picture.
    ASSERT_EQ(RunCommand("convert '" + camera + "' '" + dir / "profile.icc" + "'"), 0);
    for (const char* name : {"c.tif", "d.png", "e.webp"})
        ASSERT_EQ(RunCommand("convert -size 300x200 plasma:fractal -seed 7 -profile '" +
                             dir / "profile.icc" + "' -define png:preserve-iCCP=true '" + src +
                             name + "' 2>/dev/null"),
                  0)
            << name;
    // Gives the profile an output must carry. The HEIC file brings its own, read from its
    // metadata; the other four share the one taken from the camera's JPEG.
    const auto sourceProfile = [&](const std::string& name) {
        if (name == "b.heic") {
            HeifMetadata metadata;
            EXPECT_TRUE(ReadHeifMetadata(src + name, metadata));
            return metadata.icc;
        }
        // The camera's profile, which the others were given.
        return ReadFile(dir / "profile.icc");
    };
    for (const char* run : {"--edge 64", "--target-kb 8"}) {
        const std::string dest = dir / "out/";
        // Both runs write to the same folder, so it is emptied first: an output left by the
        // edge-length run could otherwise pass for one of the file-size run.
        fs::remove_all(dest);
        const Outcome o = RunBatch(dir, std::string(run) + " --dest '" + dest + "' '" + src + "'");
        EXPECT_EQ(o.exitCode, 0) << run << "\n" << o.out << o.err;
        for (const char* name : {"a.jpg", "b.heic", "c.tif", "d.png", "e.webp"}) {
            SCOPED_TRACE(std::string(run) + " " + name);
            const Bytes expected = sourceProfile(name);
            // An empty expectation would also match an output that had lost its profile.
            ASSERT_FALSE(expected.empty());
            JpegPicture output;
            // An output that is missing or unreadable ends the test here, before its profile is
            // compared.
            ASSERT_NO_THROW(output.loadFromFile(dest + fs::path(name).stem().string() + ".jpg"));
            EXPECT_EQ(output.iccProfile(), expected);
        }
    }
}

} // namespace pixtrimmo
