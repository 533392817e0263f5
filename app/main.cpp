#include <cstdio>
#include <string>
#include <vector>

#include <QApplication>
#include <QIcon>
#include <QSocketNotifier>

#include <unistd.h>

#include "app/CommandLine.h"
#include "app/Main.h"
#include "app/QtDialogs.h"
#include "app/UnattendedRun.h"
#include "platform/StopSignals.h"
#include "engine/workers/WorkerMain.h"

int main(int argc, char* argv[]) {
    using namespace pixtrimmo;
    if (IsWorkerCommandLine(argc, argv))
        return RunWorker(argc, argv);
    if (const std::string answer = InformationAnswer({argv + 1, argv + argc}); !answer.empty()) {
        std::fputs(answer.c_str(), stdout);
        return 0;
    }
    const bool headless = SelectHeadlessPlatform();
    QApplication app(argc, argv);
    SetProgramArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (headless) {
        if (const int refused = RefuseHeadlessStart(ProgramArguments()))
            return refused;
    }
    QApplication::setApplicationName(QStringLiteral("Pixtrimmo"));
    QApplication::setDesktopFileName(QStringLiteral("pixtrimmo"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/pixtrimmo.svg")));
    QtDialogs dialogs;
    // Without a display nobody could close a box: they go to standard error.
    ScopedDialogs scope(headless ? nullptr : &dialogs);

    TMainForm form;
    // A stop signal is taken up in the event loop (also in the unattended
    // run's, which stops by itself at its next file).
    CatchStopSignals();
    QSocketNotifier stopSignals(StopSignalPipe(), QSocketNotifier::Read);
    QObject::connect(&stopSignals, &QSocketNotifier::activated, &form, [&form] {
        char bytes[16];
        while (::read(StopSignalPipe(), bytes, sizeof bytes) > 0) {
        }
        form.StopSignalCaught();
    });
    form.show();
    return ExitStatusAfterStop(app.exec());
}
