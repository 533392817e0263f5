#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <QImage>
#include <QObject>
#include <QString>

#include "engine/ConversionRun.h"
#include "diagnostics/RunLog.h"
#include "engine/run/RunTypes.h"

namespace pixtrimmo {

/// A run seen from a window: status, announced files, thumbnails and
/// progress arrive as signals in the window's thread, in the order the run
/// told them; problems go into the run log and their boxes show, both in
/// the window's thread while the run waits, so that the run log is only
/// ever touched there. The end message is held back until the run's routine
/// has returned, so that the window sees its run log complete.
///
/// What the run tells is handed over in a queue of this object's own,
/// under a standard mutex, and Qt's event loop only asks the window's
/// thread to empty it: every hand-over between the threads is one that a
/// thread checker sees.
class WindowRunEvents : public QObject, public RunObserver {
    Q_OBJECT
public:
    WindowRunEvents(const RunRequest& request, ErrorLogLines& log, QObject* parent = nullptr);

    void status(const RunStatus& status) override;
    void currentFile(const std::string& path) override;
    void progress(int number, int total) override;
    void problem(const Problem& problem) override;
    void thumbnail(const std::string& path, const Thumbnail& picture) override;

    /// Sends the end message that the run gave, if it gave one; false when none came.
    bool sendEnd();
    /// Runs `change` on the run log in the window's thread; a caller in the
    /// run's thread waits for it.
    void withLog(const std::function<void(ErrorLogLines&)>& change);

signals:
    // Emitted in the window's thread.
    void statusChanged(const RunStatus& status);
    void fileAnnounced(const QString& path);
    void thumbnailMade(const QString& path, const QImage& picture);
    /// `total` 0: the run has ended.
    void progressed(int number, int total);

private:
    /// Runs `event` in the window's thread, after every event told before it.
    void inWindowThread(std::function<void()> event);
    /// Runs the first queued event, in the window's thread.
    Q_INVOKABLE void runNextEvent();

    const RunRequest& request_;
    ErrorLogLines& log_;
    int endNumber_ = 0; // the number of the end message; 0 until it came
    std::mutex mutex_;
    std::deque<std::function<void()>> events_; // told, not yet run
    std::condition_variable logChanged_;       // a change of the run log is done
};

/// One run of the window in a thread of its own, so that the window's
/// thread only shows what the run tells. `ended` comes in the window's
/// thread after every other event of the run, with whether the run gave
/// its end message.
class WindowRun : public QObject {
    Q_OBJECT
public:
    using Routine = std::function<void(ConversionRun&, WindowRunEvents&)>;

    WindowRun(const RunRequest& request, ErrorLogLines& log, Routine routine,
              QObject* parent = nullptr);
    /// Cancels a run still going and waits for its thread.
    ~WindowRun() override;

    WindowRunEvents& events() { return events_; }
    void start();
    /// May be called at any time from the window's thread.
    void cancel() { run_.cancel(); }

signals:
    void ended(bool endMessageSent);

private:
    ConversionRun run_;
    WindowRunEvents events_;
    Routine routine_;
    std::thread thread_;
};

/// The window's edge-length run: its first run-log line, the refusal of two
/// different limits, and a run log of one line emptied at the end.
RunReport ConvertPICsWholeTree(ConversionRun& run, WindowRunEvents& events);

} // namespace pixtrimmo

Q_DECLARE_METATYPE(pixtrimmo::RunStatus)
