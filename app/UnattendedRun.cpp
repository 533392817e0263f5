#include "app/UnattendedRun.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include <QCoreApplication>
#include <QMetaObject>

#include "app/CommandLine.h"
#include "diagnostics/MessageWindow.h"
#include "engine/run/MorePic.h"
#include "platform/PrintableText.h"
#include "engine/run/ProblemTexts.h"
#include "engine/run/RunSafety.h"
#include "platform/WindowMessages.h"

namespace {

void PrintLine(const std::string& text) {
    std::fprintf(stderr, "pixtrimmo: %s\n", PrintableText(text).c_str());
    std::fflush(stderr);
}

/// Passes every message on to the log window and, when asked, prints the
/// progress of the run as it is posted.
class ProgressEcho : public MessageTarget {
public:
    ProgressEcho(WindowHandle inner, bool print) : inner_(inner), print_(print) {}
    void postMessage(WindowMessage message) override {
        if (print_) {
            if (message.msg == WM_CURRENTFILE && message.wParam == 0)
                file_ = message.text;
            else if (message.msg == WM_PROGRESS && message.lParam != 0)
                PrintLine("[" + std::to_string(message.wParam) + "/" +
                          std::to_string(message.lParam) + "] " + PrintableName(file_));
        }
        PostMessageTo(inner_, message.msg, message.wParam, message.lParam, std::move(message.text));
    }

private:
    WindowHandle inner_;
    bool print_;
    std::string file_;
};

void PrintRunLog(const ErrorLogLines& errorLogLines) {
    PrintLine(std::to_string(errorLogLines.size()) + " problem(s) logged" +
              (errorLogLines.empty() ? "" : ":"));
    for (const std::string& entry : errorLogLines)
        std::fprintf(stderr, "%s\n",
                     PrintableText(DisplayText(entry.substr(0, entry.size() - 2))).c_str());
    std::fflush(stderr);
}

} // namespace

bool NoDisplay() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (!x11 || !*x11) && (!wayland || !*wayland);
}

bool SelectHeadlessPlatform() {
    if (!NoDisplay())
        return false;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return true;
}

int RefuseHeadlessStart(const std::vector<std::string>& arguments) {
    ResizeJob probe;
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

int RunUnattended(QWidget* owner, const ResizeJob& job, ErrorLogLines& errorLogLines,
                  bool headless) {
    TMessageForm& form = TMessageForm::Instance(owner, errorLogLines);
    ProgressEcho target(form.Handle(), headless);
    int bmpResult = 0;
    int jpegResult = 0;
    {
        RunLogDialogs dialogs(errorLogLines);
        ScopedDialogs scope(&dialogs);
        bmpResult =
            ConvertBMPtoJPEGtree(&target, job.SourcePath, job.DestinationPath, job.PixelSize,
                                 WM_PROGRESS, WM_CURRENTFILE, job.Overwrite, errorLogLines);
        // A destination that is the source folder is refused (and logged)
        // once; a disk that is full stays full for the JPEG pictures.
        const bool diskFull = std::find(errorLogLines.begin(), errorLogLines.end(),
                                        DiskFullText + "\r\n") != errorLogLines.end();
        if (bmpResult != SameFolderRefusal(RunMode::UnattendedBmp) && !diskFull)
            jpegResult = SaveJPEGtreeDownSized(&target, job.SourcePath, job.DestinationPath,
                                               job.PixelSize, 0, "", 0, WM_PROGRESS, WM_CURRENTFILE,
                                               job.Overwrite, errorLogLines);
    }
    // The routines' results are not part of the run log; a refusal still
    // means that pictures were left unconverted.
    if (bmpResult != 0)
        PrintLine("the BMP pictures were not converted (result " + std::to_string(bmpResult) + ")");
    if (jpegResult != 0)
        PrintLine("the JPEG pictures were not converted (result " + std::to_string(jpegResult) +
                  (job.PixelSize == 0 ? ": /p: gives no edge length)" : ")"));
    if (headless || !errorLogLines.empty())
        PrintRunLog(errorLogLines);
    return errorLogLines.empty() && bmpResult == 0 && jpegResult == 0 ? 0 : 1;
}

void RequestExit(int code) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [code] { QCoreApplication::exit(code); },
        Qt::QueuedConnection);
}
