#pragma once

#include <string>

#include <QByteArray>
#include <QString>

#include <QDateTime>

#include "cli/BatchOptions.h"
#include "engine/run/RunTypes.h"

namespace pixtrimmo {

/// The run around a report: the program's options, when it began and how
/// long it took.
struct ReportRun {
    std::string version;
    BatchOptions options;
    QDateTime start;
    double elapsedSeconds = 0;
};

/// The version of the report's layout (docs/report.schema.json).
constexpr int kReportSchema = 3;

/// A run's report as one JSON object for scripts: the program and its
/// options, the folders, the run's outcome, the totals, every picture with
/// its outcome, sizes and time, and every problem once per file and kind
/// with its run-log text.
QByteArray ReportJson(const RunReport& report, const RunRequest& request, const ReportRun& run);

/// True when any file or folder of the run had a problem (finding that
/// nothing was to be done is none).
bool HadProblems(const RunReport& report);

/// How the run ended as a word: "done", "nothing-to-do", "dry-run",
/// "cancelled", "disk-full" or "refused".
std::string RunOutcomeName(const RunReport& report, const RunRequest& request);

/// The word of a file's outcome ("written", "skipped-exists", ...).
std::string FileOutcomeName(FileOutcome outcome);

/// File names are bytes, JSON is text: valid UTF-8 is kept, and every byte
/// that is not part of a valid UTF-8 sequence becomes U+FFFD. The report
/// keeps such a name's bytes beside it, in base64.
QString TextOfBytes(const std::string& bytes);

} // namespace pixtrimmo
