/*
 * Runs a conversion from the command line without anyone at the screen. RunUnattended() makes a
 * request for the BMP pictures and, unless the first run rules it out, one for the JPEG pictures;
 * both report through UnattendedEvents to the log window, the run log and, if wanted, standard
 * error. Message boxes are turned into log entries meanwhile. The functions for a start without a
 * display are to be called earlier, SelectHeadlessPlatform() even before the application object
 * exists.
 */
#include "engine/ConversionRun.h"
#include "app/UnattendedRun.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include <QCoreApplication>
#include <QMetaObject>

#include "app/CommandLine.h"
#include "diagnostics/MessageWindow.h"
#include "engine/run/RunModes.h"
#include "platform/PrintableText.h"
#include "engine/run/ProblemTexts.h"
#include "engine/run/RunSafety.h"
#include "platform/StopSignals.h"

namespace pixtrimmo {

namespace {

void PrintLine(const std::string& text) {
    std::fprintf(stderr, "pixtrimmo: %s\n", PrintableText(text).c_str());
    std::fflush(stderr);
}

/// An unattended run as the log window shows it: its progress and file go
/// to the window; boxes and problems go into the run log; with `print`, each
/// converted file is printed as it is announced.
class UnattendedEvents : public RunObserver {
public:
    // Form, request and log are kept as references and must outlive this object.
    UnattendedEvents(TMessageForm& form, const RunRequest& request, ErrorLogLines& log, bool print)
        : form_(form), request_(request), log_(log), print_(print) {}
    void status(const RunStatus&) override {}
    void currentFile(const std::string& path) override {
        form_.WMcurrentFile(path);
        // Kept for progress(), which gets only numbers; the path must therefore be announced
        // before its progress.
        file_ = path;
    }
    void progress(int number, int total) override {
        // Prints, for example, "[3/10] " and the file's name. A total of 0 prints nothing but
        // still reaches the window.
        if (print_ && total != 0)
            PrintLine("[" + std::to_string(number) + "/" + std::to_string(total) + "] " +
                      PrintableName(file_));
        form_.WMprogress(number, total);
    }
    void problem(const Problem& problem) override {
        ShowProblem(problem, request_, log_, ShowMessage);
    }
    // RunConversion() is called directly and holds up the event loop, so waiting window events are
    // handled here.
    void idle() override { QCoreApplication::processEvents(); }
    bool stopRequested() override { return CaughtStopSignal() != 0; }

private:
    TMessageForm& form_;
    const RunRequest& request_;
    ErrorLogLines& log_;
    bool print_;
    std::string file_;
};

RunReport RunWithLogWindow(TMessageForm& form, const RunRequest& given, ErrorLogLines& log,
                           bool print) {
    // A local copy with the destination settled. The events refer to it, so it has to live until
    // the run returns.
    const RunRequest request = WithDestination(given);
    UnattendedEvents events(form, request, log, print);
    return RunConversion(request, events);
}

void PrintRunLog(const ErrorLogLines& errorLogLines) {
    PrintLine(std::to_string(errorLogLines.size()) + " problem(s) logged" +
              (errorLogLines.empty() ? "" : ":"));
    // Each entry is printed without its last two characters, and the format adds the line break.
    for (const std::string& entry : errorLogLines)
        std::fprintf(stderr, "%s\n",
                     PrintableText(DisplayText(entry.substr(0, entry.size() - 2))).c_str());
    std::fflush(stderr);
}

} // namespace

// A variable that is set but empty counts as no display.
bool NoDisplay() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (!x11 || !*x11) && (!wayland || !*wayland);
}

bool SelectHeadlessPlatform() {
    if (!NoDisplay())
        return false;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // True even when QT_QPA_PLATFORM was already set: setenv with 0 keeps that value, and the
    // start still counts as headless.
    return true;
}

