#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "diagnostics/RunLog.h"
#include "engine/ConversionRun.h"
#include "engine/run/RunTypes.h"

namespace pixtrimmo {

/// The run-log line of a problem (the text of its first presentation).
std::string ProblemLine(RunMode mode, const Problem& problem, const RunRequest& request);

// Records what a run tells, in order, as values a test can compare.

struct FileEvent {
    std::string path;
    bool operator==(const FileEvent&) const = default;
};

struct ProgressEvent {
    int number = 0;
    int total = 0;
    bool operator==(const ProgressEvent&) const = default;
};

struct ProblemEvent {
    ProblemKind kind{};
    std::string path;
    bool repeated = false;
    bool operator==(const ProblemEvent&) const = default;
};

using RunEvent = std::variant<RunStatus, FileEvent, ProgressEvent, ProblemEvent>;

void PrintTo(const RunStatus& status, std::ostream* os);
void PrintTo(const FileEvent& event, std::ostream* os);
void PrintTo(const ProgressEvent& event, std::ostream* os);
void PrintTo(const ProblemEvent& event, std::ostream* os);
void PrintTo(const RunEvent& event, std::ostream* os);

// Short makers for expected event tables.
RunEvent NameEvent(RunMode mode, const std::string& name);
RunEvent TrialEvent(RunMode mode, const std::string& name, int trial, std::int64_t width,
                    std::int64_t height);
RunEvent AllResizedEvent(RunMode mode, const std::string& folder, int written);
RunEvent CancelledEvent(RunMode mode, int written);
RunEvent CurrentFileEvent(const std::string& path);
RunEvent ProgressOf(int number, int total);
RunEvent ProblemOf(ProblemKind kind, const std::string& path, bool repeated = false);

/// Records every call of a run. With a log, problems are also shown as the
/// window shows them (boxes through the dialogs, lines in the log).
class RecordingObserver : public RunObserver {
public:
    RecordingObserver() = default;
    /// `request` as given to the run (its destination is derived when empty).
    RecordingObserver(const RunRequest& request, ErrorLogLines& log);

    void status(const RunStatus& status) override;
    void currentFile(const std::string& path) override;
    void progress(int number, int total) override;
    void problem(const Problem& problem) override;
    void thumbnail(const std::string& path, const Thumbnail& picture) override {
        thumbnails.emplace_back(path, picture);
    }

    std::vector<RunEvent> events;
    /// The thumbnails told, with their files (not among the events).
    std::vector<std::pair<std::string, Thumbnail>> thumbnails;
    std::vector<Problem> problems; // as told, with their texts
    /// Called after each event is recorded (a test may cancel the run here).
    std::function<void(const RunEvent&)> onEvent;

    /// Only the events of one type, in order.
    template <typename T> std::vector<T> only() const {
        std::vector<T> found;
        for (const RunEvent& e : events)
            if (const T* t = std::get_if<T>(&e))
                found.push_back(*t);
        return found;
    }
    std::vector<RunStatus> statuses() const { return only<RunStatus>(); }
    /// The paths of the current-file events.
    std::vector<std::string> files() const;
    std::vector<ProblemKind> problemKinds() const;

private:
    void record(RunEvent event);

    std::optional<RunRequest> request_;
    ErrorLogLines* log_ = nullptr;
};

/// Cancels `run` at each event `when` accepts (a cancel button pressed then).
void CancelWhen(RecordingObserver& observer, ConversionRun& run,
                std::function<bool(const RunEvent&)> when);

/// Cancels `run` when the `k`-th file (from 1) is announced.
void CancelAtFile(RecordingObserver& observer, ConversionRun& run, int k);

} // namespace pixtrimmo
