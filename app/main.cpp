#include <cstdio>
#include <string>
#include <vector>

#include <QApplication>
#include <QIcon>

#include "app/CommandLine.h"
#include "app/Main.h"
#include "app/QtDialogs.h"
#include "app/UnattendedRun.h"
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
    form.show();
    return app.exec();
}