// Doesn't check for a display itself, so it is meant for starts where there is none. The job read
// into `probe` is thrown away; only the verdict counts.
int RefuseHeadlessStart(const std::vector<std::string>& arguments) {
    CommandLineJob probe;
    const CommandLineOutcome outcome = ReadCommandLine(arguments, probe);
    switch (outcome.Verdict) {
    case CommandLineVerdict::Unattended:
        return 0;
    case CommandLineVerdict::Refused:
        PrintCommandLineFaults(outcome);
        return 2;
    case CommandLineVerdict::NoArguments:
    case CommandLineVerdict::OpenFolder:
        break;
    }
    PrintLine("no display: only an unattended run is possible, "
              "for example  pixtrimmo /s:SOURCE /d:DESTINATION /p:800");
    return 2;
}

void RunLogDialogs::messageBox(const std::string& text) {
    AppendLogLine(text, errorLogLines_);
}

namespace {
/// One of the two unattended runs over the command line's folders, silent,
/// without a stamp.
RunRequest UnattendedRequest(RunMode mode, const CommandLineJob& job, ScaleFilter filter,
                             int workers, bool toSrgb) {
    RunRequest request;
    request.mode = mode;
    request.source = job.SourcePath;
    request.destination = job.DestinationPath;
    request.stampPosition = 0;
    request.overwrite = job.Overwrite;
    request.silent = true;
    request.pixelSize = job.PixelSize;
    request.scaleFilter = filter;
    request.workers = workers;
    request.toSrgb = toSrgb;
    return request;
}
} // namespace

int RunUnattended(QWidget* owner, const CommandLineJob& job, ErrorLogLines& errorLogLines,
                  bool headless, ScaleFilter filter, int workers, bool toSrgb) {
    TMessageForm& form = TMessageForm::Instance(owner, errorLogLines);
    int bmpResult = 0;
    int jpegResult = 0;
    {
        // The order matters: `scope` holds a pointer to `dialogs` and, declared second, is
        // destroyed first. The block ends before the results are printed.
        RunLogDialogs dialogs(errorLogLines);
        ScopedDialogs scope(&dialogs);
        const RunReport bmpReport = RunWithLogWindow(
            form, UnattendedRequest(RunMode::UnattendedBmp, job, filter, workers, toSrgb),
            errorLogLines, headless);
        bmpResult = bmpReport.result;
        // A destination that is the source folder is refused (and logged)
        // once; a disk that is full stays full for the JPEG pictures; a
        // stopped program goes no further.
        if (bmpResult != SameFolderRefusal(RunMode::UnattendedBmp) && !bmpReport.diskFull &&
            !bmpReport.cancelled) {
            // When this run is skipped, jpegResult stays 0 and no message about JPEG pictures is
            // printed.
            jpegResult =
                RunWithLogWindow(
                    form, UnattendedRequest(RunMode::UnattendedJpeg, job, filter, workers, toSrgb),
                    errorLogLines, headless)
                    .result;
        }
    }
    // The routines' results are not part of the run log; a refusal still
    // means that pictures were left unconverted.
    if (bmpResult != 0)
        PrintLine("the BMP pictures were not converted (result " + std::to_string(bmpResult) + ")");
    if (jpegResult != 0)
        PrintLine("the JPEG pictures were not converted (result " + std::to_string(jpegResult) +
                  (job.PixelSize == 0 ? ": /p: gives no edge length)" : ")"));
    // Without a display the count is printed even for an empty log, as "0 problem(s) logged".
    if (headless || !errorLogLines.empty())
        PrintRunLog(errorLogLines);
    // The conditional applies to the whole chain: 0 needs an empty log and both results at 0.
    return errorLogLines.empty() && bmpResult == 0 && jpegResult == 0 ? 0 : 1;
}

void RequestExit(int code) {
    // QCoreApplication::exit() has no effect before the event loop runs, so the call is queued and
    // carried out by the loop. The code is captured by value because this function has returned by
    // then.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [code] { QCoreApplication::exit(code); },
        Qt::QueuedConnection);
}

} // namespace pixtrimmo
