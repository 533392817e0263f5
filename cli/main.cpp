// pixtrimmo-batch: the engine's edge-length and file-size runs from a terminal.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QtGlobal>

#include "BatchOptions.h"
#include "Dialogs.h"
#include "MorePic.h"
#include "RunHelpers.h"
#include "RunLog.h"
#include "TerminalProgress.h"
#include "WindowMessages.h"

namespace {

volatile std::sig_atomic_t Interrupted = 0;

extern "C" void OnInterrupt(int) {
    Interrupted = 1;
    std::signal(SIGINT, SIG_DFL); // a second Ctrl-C ends the program at once
}

/// Prints every status text on a line of its own on standard error, then
/// hands each message on to the progress line.
class StatusEcho : public MessageTarget {
public:
    explicit StatusEcho(TerminalProgress& progress) : progress_(progress) {}
    void postMessage(WindowMessage message) override {
        if (message.msg == WM_STATUSTEXT) {
            progress_.clearLine();
            std::fprintf(stderr, "%s\n", message.text.c_str());
        }
        progress_.postMessage(std::move(message));
    }

private:
    TerminalProgress& progress_;
};

int RunEngine(const BatchOptions& o, MessageTarget& target, ErrorLogLines& log) {
    std::uint32_t maxWidth = 0;
    std::uint32_t maxHeight = 0;
    switch (o.mode) {
    case SizeMode::Width:
        maxWidth = o.size;
        break;
    case SizeMode::Height:
        maxHeight = o.size;
        break;
    case SizeMode::Edge:
        maxWidth = maxHeight = o.size;
        break;
    case SizeMode::TargetKB:
        return ConvertPICsWholeTree2(&target, o.source, o.destination, "", o.size, o.stampText, 3,
                                     WM_PROGRESS, WM_CURRENTFILE, o.overwrite, false, log);
    case SizeMode::None:
        return -1;
    }
    return ConvertPICsWholeTree(&target, o.source, o.destination, maxWidth, maxHeight, o.stampText,
                                3, WM_PROGRESS, WM_CURRENTFILE, o.overwrite, false, log);
}

/// Qt's own notes (such as a missing runtime folder) are no business of a
/// batch run; only its critical messages are shown.
void QtMessages(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

void PrintLog(const ErrorLogLines& log) {
    for (std::string line : log) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        std::printf("%s\n", line.c_str());
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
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
        std::fprintf(stderr, "pixtrimmo-batch: %s\n\n%s", parsed.error.c_str(),
                     UsageText().c_str());
        return 2;
    }

    // The stamp draws with Qt's fonts; no window is ever shown.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    qInstallMessageHandler(QtMessages);
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);

    TerminalProgress progress(stderr);
    TerminalDialogs dialogs(progress);
    ScopedDialogs scope(&dialogs);
    SetMessagePump([&progress] {
        progress.processPending();
        if (Interrupted)
            CancelRequested = true;
    });
    std::signal(SIGINT, OnInterrupt);

    ErrorLogLines log;
    CancelRequested = false;
    StatusEcho echo(progress);
    MessageTarget& target = parsed.options.verbose ? static_cast<MessageTarget&>(echo) : progress;
    const int result = RunEngine(parsed.options, target, log);
    progress.processPending();
    progress.clearLine();
    SetMessagePump({});

    PrintLog(log);
    if (result != 0) {
        std::fprintf(stderr, "pixtrimmo-batch: the run was refused (%d)\n", result);
        return 2;
    }
    if (CancelRequested)
        return 130;
    // The edge-length run's box that says nothing was written is no problem
    // of its own; the file-size run has no such box.
    const int expectedBoxes =
        parsed.options.mode != SizeMode::TargetKB && progress.filesDone() == 0 ? 1 : 0;
    return log.empty() && dialogs.shown() <= expectedBoxes ? 0 : 1;
}
