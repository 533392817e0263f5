#include "app/WindowRun.h"

#include <QCoreApplication>

#include "engine/run/ProblemTexts.h"
#include "platform/Clock.h"

namespace pixtrimmo {

WindowRunEvents::WindowRunEvents(const RunRequest& request, ErrorLogLines& log, QObject* parent)
    : QObject(parent), request_(request), log_(log) {
    qRegisterMetaType<RunStatus>();
}

void WindowRunEvents::handOver() {
    QCoreApplication::processEvents();
}

void WindowRunEvents::status(const RunStatus& status) {
    if (request_.silent)
        return;
    emit statusChanged(status);
    handOver();
}

void WindowRunEvents::currentFile(const std::string& path) {
    emit fileAnnounced(QString::fromStdString(path));
    handOver();
}

void WindowRunEvents::progress(int number, int total) {
    emit progressed(number, total);
    if (total != 0) // the end is handled once the run has returned
        handOver();
}

void WindowRunEvents::problem(const Problem& problem) {
    ShowProblem(problem, request_, log_);
}

void WindowRunEvents::idle() {
    handOver();
}

RunReport ConvertPICsWholeTree(ConversionRun& run, RunObserver& observer, ErrorLogLines& log) {
    const RunRequest& r = run.request();
    if (r.source.empty())
        return run.run(observer);
    const auto now = Now();
    AppendLogLine(ShortDateText(now) + LongTimeText(now) + " - ConvertPICsWholeTree() is working.",
                  log);
    if (r.maxWidth > 0 && r.maxHeight > 0 && r.maxWidth != r.maxHeight) {
        AppendLogLine("MorePic Line 1205 - Error:  both Size values > 0  AND not equal -  EXIT !!",
                      log);
        RunReport refused;
        refused.result = -26001;
        return refused;
    }
    RunReport report = run.run(observer);
    if (log.size() < 2)
        log.clear();
    return report;
}

} // namespace pixtrimmo
