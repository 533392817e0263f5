#pragma once

#include "diagnostics/RunLog.h"
#include "engine/run/RunTypes.h"
#include "platform/WindowMessages.h"

// The tree routines' side of a run: window messages to the target, boxes,
// run-log lines, and the process-wide cancel flag and status text.

class WindowRunObserver : public RunObserver {
public:
    WindowRunObserver(WindowHandle target, unsigned fileMsg, unsigned progressMsg,
                      const RunRequest& request, ErrorLogLines& log)
        : target_(target), fileMsg_(fileMsg), progressMsg_(progressMsg), request_(request),
          log_(log) {}

    void statusText(const std::string& text) override;
    void currentFile(const std::string& path) override;
    void progress(int number, int total) override;
    void problem(const Problem& problem) override;
    bool cancelRequested() override;
    void idle() override;

private:
    WindowHandle target_;
    unsigned fileMsg_;
    unsigned progressMsg_;
    const RunRequest& request_;
    ErrorLogLines& log_;
};

/// Shows a problem as its texts say: a message box, or a line of `log`.
void ShowProblem(const Problem& problem, const RunRequest& request, ErrorLogLines& log);

/// Runs the request (its destination derived when empty) with a window
/// observer.
RunReport RunWithWindow(WindowHandle target, unsigned fileMsg, unsigned progressMsg,
                        const RunRequest& request, ErrorLogLines& log);
