#include "app/WindowRun.h"

#include <utility>

#include <QThread>

#include "engine/codecs/Thumbnail.h"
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
    withLog([&](ErrorLogLines& log) { ShowProblem(problem, request_, log); });
}

void WindowRunEvents::withLog(const std::function<void(ErrorLogLines&)>& change) {
    if (QThread::currentThread() == thread())
        change(log_);
    else
        QMetaObject::invokeMethod(
            this, [&] { change(log_); }, Qt::BlockingQueuedConnection);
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

RunReport ConvertPICsWholeTree(ConversionRun& run, WindowRunEvents& events) {
    const RunRequest& r = run.request();
    if (r.source.empty())
        return run.run(events);
    const auto now = Now();
    const bool refused = r.maxWidth > 0 && r.maxHeight > 0 && r.maxWidth != r.maxHeight;
    events.withLog([&](ErrorLogLines& log) {
        AppendLogLine(
            ShortDateText(now) + LongTimeText(now) + " - ConvertPICsWholeTree() is working.", log);
        if (refused)
            AppendLogLine(
                "MorePic Line 1205 - Error:  both Size values > 0  AND not equal -  EXIT !!", log);
    });
    if (refused) {
        RunReport report;
        report.result = -26001;
        return report;
    }
    RunReport report = run.run(events);
    events.withLog([](ErrorLogLines& log) {
        if (log.size() < 2)
            log.clear();
    });
    return report;
}

} // namespace pixtrimmo
