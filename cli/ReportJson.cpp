/*
 * Turns a finished run into a JSON report and names its outcomes in fixed words. ReportJson
 * gathers the objects built for options, files and totals, serialises the tree, and escapes hidden
 * controls in the resulting bytes. File names go through PutName, which adds a base64 twin when
 * the text form would lose bytes. HadProblems and RunOutcomeName need no JSON, so the exit status
 * and the closing message of a run can use them as well.
 */
#include "cli/ReportJson.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "engine/run/ProblemTexts.h"
#include "platform/PrintableText.h"

namespace pixtrimmo {

namespace {

// Steps from character to character; a length of 0 marks a byte that starts no valid sequence. An
// empty name counts as valid.
bool IsValidUtf8(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = Utf8CharAt(bytes, i).length;
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

/// The name under `key`, and its bytes in base64 under `key`_bytes when the
/// text cannot hold them (it is not valid UTF-8).
void PutName(QJsonObject& object, const QString& key, const std::string& name) {
    object[key] = TextOfBytes(name);
    // Replacement characters can make different names read alike, so the exact bytes go beside
    // them: the bytes 61 FF 62 read as a, U+FFFD, b and are kept as "Yf9i".
    if (!IsValidUtf8(name))
        object[key + "_bytes"] = QString::fromLatin1(
            QByteArray(name.data(), static_cast<qsizetype>(name.size())).toBase64());
}

/// The JSON text with DEL, the C1 controls and the bidirectional formatting
/// characters as \u escapes (Qt escapes the C0 controls), so that no name
/// can hide or reorder what a terminal shows of the report.
QByteArray WithHiddenControlsEscaped(const QByteArray& json) {
    const std::string_view text(json.constData(), static_cast<std::size_t>(json.size()));
    QByteArray out;
    out.reserve(json.size());
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Char c = Utf8CharAt(text, i);
        // An invalid byte counts as one byte long; with its length of 0 the loop would never move
        // on.
        const std::size_t length = c.length == 0 ? 1 : c.length;
        // Characters from 0x7F up occur only inside the strings of the finished JSON, so an escape
        // is valid wherever one is found. Lower codes pass untouched because the line feeds of the
        // indented layout are among them.
        if (c.code >= 0x7F && IsHiddenControl(c.code)) {
            char escape[16];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c.code));
            out += escape;
        } else {
            out.append(text.data() + i, static_cast<qsizetype>(length));
        }
        i += length;
    }
    return out;
}

} // namespace

// Collects valid stretches and converts each in one go. For the bytes 61 62 FF 63 it adds "ab" on
// reaching FF, then U+FFFD, restarts at index 3 and adds "c" after the loop.
QString TextOfBytes(const std::string& bytes) {
    QString text;
    std::size_t start = 0; // of the valid UTF-8 not yet added
    std::size_t i = 0;
    const auto addValid = [&] {
        text += QString::fromUtf8(bytes.data() + start, static_cast<qsizetype>(i - start));
    };
    while (i < bytes.size()) {
        if (const std::size_t n = Utf8CharAt(bytes, i).length) {
            i += n;
            continue;
        }
        addValid();
        text += QChar::ReplacementCharacter;
        start = ++i;
    }
    addValid();
    return text;
}

