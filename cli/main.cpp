// pixtrimmo-batch: the engine's edge-length and file-size runs from a terminal.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QDateTime>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QtGlobal>

#include "engine/ConversionRun.h"
#include "cli/BatchOptions.h"
#include "cli/BatchProblems.h"
#include "platform/Dialogs.h"
#include "engine/codecs/LibraryMessages.h"
#include "platform/PrintableText.h"
#include "platform/StopSignals.h"
#include "engine/run/RunModes.h"
#include "cli/ReportJson.h"
#include "diagnostics/RunLog.h"
#include "cli/TerminalProgress.h"
#include "cli/StatusTexts.h"
#include "engine/run/ProblemTexts.h"
#include "engine/workers/WorkerMain.h"

namespace pixtrimmo {

namespace {

/// The run seen from a terminal: the progress line (and with --verbose every
/// status text on a line of its own), boxes on standard error at once, log
/// lines kept for the end. Quiet, only the problems are told.
class BatchObserver : public RunObserver {
public:
    /// `verbose`: every line as it happens (never when quiet).
    BatchObserver(TerminalProgress& progress, const RunRequest& request, bool verbose, bool quiet)
        : progress_(progress), request_(request), verbose_(verbose), quiet_(quiet) {}

    void status(const RunStatus& status) override {
        if (status.kind == StatusKind::OtherFile)
            return; // only pictures are listed
        const std::string text = BatchStatusText(status);
        if (verbose_) {
            progress_.clearLine();
            std::fprintf(stderr, "%s\n", PrintableName(text).c_str());
        }
        if (!quiet_)
            progress_.current(text);
    }
    void currentFile(const std::string& path) override {
        if (!quiet_)
            progress_.current(path);
    }
    void progress(int number, int total) override {
        if (!quiet_)
            progress_.progress(number, total);
    }
    void problem(const Problem& problem) override {
        // Nothing to do is the run's outcome, told at its end.
        if (problem.kind == ProblemKind::NothingDone)
            return;
        ShowProblemTexts(BatchProblemTexts(problem, request_), log, ShowMessage);
    }
    /// Ctrl-C, SIGTERM or SIGHUP.
    bool stopRequested() override { return CaughtStopSignal() != 0; }

    ErrorLogLines log;

private:
    TerminalProgress& progress_;
    const RunRequest& request_;
    bool verbose_;
    bool quiet_;
};

RunRequest RequestFrom(const BatchOptions& o) {
    RunRequest request;
    request.source = o.source;
    request.destination = o.destination;
    request.stampText = o.stampText;
    request.stampPosition = 3;
    request.overwrite = o.overwrite;
    request.dctScaling = !o.fullDecode;
    // The full decoding keeps the box filter's exact pixels as well.
    request.scaleFilter = o.fullDecode ? ScaleFilter::Box : ScaleFilter::Lanczos3;
    request.workers = WorkersForJobs(o.jobs);
    request.memoryLimitMiB = o.memoryLimitMiB;
    request.timeLimitSeconds = static_cast<int>(o.timeLimitSeconds);
    request.quality = o.quality;
    request.noEnlarge = o.noEnlarge;
    request.progressive = o.progressive;
    request.metadata = MetadataKeptFor(o.strip, o.stripGps);
    request.toSrgb = o.toSrgb;
    request.update = o.update;
    request.dryRun = o.dryRun;
    switch (o.mode) {
    case SizeMode::Width:
        request.maxWidth = o.size;
        break;
    case SizeMode::Height:
        request.maxHeight = o.size;
        break;
    case SizeMode::Edge:
        request.maxWidth = request.maxHeight = o.size;
        break;
    case SizeMode::TargetKB:
        request.mode = RunMode::TargetKB;
        request.targetKB = o.size;
        break;
    case SizeMode::None:
        break;
    }
    return WithDestination(request);
}

/// 0 for a clean run; 1 when any file had a problem (a run that wrote
/// nothing because everything was there already is clean); 128 + the
/// signal's number when a signal stopped it (130 for Ctrl-C); 2 when the
/// run was refused.
int ExitStatus(const RunReport& report) {
    if (report.result != 0)
        return 2;
    if (report.cancelled)
        return ExitStatusAfterStop(128 + SIGINT);
    return HadProblems(report) ? 1 : 0;
}

/// Qt's own notes (such as a missing runtime folder) are no business of a
/// batch run; only its critical messages are shown.
void QtMessages(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", PrintableText(text.toStdString()).c_str());
}

/// The dry run's list: each picture with its destination and what would
/// become of it.
void PrintDryRun(const RunReport& report, std::FILE* out) {
    for (const FileResult& f : report.files) {
        std::string line = PrintableText(f.source) + " -> " + PrintableText(f.destination);
        switch (f.outcome) {
        case FileOutcome::SkippedExists:
            line += " (exists, kept)";
            break;
        case FileOutcome::Clash:
            line += " (clash: " + PrintableText(f.clashesWith) + " of this run already goes there)";
            break;
        case FileOutcome::Failed:
            line += " (refused)";
            break;
        default:
            break;
        }
        std::fprintf(out, "%s\n", line.c_str());
    }
    std::fflush(out);
}

void PrintLog(const ErrorLogLines& log, std::FILE* out) {
    for (std::string line : log) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        std::fprintf(out, "%s\n", PrintableText(line).c_str());
    }
    std::fflush(out);
}

} // namespace

} // namespace pixtrimmo

