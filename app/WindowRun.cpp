#include "app/WindowRun.h"

#include <utility>

#include "app/Thumbnail.h"
#include "engine/run/ProblemTexts.h"
#include "platform/Clock.h"

namespace pixtrimmo {

WindowRunEvents::WindowRunEvents(const RunRequest& request, ErrorLogLines& log, QObject* parent)
    : QObject(parent), request_(request), log_(log) {
    qRegisterMetaType<RunStatus>();
}

void WindowRunEvents::status(const RunStatus& status) {
    if (!request_.silent)
        emit statusChanged(status);
}

void WindowRunEvents::currentFile(const std::string& path) {
    emit fileAnnounced(QString::fromStdString(path));
}

void WindowRunEvents::progress(int number, int total) {
    if (total == 0) // sent once the routine has returned
        endNumber_ = number;
    else
        emit progressed(number, total);
}

void WindowRunEvents::problem(const Problem& problem) {
    ShowProblem(problem, request_, log_);
}

void WindowRunEvents::thumbnail(const std::string& path, const Thumbnail& picture) {
    emit thumbnailMade(QString::fromStdString(path), ThumbnailImage(picture));
}

bool WindowRunEvents::sendEnd() {
    if (endNumber_ == 0)
        return false;
    emit progressed(endNumber_, 0);
    return true;
}

WindowRun::WindowRun(const RunRequest& request, ErrorLogLines& log, Routine routine,
                     QObject* parent)
    : QObject(parent), run_(request), events_(run_.request(), log), routine_(std::move(routine)) {}

WindowRun::~WindowRun() {
    run_.cancel();
    if (thread_.joinable())
        thread_.join();
}

void WindowRun::start() {
    thread_ = std::thread([this] {
        routine_(run_, events_);
        emit ended(events_.sendEnd());
    });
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
