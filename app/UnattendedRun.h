#pragma once

#include <string>
#include <vector>

#include "platform/Dialogs.h"
#include "app/CommandLine.h"
#include "engine/run/RunTypes.h"
#include "diagnostics/RunLog.h"

class QWidget;

namespace pixtrimmo {

/// True when there is no display to show windows on (neither X11 nor Wayland).
bool NoDisplay();

/// Without a display: selects Qt's offscreen platform unless one was chosen
/// explicitly. Call before the application object exists; true when headless.
bool SelectHeadlessPlatform();

/// Without a display only an unattended start makes sense: for any other
/// command line, prints why to standard error and returns 2; else 0.
int RefuseHeadlessStart(const std::vector<std::string>& arguments);

/// Message boxes become entries of the run log; folder dialogs are cancelled.
/// Installed for the length of an unattended run, so that nothing waits for
/// a person.
class RunLogDialogs : public UserDialogs {
public:
    explicit RunLogDialogs(ErrorLogLines& errorLogLines) : errorLogLines_(errorLogLines) {}
    void messageBox(const std::string& text) override;
    std::optional<std::string> chooseFolder(const std::string&, const std::string&) override {
        return std::nullopt;
    }

private:
    ErrorLogLines& errorLogLines_;
};

/// The unattended run: the BMP routine, then the JPEG routine, with the log
/// window of `owner` showing their progress, scaling with `filter`, with
/// `workers` (-1: the program's default), converting profiled pictures to
/// sRGB with `toSrgb`. With `headless`, the
/// progress and the run log are printed to standard error; with a display,
/// only a run log with entries is. Returns the exit code: 0 when nothing was
/// logged, 1 when problems were logged or a routine refused its arguments.
int RunUnattended(QWidget* owner, const CommandLineJob& job, ErrorLogLines& errorLogLines,
                  bool headless, ScaleFilter filter = ScaleFilter::Lanczos3, int workers = -1,
                  bool toSrgb = false);

/// Asks the application to end with `code` as soon as its event loop runs.
void RequestExit(int code);

} // namespace pixtrimmo