int main(int argc, char** argv) {
    using namespace pixtrimmo;
    if (IsWorkerCommandLine(argc, argv))
        return RunWorker(argc, argv);
    const std::vector<std::string> args(argv + 1, argv + argc);
    const ParseResult parsed = ParseBatchArguments(args);
    if (parsed.options.help) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    if (parsed.options.version) {
        std::puts("pixtrimmo-batch " PIXTRIMMO_VERSION);
        return 0;
    }
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "pixtrimmo-batch: %s\nTry 'pixtrimmo-batch --help'\n",
                     PrintableText(parsed.error).c_str());
        return 2;
    }

    const BatchOptions& options = parsed.options;
    RunRequest request = RequestFrom(options);
    if (!options.filesFrom.empty()) {
        std::string error;
        request.files = ReadListedFiles(options.filesFrom, error, options.nullSeparated);
        if (!error.empty()) {
            std::fprintf(stderr, "pixtrimmo-batch: %s\n", error.c_str());
            return 2;
        }
    }

    // The stamp draws with Qt's fonts; no window is ever shown.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    qInstallMessageHandler(QtMessages);
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);

    TerminalProgress progress(stderr);
    TerminalDialogs dialogs(progress);
    ScopedDialogs scope(&dialogs);
    CatchStopSignals();

    const bool verbose = options.verbose && !options.quiet;
    SetLibraryMessagesVerbose(verbose);
    BatchObserver observer(progress, request, verbose, options.quiet);
    const QDateTime start = QDateTime::currentDateTime();
    QElapsedTimer timer;
    timer.start();
    const RunReport report = RunConversion(request, observer);
    const double elapsed = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    progress.clearLine();

    // With a JSON report, standard output holds nothing else.
    std::FILE* text = options.jsonReport ? stderr : stdout;
    if (options.dryRun)
        PrintDryRun(report, text);
    PrintLog(observer.log, text);
    if (!options.quiet && RunOutcomeName(report, request) == "nothing-to-do")
        std::fprintf(text, "Nothing to do: every picture has its destination already.\n");
    if (options.jsonReport) {
        const QByteArray json =
            ReportJson(report, request, {PIXTRIMMO_VERSION, options, start, elapsed});
        std::fwrite(json.constData(), 1, static_cast<std::size_t>(json.size()), stdout);
        std::fflush(stdout);
    }
    if (report.result != 0)
        std::fprintf(stderr, "pixtrimmo-batch: the run was refused (%d)\n", report.result);
    return ExitStatus(report);
}
