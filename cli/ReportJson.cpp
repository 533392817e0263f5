#include "cli/ReportJson.h"

#include <algorithm>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "engine/run/ProblemTexts.h"

namespace pixtrimmo {

namespace {

bool Continuation(unsigned char c, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return c >= low && c <= high;
}

/// The length of the valid UTF-8 sequence at `p` (`left` bytes remain), or 0.
/// Overlong forms, surrogates and values above U+10FFFF are refused.
std::size_t Utf8Length(const unsigned char* p, std::size_t left) {
    const unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF)
        length = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        low = c == 0xE0 ? 0xA0 : 0x80;
        high = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        low = c == 0xF0 ? 0x90 : 0x80;
        high = c == 0xF4 ? 0x8F : 0xBF;
    }
    if (length == 0 || left < length || !Continuation(p[1], low, high))
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (!Continuation(p[i]))
            return 0;
    return length;
}

} // namespace

QString TextOfBytes(const std::string& bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    QString text;
    std::size_t start = 0; // of the valid UTF-8 not yet added
    std::size_t i = 0;
    const auto addValid = [&] {
        text += QString::fromUtf8(bytes.data() + start, static_cast<qsizetype>(i - start));
    };
    while (i < bytes.size()) {
        if (const std::size_t n = Utf8Length(p + i, bytes.size() - i)) {
            i += n;
            continue;
        }
        addValid();
        text += QChar(p[i]);
        start = ++i;
    }
    addValid();
    return text;
}

std::string FileOutcomeName(FileOutcome outcome) {
    switch (outcome) {
    case FileOutcome::Written:
        return "written";
    case FileOutcome::SkippedExists:
        return "skipped-exists";
    case FileOutcome::Failed:
        return "failed";
    case FileOutcome::Clash:
        return "clash";
    case FileOutcome::Planned:
        break;
    }
    return "planned";
}

std::string RunOutcomeName(const RunReport& report, const RunRequest& request) {
    if (report.result != 0)
        return "refused";
    if (report.diskFull)
        return "disk-full";
    if (report.cancelled)
        return "cancelled";
    if (request.dryRun)
        return "dry-run";
    const bool allKept = std::all_of(report.files.begin(), report.files.end(), [](const auto& f) {
        return f.outcome == FileOutcome::SkippedExists;
    });
    return report.written == 0 && allKept ? "nothing-to-do" : "done";
}

namespace {

const char* SizeModeName(SizeMode mode) {
    switch (mode) {
    case SizeMode::Width:
        return "width";
    case SizeMode::Height:
        return "height";
    case SizeMode::Edge:
        return "edge";
    case SizeMode::TargetKB:
        return "target-kb";
    case SizeMode::None:
        break;
    }
    return "none";
}

QJsonObject OptionsJson(const BatchOptions& o) {
    return QJsonObject{
        {"mode", SizeModeName(o.mode)},
        {"size", static_cast<qint64>(o.size)},
        {"quality", o.quality},
        {"no_enlarge", o.noEnlarge},
        {"metadata", o.strip      ? "profile-only"
                     : o.stripGps ? "without-gps"
                                  : "all"},
        {"stamp", TextOfBytes(o.stampText)},
        {"overwrite", o.overwrite},
        {"update", o.update},
        {"dry_run", o.dryRun},
        {"files_from", TextOfBytes(o.filesFrom)},
        {"null", o.nullSeparated},
        {"full_decode", o.fullDecode},
        {"jobs", o.jobs},
        {"memory_limit_mib", static_cast<qint64>(o.memoryLimitMiB)},
        {"time_limit_seconds", static_cast<qint64>(o.timeLimitSeconds)},
    };
}

QJsonObject FileJson(const FileResult& f) {
    QJsonObject file{
        {"source", TextOfBytes(f.source)},
        {"destination", TextOfBytes(f.destination)},
        {"outcome", QString::fromStdString(FileOutcomeName(f.outcome))},
        {"width_in", f.widthIn},
        {"height_in", f.heightIn},
        {"width_out", f.widthOut},
        {"height_out", f.heightOut},
        {"bytes_in", static_cast<qint64>(f.bytesIn)},
        {"bytes_out", static_cast<qint64>(f.bytesOut)},
        {"trials", f.trials},
        {"milliseconds", static_cast<qint64>(f.milliseconds + 0.5)},
    };
    if (f.outcome == FileOutcome::Clash)
        file["clashes_with"] = TextOfBytes(f.clashesWith);
    return file;
}

QJsonObject TotalsJson(const RunReport& report) {
    int counts[static_cast<int>(FileOutcome::Planned) + 1] = {};
    qint64 bytesIn = 0;
    qint64 bytesOut = 0;
    for (const FileResult& f : report.files) {
        ++counts[static_cast<int>(f.outcome)];
        bytesIn += f.bytesIn;
        bytesOut += f.bytesOut;
    }
    return QJsonObject{
        {"found", static_cast<qint64>(report.files.size())},
        {"written", counts[static_cast<int>(FileOutcome::Written)]},
        {"skipped", counts[static_cast<int>(FileOutcome::SkippedExists)]},
        {"failed", counts[static_cast<int>(FileOutcome::Failed)]},
        {"clashes", counts[static_cast<int>(FileOutcome::Clash)]},
        {"planned", counts[static_cast<int>(FileOutcome::Planned)]},
        {"bytes_in", bytesIn},
        {"bytes_out", bytesOut},
    };
}

} // namespace

QByteArray ReportJson(const RunReport& report, const RunRequest& request, const ReportRun& run) {
    // One entry per file and cause, with a plain reason (the run log keeps
    // the program's own lines); a rerun with nothing to do is the run's
    // outcome, not a problem.
    QJsonArray problems;
    for (const PlainProblem& p : PlainProblems(report))
        problems.append(QJsonObject{
            {"kind", QString::fromStdString(p.kind)},
            {"path", TextOfBytes(p.path)},
            {"text", TextOfBytes(p.reason)},
        });
    QJsonArray files;
    for (const FileResult& f : report.files)
        files.append(FileJson(f));
    const QJsonObject root{
        {"schema", kReportSchema},
        {"program", QJsonObject{{"name", "pixtrimmo-batch"},
                                {"version", QString::fromStdString(run.version)}}},
        {"options", OptionsJson(run.options)},
        {"start", run.start.toString(Qt::ISODateWithMs)},
        {"elapsed_seconds", run.elapsedSeconds},
        {"source", TextOfBytes(request.source)},
        {"destination", TextOfBytes(request.destination)},
        {"outcome", QString::fromStdString(RunOutcomeName(report, request))},
        {"cancelled", report.cancelled},
        {"totals", TotalsJson(report)},
        {"files", files},
        {"problems", problems},
    };
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

} // namespace pixtrimmo
