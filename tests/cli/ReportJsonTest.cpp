#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QTimeZone>
#include <QJsonDocument>
#include <QJsonObject>

#include "cli/ReportJson.h"

namespace pixtrimmo {

TEST(TextOfBytes, Utf8KeptOtherBytesReadAsLatin1) {
    const struct {
        std::string bytes;
        QString text;
    } cases[] = {
        {"/Fotos/a.jpg", "/Fotos/a.jpg"},
        {"/Fotos/M\xc3\xbcnchen/\xe2\x82\xac \xf0\x9f\x93\xb7.jpg", u"/Fotos/München/€ 📷.jpg"_qs},
        {"/Fotos/M\xfcnchen.jpg", u"/Fotos/München.jpg"_qs}, // Latin-1
        {"\xc3", u"Ã"_qs},                                   // cut short
        {"\xc0\xaf", u"À¯"_qs},                              // overlong '/'
        {"\xed\xa0\x80", u"í\u00a0\u0080"_qs},               // a surrogate
        {"\xf4\x90\x80\x80", u"ô\u0090\u0080\u0080"_qs},     // above U+10FFFF
        {"\xff\xc3\xa4\xfe", u"ÿäþ"_qs},
        {std::string("a\0b", 3), QString("a") + QChar(0) + "b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextOfBytes(c.bytes), c.text) << c.bytes;
}

TEST(ReportJson, CountsAndProblemsWithPlainReasons) {
    RunRequest request;
    request.mode = RunMode::TargetKB;
    request.source = "/Fotos/";
    request.destination = "/Fotos_SIZE50 kB/";
    RunReport report;
    report.written = 3;
    report.skipped = 2;
    report.problems = {
        {ProblemKind::NotReadable, "/Fotos/x\xe9.jpg", "Not a JPEG file"},
        {ProblemKind::FolderNotCreated, "/Fotos_SIZE50 kB/sub", "/Fotos_SIZE50 kB/sub/"}};
    // The same file's same problem is listed once.
    report.problems.push_back(report.problems.front());
    report.problems.push_back({ProblemKind::NothingDone, "/Fotos/", {}});
    const auto file = [](const char* source, const char* destination, FileOutcome outcome) {
        FileResult f;
        f.source = source;
        f.destination = destination;
        f.outcome = outcome;
        return f;
    };
    FileResult written = file("/Fotos/a.png", "/Fotos_SIZE50 kB/a.jpg", FileOutcome::Written);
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
    EXPECT_EQ(root["schema"].toInt(), 2);
    EXPECT_EQ(root["program"].toObject()["version"].toString(), "9.8.7");
    EXPECT_EQ(root["options"].toObject()["mode"].toString(), "target-kb");
    EXPECT_EQ(root["options"].toObject()["quality"].toInt(), 90);
    EXPECT_EQ(root["start"].toString(), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(root["elapsed_seconds"].toDouble(), 2.5);
    EXPECT_EQ(root["source"].toString(), "/Fotos/");
    EXPECT_EQ(root["destination"].toString(), "/Fotos_SIZE50 kB/");
    EXPECT_EQ(root["outcome"].toString(), "done");
    const QJsonObject totals = root["totals"].toObject();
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
    EXPECT_EQ(files[0]["milliseconds"].toInt(), 12);
    EXPECT_EQ(files[1]["outcome"].toString(), "skipped-exists");
    EXPECT_EQ(files[2]["outcome"].toString(), "clash");
    EXPECT_EQ(files[2]["clashes_with"].toString(), "/Fotos/b.jpg");
    EXPECT_EQ(root["cancelled"].toBool(true), false);
    const QJsonArray problems = root["problems"].toArray();
    ASSERT_EQ(problems.size(), 2);
    EXPECT_EQ(problems[0]["kind"].toString(), "not-readable");
    EXPECT_EQ(problems[0]["path"].toString(), u"/Fotos/xé.jpg"_qs);
    // A plain reason; the run log keeps the program's own lines.
    EXPECT_EQ(problems[0]["text"].toString(), "could not be read (Not a JPEG file)");
    EXPECT_EQ(problems[1]["kind"].toString(), "folder-not-created");
    EXPECT_EQ(problems[1]["text"].toString(), "the destination folder could not be made");
}

} // namespace pixtrimmo
