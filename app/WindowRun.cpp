/*
 * Carries what a run tells in its own thread over to the window's thread. Each event is stored as
 * a closure in a locked queue and matched by one queued Qt call, which takes out the oldest
 * closure and runs it. Changes to the run log go the same way, but the caller blocks until its
 * change is done. The end message is only noted while the routine works and is queued after it
 * returns, just before `ended` is emitted.
 */
#include "app/WindowRun.h"

#include <utility>

#include <QThread>

#include "engine/codecs/Thumbnail.h"
#include "engine/run/ProblemTexts.h"
#include "platform/Dialogs.h"
#include "platform/Clock.h"

namespace pixtrimmo {

// `request` and `log` are kept as references, so both must outlive this object.
WindowRunEvents::WindowRunEvents(const RunRequest& request, ErrorLogLines& log, QObject* parent)
    : QObject(parent), request_(request), log_(log) {
    qRegisterMetaType<RunStatus>();
}

void WindowRunEvents::status(const RunStatus& status) {
    if (!request_.silent)
        inWindowThread([this, status] { emit statusChanged(status); });
}

void WindowRunEvents::currentFile(const std::string& path) {
    inWindowThread([this, path = QString::fromStdString(path)] { emit fileAnnounced(path); });
}

void WindowRunEvents::progress(int number, int total) {
    if (total == 0) // sent once the routine has returned
        endNumber_ = number;
    else
        inWindowThread([this, number, total] { emit progressed(number, total); });
}

void WindowRunEvents::problem(const Problem& problem) {
    withLog([&](ErrorLogLines& log) { ShowProblem(problem, request_, log, ShowMessage); });
}

void WindowRunEvents::withLog(const std::function<void(ErrorLogLines&)>& change) {
    // A change queued from the window's own thread could never run while that thread waited for
    // it, so it runs at once, ahead of events still queued.
    if (QThread::currentThread() == thread()) {
        change(log_);
        return;
    }
    bool done = false;
    inWindowThread([&] {
        change(log_);
        // `done` lives on the waiting caller's stack: setting it and notifying under the mutex
        // keeps the caller from returning before the notification is made.
        const std::lock_guard lock(mutex_);
        done = true;
        logChanged_.notify_all();
    });
    std::unique_lock lock(mutex_);
    logChanged_.wait(lock, [&] { return done; });
}

void WindowRunEvents::thumbnail(const std::string& path, const Thumbnail& picture) {
    // The image is made here, in the caller's thread, since `picture` is only a reference and the
    // event runs later.
    inWindowThread([this, path = QString::fromStdString(path), image = ThumbnailImage(picture)] {
        emit thumbnailMade(path, image);
    });
}

bool WindowRunEvents::sendEnd() {
    if (endNumber_ == 0)
        return false;
    inWindowThread([this, number = endNumber_] { emit progressed(number, 0); });
    return true;
}

void WindowRunEvents::inWindowThread(std::function<void()> event) {
    {
        const std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    // One call per event, by name: the call carries nothing from this
    // thread to the other.
    QMetaObject::invokeMethod(this, "runNextEvent", Qt::QueuedConnection);
}

void WindowRunEvents::runNextEvent() {
    std::function<void()> event;
    {
        const std::lock_guard lock(mutex_);
        event = std::move(events_.front());
        events_.pop_front();
    }
    event(); // may end the run and this object with it: nothing of it is touched after
}

WindowRun::WindowRun(const RunRequest& request, ErrorLogLines& log, Routine routine,
                     QObject* parent)
    : QObject(parent), run_(request), events_(run_.request(), log), routine_(std::move(routine)) {}

WindowRun::~WindowRun() {
    run_.cancel();
    // Not joinable when start() was never called; destroying a std::thread that is still joinable
    // would terminate the program.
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
    // 800 x 600 is refused; 800 x 800 and 800 x 0 pass.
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
