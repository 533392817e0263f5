#pragma once

#include <string>

#include <QObject>
#include <QString>

#include "engine/ConversionRun.h"
#include "diagnostics/RunLog.h"
#include "engine/run/RunTypes.h"

namespace pixtrimmo {

/// A run seen from a window: status, announced files and progress arrive as
/// queued signals; problems are shown at once (boxes) or go into the run
/// log. While the run goes on in the window's own thread, each event is
/// followed by the window's pending events, so the window keeps up.
class WindowRunEvents : public QObject, public RunObserver {
    Q_OBJECT
public:
    WindowRunEvents(const RunRequest& request, ErrorLogLines& log, QObject* parent = nullptr);

    void status(const RunStatus& status) override;
    void currentFile(const std::string& path) override;
    void progress(int number, int total) override;
    void problem(const Problem& problem) override;
    void idle() override;

signals:
    void statusChanged(const RunStatus& status);
    void fileAnnounced(const QString& path);
    /// `total` 0: the run has ended.
    void progressed(int number, int total);

private:
    void handOver();

    const RunRequest& request_;
    ErrorLogLines& log_;
};

/// The window's edge-length run: its first run-log line, the refusal of two
/// different limits, and a run log of one line emptied at the end.
RunReport ConvertPICsWholeTree(ConversionRun& run, RunObserver& observer, ErrorLogLines& log);

} // namespace pixtrimmo

Q_DECLARE_METATYPE(pixtrimmo::RunStatus)
