/*
 * Checks the text conversion for file names and the JSON report of a run, mostly by building
 * results in memory, turning them into JSON and parsing that again. No picture is converted and no
 * file is read, so the paths are only text. Report() and Written() supply the fixed parts for the
 * tests about names, while the last test fills in a whole run by hand to check its totals, options
 * and problems.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QTimeZone>
#include <QJsonDocument>
#include <QJsonObject>

#include "cli/ReportJson.h"

namespace pixtrimmo {

// Valid UTF-8 passes unchanged, and each byte that belongs to no valid sequence becomes one
// U+FFFD. The number of marks therefore equals the number of bad bytes: the three bytes ED A0 80
// give three marks, not one for the whole sequence. The last case states its length of 3, as a
// plain literal would end at its zero byte.
TEST(TextOfBytes, Utf8KeptEveryOtherByteReplaced) {
    const struct {
        std::string bytes;
        QString text;
    } cases[] = {
        {"/Fotos/a.jpg", "/Fotos/a.jpg"},
        {"/Fotos/M\xc3\xbcnchen/\xe2\x82\xac \xf0\x9f\x93\xb7.jpg", u"/Fotos/München/€ 📷.jpg"_qs},
        {"/Fotos/M\xfcnchen.jpg", u"/Fotos/M\ufffdnchen.jpg"_qs}, // Latin-1
        {"\xc3", u"\ufffd"_qs},                                   // cut short
        {"\xc0\xaf", u"\ufffd\ufffd"_qs},                         // overlong '/'
        {"\xed\xa0\x80", u"\ufffd\ufffd\ufffd"_qs},               // a surrogate
        {"\xf4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd"_qs},     // above U+10FFFF
        {"\xff\xc3\xa4\xfe", u"\ufffdä\ufffd"_qs},
        {std::string("a\0b", 3), QString("a") + QChar(0) + "b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextOfBytes(c.bytes), c.text) << c.bytes;
}

namespace {

/// The report of a run with these files and problems, parsed; its text in `json`.
QJsonObject Report(const std::vector<FileResult>& files, const std::vector<Problem>& problems,
                   QByteArray* json = nullptr) {
    // Source and destination are plain ASCII, so any _bytes key in the result comes from the files
    // and problems passed in.
    RunRequest request;
    request.source = "/Fotos/";
    request.destination = "/Fotos_MAXSIZE20/";
    RunReport report;
    report.files = files;
    report.problems = problems;
    // Version, default options, start time and elapsed seconds, all fixed so that the report
    // doesn't depend on the clock.
    ReportRun run{"1.0", {}, QDateTime::fromSecsSinceEpoch(0, Qt::UTC), 1};
    const QByteArray text = ReportJson(report, request, run);
    // Handed over before parsing, so the caller has the text even if it turns out not to be valid
    // JSON.
    if (json)
        *json = text;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    // An ASSERT can't be used in a function that returns a value. After a failure here the caller
    // gets an empty object.
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    return doc.object();
}

// Sets only the names and the outcome; sizes, trials and times keep their defaults.
FileResult Written(const std::string& source, const std::string& destination) {
    FileResult f;
    f.source = source;
    f.destination = destination;
    f.outcome = FileOutcome::Written;
    return f;
}

} // namespace

// A name that is no UTF-8 comes back byte for byte from its _bytes key; a
// valid name has none, also one that reads like the other.
TEST(ReportJson, NamesOutsideUtf8KeepTheirBytesInBase64) {
    // FF and FE occur nowhere in valid UTF-8. The lookalike below has the characters U+00FF and
    // U+00FE, which is how these two bytes would read as Latin-1, so a wrong conversion would make
    // the two names equal.
    const std::string bad = "/Fotos/bad\xff\xfe.jpg";
    const std::string lookalike = "/Fotos/bad\xc3\xbf\xc3\xbe.jpg"; // "badÿþ.jpg" in UTF-8
    // Mixes both kinds in one entry: the source is valid, while the destination and the file it
    // clashes with are not. The _bytes keys must therefore be decided for each path and not for
    // each file.
    FileResult clash = Written("/Fotos/x.png", "/Fotos_MAXSIZE20/bad\xff\xfe.jpg");
    clash.outcome = FileOutcome::Clash;
    clash.clashesWith = bad;
    const QJsonObject root =
        Report({Written(bad, "/Fotos_MAXSIZE20/bad\xff\xfe.jpg"),
                Written(lookalike, "/Fotos_MAXSIZE20/bad\xc3\xbf\xc3\xbe.jpg"), clash},
               {{ProblemKind::NotReadable, bad, "Not a JPEG file"}});
    EXPECT_EQ(root["schema"].toInt(), 3);
    // Strict decoding gives an empty result for malformed Base64, and a missing key gives one too,
    // so both fail the comparisons with a real name.
    const auto bytesOf = [](const QJsonValue& value) {
        const QByteArray bytes = QByteArray::fromBase64(value.toString().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
        return bytes.toStdString();
    };
    const QJsonArray files = root["files"].toArray();
    ASSERT_EQ(files.size(), 3);
    // One mark for each of the two bad bytes. Other bad bytes would look the same here, which is
    // why the exact name needs its own key.
    EXPECT_EQ(files[0]["source"].toString(), u"/Fotos/bad\ufffd\ufffd.jpg"_qs);
    EXPECT_EQ(bytesOf(files[0]["source_bytes"]), bad);
    EXPECT_EQ(bytesOf(files[0]["destination_bytes"]), "/Fotos_MAXSIZE20/bad\xff\xfe.jpg");
    EXPECT_EQ(files[1]["source"].toString(), u"/Fotos/badÿþ.jpg"_qs);
    EXPECT_FALSE(files[1].toObject().contains("source_bytes"));
    EXPECT_FALSE(files[1].toObject().contains("destination_bytes"));
    EXPECT_EQ(bytesOf(files[2]["clashes_with_bytes"]), bad);
    EXPECT_FALSE(files[2].toObject().contains("source_bytes"));
    const QJsonObject problem = root["problems"].toArray()[0].toObject();
    EXPECT_EQ(bytesOf(problem["path_bytes"]), bad);
    EXPECT_FALSE(root.contains("source_bytes"));
}

// DEL, the C1 controls and the bidirectional formatting characters are
// never written as they are; the parsed report still has them.
TEST(ReportJson, HiddenControlsInNamesAreEscaped) {
    // Each name is a three-letter tag followed by one control character in UTF-8, paired with the
    // escape expected in the JSON text.
    const std::vector<std::pair<std::string, std::string>> names = {
        {"del\x7f", "\\u007f"},         {"nel\xc2\x85", "\\u0085"},
        {"csi\xc2\x9b", "\\u009b"},     {"rlo\xe2\x80\xae", "\\u202e"},
        {"lri\xe2\x81\xa6", "\\u2066"}, {"pdi\xe2\x81\xa9", "\\u2069"},
        {"rlm\xe2\x80\x8f", "\\u200f"}, {"esc\x1b", "\\u001b"},
    };
    std::vector<FileResult> files;
    for (const auto& [name, escape] : names)
        files.push_back(Written("/Fotos/" + name + ".png", "/Fotos_MAXSIZE20/" + name + ".jpg"));
    QByteArray json;
    // The problem repeats the path of the fourth file, the one with U+202E, so the search of the
    // text covers the problems as well as the files.
    const QJsonArray parsed =
        Report(files, {{ProblemKind::Empty, files[3].source, {}}}, &json)["files"].toArray();
    const std::string text = json.toStdString();
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto& [name, escape] = names[i];
        // Dropping the three-letter tag leaves the bytes of the control character alone: from
        // "nel\xc2\x85" remain C2 85. They must be nowhere in the whole report.
        const std::string raw = name.substr(3);
        EXPECT_EQ(text.find(raw), std::string::npos) << name;
        EXPECT_NE(text.find(escape), std::string::npos) << name;
        EXPECT_EQ(parsed[static_cast<qsizetype>(i)]["source"].toString().toStdString(),
                  "/Fotos/" + name + ".png");
    }
}

TEST(ReportJson, CountsAndProblemsWithPlainReasons) {
    RunRequest request;
    request.mode = RunMode::TargetKB;
    request.source = "/Fotos/";
    request.destination = "/Fotos_SIZE50 kB/";
    RunReport report;
    // These counters disagree with the file list below on purpose: the totals expected are 1
    // written and 1 skipped, as counted from the files.
    report.written = 3;
    report.skipped = 2;
    report.problems = {
        {ProblemKind::NotReadable, "/Fotos/x\xe9.jpg", "Not a JPEG file"},
        {ProblemKind::FolderNotCreated, "/Fotos_SIZE50 kB/sub", "/Fotos_SIZE50 kB/sub/"}};
    // The same file's same problem is listed once.
    report.problems.push_back(report.problems.front());
    // Expected to be absent from the list of problems. With the repeated entry dropped as well,
    // two of the four remain.
    report.problems.push_back({ProblemKind::NothingDone, "/Fotos/", {}});
    const auto file = [](const char* source, const char* destination, FileOutcome outcome) {
        FileResult f;
        f.source = source;
        f.destination = destination;
        f.outcome = outcome;
        return f;
    };
    FileResult written = file("/Fotos/a.png", "/Fotos_SIZE50 kB/a.jpg", FileOutcome::Written);
    // Only this file gets sizes, so the totals of bytes must equal its own 90000 and 51000.
    written.widthIn = 800;
    written.heightIn = 600;
    written.widthOut = 400;
    written.heightOut = 300;
    written.bytesIn = 90000;
    written.bytesOut = 51000;
    written.trials = 4;
    written.milliseconds = 12.4;
    FileResult clash = file("/Fotos/c.jpg", "/Fotos_SIZE50 kB/b.jpg", FileOutcome::Clash);
    clash.clashesWith = "/Fotos/b.jpg";
    report.files = {
        written, file("/Fotos/b.jpg", "/Fotos_SIZE50 kB/b.jpg", FileOutcome::SkippedExists), clash};
    ReportRun run{"9.8.7", {}, QDateTime::fromSecsSinceEpoch(0, Qt::UTC), 2.5};
    run.options.mode = SizeMode::TargetKB;
    run.options.size = 50;
    run.options.quality = 90;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(ReportJson(report, request, run), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    const QJsonObject root = doc.object();
    EXPECT_EQ(root["schema"].toInt(), 3);
    EXPECT_EQ(root["program"].toObject()["version"].toString(), "9.8.7");
    EXPECT_EQ(root["options"].toObject()["mode"].toString(), "target-kb");
    EXPECT_EQ(root["options"].toObject()["quality"].toInt(), 90);
    EXPECT_EQ(root["start"].toString(), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(root["elapsed_seconds"].toDouble(), 2.5);
    EXPECT_EQ(root["source"].toString(), "/Fotos/");
    EXPECT_EQ(root["destination"].toString(), "/Fotos_SIZE50 kB/");
    EXPECT_EQ(root["outcome"].toString(), "done");
    const QJsonObject totals = root["totals"].toObject();
    // One written, one skipped and one clash: all three outcomes count as found.
    EXPECT_EQ(totals["found"].toInt(), 3);
    EXPECT_EQ(totals["written"].toInt(), 1);
    EXPECT_EQ(totals["skipped"].toInt(), 1);
    EXPECT_EQ(totals["clashes"].toInt(), 1);
    EXPECT_EQ(totals["bytes_in"].toInt(), 90000);
    EXPECT_EQ(totals["bytes_out"].toInt(), 51000);
    const QJsonArray files = root["files"].toArray();
    ASSERT_EQ(files.size(), 3);
    EXPECT_EQ(files[0]["width_in"].toInt(), 800);
    EXPECT_EQ(files[0]["height_out"].toInt(), 300);
    EXPECT_EQ(files[0]["trials"].toInt(), 4);
    // Whole milliseconds: 12.4 is reported as 12.
    EXPECT_EQ(files[0]["milliseconds"].toInt(), 12);
    EXPECT_EQ(files[1]["outcome"].toString(), "skipped-exists");
    EXPECT_EQ(files[2]["outcome"].toString(), "clash");
    EXPECT_EQ(files[2]["clashes_with"].toString(), "/Fotos/b.jpg");
    // The default of true makes a missing key fail; with false it would pass unnoticed.
    EXPECT_EQ(root["cancelled"].toBool(true), false);
    const QJsonArray problems = root["problems"].toArray();
    ASSERT_EQ(problems.size(), 2);
    EXPECT_EQ(problems[0]["kind"].toString(), "not-readable");
    EXPECT_EQ(problems[0]["path"].toString(), u"/Fotos/x\ufffd.jpg"_qs);
    // A plain reason; the run log keeps the program's own lines.
    EXPECT_EQ(problems[0]["text"].toString(), "could not be read (Not a JPEG file)");
    EXPECT_EQ(problems[1]["kind"].toString(), "folder-not-created");
    // The path given as this problem's detail doesn't appear in its reason.
    EXPECT_EQ(problems[1]["text"].toString(), "the destination folder could not be made");
}

} // namespace pixtrimmo
