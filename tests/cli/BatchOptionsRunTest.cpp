// The options of pixtrimmo-batch against the files they write.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "tests/cli/BatchProgram.h"
#include "engine/codecs/JpegPicture.h"
#include "tests/support/TestSupport.h"

namespace pixtrimmo {

namespace fs = std::filesystem;

namespace {

/// exiftool's tags of a file, one "Group:Name" a line.
std::string Tags(const std::string& path) {
    std::string out;
    // -G prints the group in brackets and -s the short tag names. The checks below search this
    // layout as text, including the spaces between group and tag.
    RunCommand("exiftool -G -s '" + path + "'", &out);
    return out;
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// One run of the program as data: setUp fills an empty folder, the arguments are completed with
// real paths and run, and check looks at the files and the outcome.
struct OptionCase {
    const char* name;
    std::function<void(const TempDir&)> setUp;
    std::string arguments; // before the source; SRC stands for it
    std::function<void(const TempDir&, const Outcome&)> check;
};

// The strip checks need a picture that carries GPS, IPTC and ICC data together; another fixture in
// its place must have them too.
const std::string kGpsCamera = "fujifilm_s2pro_intel_gps_iptc_xmp_icc.jpg";

void CopyFixture(const std::string& name, const std::string& to) {
    // copy_file does not create folders, so the parent has to be there first.
    fs::create_directories(fs::path(to).parent_path());
    fs::copy_file(FixturePath(name), to, fs::copy_options::overwrite_existing);
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    // The search starts from the front again after a replacement, so `to` must not contain `from`,
    // or the loop would not end. The folders are named out and list in small letters, which keeps
    // them apart from OUT and LIST.
    for (std::size_t at; (at = text.find(from)) != std::string::npos;)
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

// Goes through the table below, one case after another, each in its own folder. The strip cases
// need exiftool to look into the written files, and without it the whole test is skipped.
TEST(PixtrimmoBatch, OptionsAgainstTheFilesTheyWrite) {
    if (!HaveTool("exiftool"))
        GTEST_SKIP() << "exiftool is needed";
    const OptionCase cases[] = {
        {"quality", [](const TempDir& dir) { WriteNoisePicture(dir / "Fotos/a.png", 300, 200); },
         "-e 200 -Q 95 -d OUT/95 SRC",
         [](const TempDir& dir, const Outcome& o) {
             EXPECT_EQ(o.exitCode, 0) << o.err;
             // The same source is run a second time at quality 40 into its own folder, so both
             // files exist side by side. Noise leaves the encoder little to save, so the quality
             // shows clearly in the size.
             const Outcome at40 = RunBatch(dir, "-e 200 --quality=40 -d '" + dir / "out/40" +
                                                    "' '" + dir / "Fotos" + "'");
             EXPECT_EQ(at40.exitCode, 0) << at40.err;
             // Just the order of the sizes is checked, as exact byte counts would tie the test to
             // one encoder.
             EXPECT_GT(fs::file_size(dir / "out/95/a.jpg"), fs::file_size(dir / "out/40/a.jpg"));
         }},
        {"no-enlarge",
         [](const TempDir& dir) {
             WritePicture(dir / "Fotos/small.png", 640, 480);
             WritePicture(dir / "Fotos/large.png", 1000, 500);
         },
         "--edge 800 --no-enlarge -d OUT SRC",
         [](const TempDir& dir, const Outcome& o) {
             EXPECT_EQ(o.exitCode, 0) << o.err;
             // 640 is below the limit of 800, so the picture keeps its size; without the option it
             // would grow.
             EXPECT_EQ(JpegSize(dir / "out/small.jpg"), QSize(640, 480));
             // 1000 is above the limit: 800 wide, and 500 * 800 / 1000 = 400 high.
             EXPECT_EQ(JpegSize(dir / "out/large.jpg"), QSize(800, 400));
         }},
        {"strip-gps", [](const TempDir& dir) { CopyFixture(kGpsCamera, dir / "Fotos/a.jpg"); },
         "-e 300 --strip-gps -d OUT SRC",
         [](const TempDir& dir, const Outcome& o) {
             EXPECT_EQ(o.exitCode, 0) << o.err;
             // The source must have coordinates to begin with, or their absence in the result
             // would prove nothing.
             ASSERT_TRUE(Has(Tags(dir / "Fotos/a.jpg"), "GPSLatitude"));
             const std::string tags = Tags(dir / "out/a.jpg");
             // A plain text search, so a tag of any group with GPS in its name fails the check,
             // not just those of the GPS block.
             EXPECT_FALSE(Has(tags, "GPS")) << tags;
             // Camera, date, IPTC and colour profile must survive: the option may take out the
             // location and nothing else that is checked here.
             EXPECT_TRUE(Has(tags, "[EXIF]          Make")) << tags;
             EXPECT_TRUE(Has(tags, "[EXIF]          Model")) << tags;
             EXPECT_TRUE(Has(tags, "DateTimeOriginal")) << tags;
             EXPECT_TRUE(Has(tags, "[IPTC]")) << tags;
             EXPECT_TRUE(Has(tags, "[ICC_Profile]")) << tags;
             // Not only unlinked: the coordinates' bytes are gone from the file.
             std::string out;
             // A second reader, independent of exiftool. Its error output is joined to the
             // listing, so a warning that mentions GPS fails the check as well.
             RunCommand("exiv2 -pa '" + dir / "out/a.jpg" + "' 2>&1", &out);
             EXPECT_FALSE(Has(out, "GPS")) << out;
         }},
        {"strip", [](const TempDir& dir) { CopyFixture(kGpsCamera, dir / "Fotos/a.jpg"); },
         "-e 300 --strip -d OUT SRC",
         [](const TempDir& dir, const Outcome& o) {
             EXPECT_EQ(o.exitCode, 0) << o.err;
             const std::string tags = Tags(dir / "out/a.jpg");
             // The first four are groups, Comment is a tag name; all of them are looked for
             // anywhere in the listing.
             for (const char* group : {"[EXIF]", "[IPTC]", "[XMP]", "[Photoshop]", "Comment"})
                 EXPECT_FALSE(Has(tags, group)) << group << "\n" << tags;
             // The colour profile stays even with --strip, because the pixel values are read
             // through it.
             EXPECT_TRUE(Has(tags, "[ICC_Profile]")) << tags;
             EXPECT_EQ(JpegSize(dir / "out/a.jpg").width(), 300);
         }},
        {"dry-run",
         [](const TempDir& dir) {
             // Both sources lead to a.jpg, which gives the dry run a clash to report.
             WritePicture(dir / "Fotos/a.png", 40, 30);
             WritePicture(dir / "Fotos/a.jpg", 40, 30);
         },
         "-n -e 20 SRC",
         [](const TempDir& dir, const Outcome& o) {
             EXPECT_EQ(o.exitCode, 0) << o.err;
             // A dry run may not even create the destination folder, which would be named after
             // the source and the edge length.
             EXPECT_FALSE(fs::exists(dir / "Fotos_MAXSIZE20"));
             // Whichever comes first in the tree goes there; the other clashes.
             const std::string out = dir / "Fotos_MAXSIZE20/a.jpg";
             // rfind with position 0 asks whether the output starts with this text. The test takes
             // the order from there instead of assuming one, since the folder may list the two
             // files either way.
             const bool jpgFirst = o.out.rfind(dir / "Fotos/a.jpg -> ", 0) == 0;
             const std::string first = dir / (jpgFirst ? "Fotos/a.jpg" : "Fotos/a.png");
             const std::string second = dir / (jpgFirst ? "Fotos/a.png" : "Fotos/a.jpg");
             // The whole output is compared, so a dry run prints one line per source and nothing
             // more.
             EXPECT_EQ(o.out, first + " -> " + out + "\n" + second + " -> " + out +
                                  " (clash: " + first + " of this run already goes there)\n");
         }},
        {"update",
         [](const TempDir& dir) {
             WritePicture(dir / "Fotos/old.png", 40, 30);
             WritePicture(dir / "Fotos/new.png", 40, 30);
             // A fixed local time: the sources, the marks and the expected dates are all counted
             // from it.
             const std::time_t then = LocalTime(2020, 5, 1, 10, 0, 1);
             SetModified(dir / "Fotos/old.png", then);
             SetModified(dir / "Fotos/new.png", then);
             // This first run fills the destination, as -u needs existing files to compare with.
             ASSERT_EQ(
                 RunBatch(dir, "-e 20 -d '" + dir / "out" + "' '" + dir / "Fotos" + "'").exitCode,
                 0);
             // Marks on both destinations show which one is written again.
             SetModified(dir / "out/old.jpg", then - 100);
             SetModified(dir / "out/new.jpg", then - 100);
             // This source is now 3600 seconds before `then` and its destination 100 seconds
             // before it, so the destination is the newer one. For new.png it is the other way
             // round: the source is still at `then`, 100 seconds newer than its destination.
             SetModified(dir / "Fotos/old.png", then - 3600);
         },
         "-u -e 20 -d OUT SRC",
         [](const TempDir& dir, const Outcome& o) {
             EXPECT_EQ(o.exitCode, 0) << o.err;
             // The mark is still there, so the file was not written again.
             EXPECT_EQ(Modified(dir / "out/old.jpg"), LocalTime(2020, 5, 1, 10, 0, 1) - 100);
             // The touched source is converted again and carries its date.
             EXPECT_EQ(Modified(dir / "out/new.jpg"), LocalTime(2020, 5, 1, 10, 0, 1));
         }},
        {"double dash", [](const TempDir& dir) { WritePicture(dir / "-x/a.png", 40, 30); },
         "-e 20 -- -x",
         [](const TempDir& dir, const Outcome& o) {
             EXPECT_EQ(o.exitCode, 0) << o.err;
             // After the double dash, -x is taken as the source folder and not as an option; the
             // result lies beside it under the usual name.
             EXPECT_EQ(JpegSize(dir / "-x_MAXSIZE20/a.jpg"), QSize(20, 15));
         }},
        {"null list",
         [](const TempDir& dir) {
             // A name with a line break can be listed only when entries end with a null byte. The
             // third picture is left out of the list on purpose and must not be converted.
             for (const char* name : {"a b.png", "line\nbreak.png", "c.png"})
                 WritePicture(dir / "Fotos/" + name, 40, 30);
             // sizeof counts the null byte written at the end and the one the compiler adds.
             // Taking off one keeps the written one, and giving the length keeps the null byte in
             // the middle from ending the string.
             const char list[] = "a b.png\0line\nbreak.png\0";
             WriteTextFile(dir / "list", std::string(list, sizeof list - 1));
         },
         "-0 -T LIST -e 20 -d OUT SRC",
         [](const TempDir& dir, const Outcome& o) {
             EXPECT_EQ(o.exitCode, 0) << o.err;
             EXPECT_TRUE(fs::exists(dir / "out/a b.jpg"));
             EXPECT_TRUE(fs::exists(dir / "out/line\nbreak.jpg"));
             EXPECT_FALSE(fs::exists(dir / "out/c.jpg"));
         }},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so no case sees the files of another.
        TempDir dir;
        c.setUp(dir);
        // The quotes go around the path alone: OUT/95 becomes '.../out'/95, which the shell joins
        // into one word.
        std::string arguments = Replaced(c.arguments, "OUT", "'" + dir / "out" + "'");
        arguments = Replaced(arguments, "SRC", "'" + dir / "Fotos" + "'");
        arguments = Replaced(arguments, "LIST", "'" + dir / "list" + "'");
        // The folder named "-x" is given relative to the test's folder.
        const Outcome o = RunBatch(dir, arguments, "cd '" + dir / "" + "' &&");
        c.check(dir, o);
    }
}

// Runs the program over all camera and fault fixtures, has its JSON report validated against the
// schema by Python, and then checks the numbers in the report against each other and against the
// files on disk.
TEST(PixtrimmoBatch, ReportOverCameraAndFaultFilesFollowsItsSchemaAndAddsUp) {
    if (RunCommand("/usr/bin/python3 -c 'import jsonschema' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-jsonschema is needed";
    TempDir dir;
    fs::create_directories(dir / "Fotos");
    // Takes the files directly in the fixture folder, without its subfolders and its Markdown
    // notes.
    for (const auto& entry : fs::directory_iterator(PIX_FIXTURES_DIR))
        if (entry.is_regular_file() && entry.path().extension() != ".md")
            fs::copy_file(entry.path(), dir / ("Fotos/" + entry.path().filename().string()));
    WritePicture(dir / "Fotos/sub/a.png", 300, 200);
    WritePicture(dir / "Fotos/sub/a.jpg", 300, 200); // a clash or a kept file, as the run goes
    // A name outside UTF-8 brings the keys of its bytes.
    fs::copy_file(dir / "Fotos/sub/a.png", dir / "Fotos/sub/M\xfcll.png");

    // The three runs share one source tree and follow each other. The edge and the size run have
    // destination folders of their own, while the dry run meets the folder that the first run has
    // filled.
    for (const char* options : {"-e 200 -Q 85 --strip-gps", "-k 20 -u --to-srgb", "-n -e 200"}) {
        SCOPED_TRACE(options);
        const Outcome o =
            RunBatch(dir, std::string(options) + " --report json '" + dir / "Fotos" + "'");
        // Code 2 stands for a command line that was refused. Code 1 is fine here, since the fault
        // files are meant to give problems.
        EXPECT_NE(o.exitCode, 2) << o.err;
        WriteTextFile(dir / "report.json", o.out);
        std::string out;
        // The format checker is passed explicitly because jsonschema does not check format
        // keywords without one. Its error text is collected and shown when the validation fails.
        EXPECT_EQ(RunCommand("/usr/bin/python3 -c 'import json, sys, jsonschema; "
                             "jsonschema.validate(json.load(open(sys.argv[1])), "
                             "json.load(open(sys.argv[2])), "
                             "format_checker=jsonschema.FormatChecker())' '" +
                                 dir / "report.json" + "' '" PIX_REPORT_SCHEMA "' 2>&1",
                             &out),
                  0)
            << out;

        const QJsonObject report =
            QJsonDocument::fromJson(QByteArray::fromStdString(o.out)).object();
        const QJsonObject totals = report["totals"].toObject();
        const QJsonArray files = report["files"].toArray();
        // A lower bound, so that an empty or wrong fixture folder does not pass with sums of zero.
        EXPECT_GE(files.size(), 20);
        EXPECT_EQ(totals["found"].toInt(), files.size());
        // A file has exactly one outcome, so the five counts add up to the files found: nothing is
        // counted twice or left out.
        EXPECT_EQ(totals["found"].toInt(),
                  totals["written"].toInt() + totals["skipped"].toInt() + totals["failed"].toInt() +
                      totals["clashes"].toInt() + totals["planned"].toInt());
        qint64 bytesIn = 0;
        qint64 bytesOut = 0;
        std::map<QString, int> outcomes;
        int withBytes = 0;
        for (const QJsonValue& file : files) {
            withBytes += file.toObject().contains("source_bytes") ? 1 : 0;
            // A missing key reads as 0, so files without a result add nothing to the sums.
            bytesIn += file["bytes_in"].toInteger();
            bytesOut += file["bytes_out"].toInteger();
            ++outcomes[file["outcome"].toString()];
            if (file["outcome"] == "written") {
                // The name's bytes where the text cannot hold them.
                const std::string destination =
                    file.toObject().contains("destination_bytes")
                        ? QByteArray::fromBase64(file["destination_bytes"].toString().toLatin1())
                              .toStdString()
                        : file["destination"].toString().toStdString();
                // The report's size is compared with the file on disk; after a later step had
                // changed the file, the two would differ.
                EXPECT_EQ(static_cast<qint64>(fs::file_size(destination)),
                          file["bytes_out"].toInteger());
                EXPECT_EQ(JpegSize(destination),
                          QSize(file["width_out"].toInt(), file["height_out"].toInt()));
            }
        }
        // Just the picture with the byte 0xFC in its name needs its bytes given separately; for
        // the others the text says it all.
        EXPECT_EQ(withBytes, 1);
        EXPECT_EQ(totals["bytes_in"].toInteger(), bytesIn);
        EXPECT_EQ(totals["bytes_out"].toInteger(), bytesOut);
        EXPECT_EQ(outcomes["written"], totals["written"].toInt());
        EXPECT_EQ(outcomes["failed"], totals["failed"].toInt());
        // The fault files fail, each with its problem; a dry run only lists.
        if (report["outcome"] != "dry-run") {
            EXPECT_GT(totals["failed"].toInt(), 0);
        }
        // At least as many and not equal, because other things than failed files, such as clashes,
        // are listed as problems too.
        EXPECT_GE(report["problems"].toArray().size(), totals["failed"].toInt());
    }
}

} // namespace pixtrimmo
