/*
 * Turns a run's events into posted window messages, message boxes and log lines, processing
 * pending messages along the way so the window can react while the conversion runs. RunWithWindow
 * ties one observer to one request and one log for a single run.
 */
#include "engine/run/WindowObserver.h"

#include "platform/Dialogs.h"
#include "engine/run/ProblemTexts.h"
#include "engine/run/RunHelpers.h"
#include "engine/run/RunModes.h"

void WindowRunObserver::statusText(const std::string& text) {
    // The process-wide text is set in a silent run too; only the post to the window is left out.
    LastActionText = text;
    if (!request_.silent)
        PostStatusText(target_);
}

void WindowRunObserver::currentFile(const std::string& path) {
    PostMessageTo(target_, fileMsg_, 0, 0, path);
    ProcessPendingMessages();
}

void WindowRunObserver::progress(int number, int total) {
    PostMessageTo(target_, progressMsg_, static_cast<std::uintptr_t>(number), total);
    if (total != 0) // the end of the run: pending messages are not processed
        ProcessPendingMessages();
}

void ShowProblem(const Problem& problem, const RunRequest& request, ErrorLogLines& log) {
    for (const ProblemText& t : PresentProblem(request.mode, problem, request)) {
        if (t.box)
            ShowMessage(t.text);
        else
            AppendLogLine(t.text, log);
    }
}

void WindowRunObserver::problem(const Problem& problem) {
    ShowProblem(problem, request_, log_);
}

bool WindowRunObserver::cancelRequested() {
    return CancelRequested;
}

void WindowRunObserver::idle() {
    ProcessPendingMessages();
}

RunReport RunWithWindow(WindowHandle target, unsigned fileMsg, unsigned progressMsg,
                        const RunRequest& given, ErrorLogLines& log) {
    // The observer keeps a reference to this completed copy, so it is declared first and outlives
    // the observer.
    const RunRequest request = WithDestination(given);
    WindowRunObserver observer(target, fileMsg, progressMsg, request, log);
    return RunConversion(request, observer);
}