std::string FileOutcomeName(FileOutcome outcome) {
    // There is no default case, so a compiler can warn when a new outcome is added without a word.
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

bool HadProblems(const RunReport& report) {
    // NothingDone entries sit in the same list but are no fault: three problems with one of them
    // give 3 > 1, a single NothingDone gives 1 > 1, which is false.
    return static_cast<int>(report.problems.size()) > report.count(ProblemKind::NothingDone);
}

// The order of the tests is the precedence when several conditions hold: a refusal hides the rest,
// and a full disk is told before a cancellation. The dry run returns ahead of the last test, so it
// never reads "nothing-to-do".
std::string RunOutcomeName(const RunReport& report, const RunRequest& request) {
    if (report.result != 0)
        return "refused";
    if (report.diskFull)
        return "disk-full";
    if (report.cancelled)
        return "cancelled";
    if (request.dryRun)
        return "dry-run";
    // This is true for an empty list too, so a run that found no files and had no problem ends as
    // "nothing-to-do".
    const bool allKept = std::all_of(report.files.begin(), report.files.end(), [](const auto& f) {
        return f.outcome == FileOutcome::SkippedExists;
    });
    // A run with a problem had something to do, even when it wrote nothing.
    return report.written == 0 && allKept && !HadProblems(report) ? "nothing-to-do" : "done";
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
    // The casts settle on one integer type that QJsonValue accepts, whatever the width of the
    // field. For the metadata word, strip wins when stripGps is set too.
    QJsonObject options{
        {"mode", SizeModeName(o.mode)},
        {"size", static_cast<qint64>(o.size)},
        {"quality", o.quality},
        {"no_enlarge", o.noEnlarge},
        {"progressive", o.progressive},
        {"metadata", o.strip      ? "profile-only"
                     : o.stripGps ? "without-gps"
                                  : "all"},
        {"to_srgb", o.toSrgb},
        {"overwrite", o.overwrite},
        {"update", o.update},
        {"dry_run", o.dryRun},
        {"null", o.nullSeparated},
        {"full_decode", o.fullDecode},
        {"jobs", o.jobs},
        {"memory_limit_mib", static_cast<qint64>(o.memoryLimitMiB)},
        {"time_limit_seconds", static_cast<qint64>(o.timeLimitSeconds)},
    };
    PutName(options, "stamp", o.stampText);
    PutName(options, "files_from", o.filesFrom);
    return options;
}

QJsonObject FileJson(const FileResult& f) {
    // Adding 0.5 before the cast, which cuts off the fraction, rounds the time to the nearest
    // millisecond: 12.6 becomes 13.1 and then 13.
    QJsonObject file{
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
    PutName(file, "source", f.source);
    PutName(file, "destination", f.destination);
    // The key is present for clashes alone, so a reader of the report has to test for it.
    if (f.outcome == FileOutcome::Clash)
        PutName(file, "clashes_with", f.clashesWith);
    return file;
}

QJsonObject TotalsJson(const RunReport& report) {
    // One counter per outcome, indexed by the enum's value. Planned has to stay the highest
    // enumerator, or a later one would index past the end.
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
        {"not_reached", report.notReached},
    };
}

} // namespace

QByteArray ReportJson(const RunReport& report, const RunRequest& request, const ReportRun& run) {
    // One entry per file and cause, with a plain reason (the run log keeps
    // the program's own lines); a rerun with nothing to do is the run's
    // outcome, not a problem.
    QJsonArray problems;
    for (const PlainProblem& p : PlainProblems(report)) {
        QJsonObject problem{
            {"kind", QString::fromStdString(p.kind)},
            {"text", TextOfBytes(p.reason)},
        };
        PutName(problem, "path", p.path);
        problems.append(problem);
    }
    QJsonArray files;
    for (const FileResult& f : report.files)
        files.append(FileJson(f));
    // QJsonObject keeps its keys sorted, so the order written here is not the order in the report.
    QJsonObject root{
        {"schema", kReportSchema},
        {"program", QJsonObject{{"name", "pixtrimmo-batch"},
                                {"version", QString::fromStdString(run.version)}}},
        {"options", OptionsJson(run.options)},
        {"start", run.start.toString(Qt::ISODateWithMs)},
        {"elapsed_seconds", run.elapsedSeconds},
        {"outcome", QString::fromStdString(RunOutcomeName(report, request))},
        {"cancelled", report.cancelled},
        {"totals", TotalsJson(report)},
        {"files", files},
        {"problems", problems},
    };
    PutName(root, "source", request.source);
    PutName(root, "destination", request.destination);
    // Escaping comes after serialising, since QJsonDocument would double the backslash of an
    // escape already placed in a string.
    return WithHiddenControlsEscaped(QJsonDocument(root).toJson(QJsonDocument::Indented));
}

} // namespace pixtrimmo
