/*
 * Turns the calls of a run into a list of comparable events that tests can check against expected
 * tables. Each RunObserver override here builds an event and passes it to record, which stores it
 * and then calls onEvent. The small maker functions build the same event values for the expected
 * side, and the PrintTo overloads make them readable when a comparison fails. The cancel helpers
 * hook into onEvent, so a run is cancelled from inside one of its own calls.
 */
#include "tests/support/RecordingObserver.h"

#include <ostream>

#include "engine/run/ProblemTexts.h"
#include "platform/Dialogs.h"
#include "engine/run/RunModes.h"

namespace pixtrimmo {

// Prefers the first text that is not a box. If all are boxes the first of them serves, and if
// there are no texts the problem's path stands in.
std::string ProblemLine(RunMode mode, const Problem& problem, const RunRequest& request) {
    const std::vector<ProblemText> texts = PresentProblem(mode, problem, request);
    for (const ProblemText& t : texts)
        if (!t.box)
            return t.text;
    return texts.empty() ? problem.path : texts.front().text;
}

namespace {

const char* ModeName(RunMode mode) {
    switch (mode) {
    case RunMode::EdgeLimits:
        return "EdgeLimits";
    case RunMode::TargetKB:
        return "TargetKB";
    case RunMode::UnattendedBmp:
        return "UnattendedBmp";
    // Breaks out to the return after the switch, so a value outside the listed modes would print
    // under this name too.
    case RunMode::UnattendedJpeg:
        break;
    }
    return "UnattendedJpeg";
}

const char* StatusKindName(StatusKind kind) {
    switch (kind) {
    case StatusKind::FileName:
        return "FileName";
    case StatusKind::OtherFile:
        return "OtherFile";
    case StatusKind::Trial:
        return "Trial";
    case StatusKind::AllResized:
        return "AllResized";
    case StatusKind::Cancelled:
        break;
    }
    return "Cancelled";
}

} // namespace

// GoogleTest finds these overloads through the namespace of their argument and uses them in its
// failure messages.
void PrintTo(const RunStatus& s, std::ostream* os) {
    *os << "status{" << StatusKindName(s.kind) << ", " << ModeName(s.mode) << ", \"" << s.name
        << "\"";
    if (s.kind == StatusKind::Trial)
        *os << ", trial " << s.trial << ", " << s.width << "x" << s.height;
    if (s.kind == StatusKind::AllResized || s.kind == StatusKind::Cancelled)
        *os << ", " << s.written << " written";
    *os << "}";
}

void PrintTo(const FileEvent& f, std::ostream* os) {
    *os << "currentFile{\"" << f.path << "\"}";
}

void PrintTo(const ProgressEvent& p, std::ostream* os) {
    *os << "progress{" << p.number << ", " << p.total << "}";
}

void PrintTo(const ProblemEvent& q, std::ostream* os) {
    *os << "problem{" << ProblemKindName(q.kind) << ", \"" << q.path << "\""
        << (q.repeated ? ", repeated" : "") << "}";
}

void PrintTo(const RunEvent& event, std::ostream* os) {
    // Each alternative needs a PrintTo of its own. Without one, the value would convert back to
    // RunEvent and this overload would call itself without end.
    std::visit([os](const auto& e) { PrintTo(e, os); }, event);
}

RunEvent NameEvent(RunMode mode, const std::string& name) {
    return RunStatus{StatusKind::FileName, mode, name};
}

RunEvent TrialEvent(RunMode mode, const std::string& name, int trial, std::int64_t width,
                    std::int64_t height) {
    return RunStatus{StatusKind::Trial, mode, name, trial, width, height};
}

RunEvent AllResizedEvent(RunMode mode, const std::string& folder, int written) {
    // The values go by position: the three zeros fill the places that TrialEvent gives to trial,
    // width and height, so that written lands after them.
    return RunStatus{StatusKind::AllResized, mode, folder, 0, 0, 0, written};
}

RunEvent CancelledEvent(RunMode mode, int written) {
    return RunStatus{StatusKind::Cancelled, mode, {}, 0, 0, 0, written};
}

RunEvent CurrentFileEvent(const std::string& path) {
    return FileEvent{path};
}

RunEvent ProgressOf(int number, int total) {
    return ProgressEvent{number, total};
}

RunEvent ProblemOf(ProblemKind kind, const std::string& path, bool repeated) {
    return ProblemEvent{kind, path, repeated};
}

// Keeps the address of the log, which must outlive the observer. request_ and log_ are set
// together here and left empty together by the default constructor, so problem() may test log_
// alone before using both.
RecordingObserver::RecordingObserver(const RunRequest& request, ErrorLogLines& log)
    : request_(WithDestination(request)), log_(&log) {}

void RecordingObserver::status(const RunStatus& status) {
    record(status);
}

void RecordingObserver::currentFile(const std::string& path) {
    record(FileEvent{path});
}

void RecordingObserver::progress(int number, int total) {
    record(ProgressEvent{number, total});
}

void RecordingObserver::problem(const Problem& problem) {
    // Stored and shown before the event is recorded, so onEvent already finds the full problem in
    // problems.
    problems.push_back(problem);
    if (log_)
        ShowProblem(problem, *request_, *log_, ShowMessage);
    record(ProblemEvent{problem.kind, problem.path, problem.repeated});
}

void RecordingObserver::record(RunEvent event) {
    events.push_back(std::move(event));
    // Gets a reference into events, which holds good only until another event is added and the
    // vector may move.
    if (onEvent)
        onEvent(events.back());
}

std::vector<std::string> RecordingObserver::files() const {
    std::vector<std::string> paths;
    for (const FileEvent& f : only<FileEvent>())
        paths.push_back(f.path);
    return paths;
}

std::vector<ProblemKind> RecordingObserver::problemKinds() const {
    std::vector<ProblemKind> kinds;
    for (const ProblemEvent& p : only<ProblemEvent>())
        kinds.push_back(p.kind);
    return kinds;
}

void CancelWhen(RecordingObserver& observer, ConversionRun& run,
                std::function<bool(const RunEvent&)> when) {
    // Replaces whatever onEvent was set before, and holds run by reference, so run must live as
    // long as the observer can still be called.
    observer.onEvent = [&run, when = std::move(when)](const RunEvent& event) {
        if (when(event))
            run.cancel();
    };
}

void CancelAtFile(RecordingObserver& observer, ConversionRun& run, int k) {
    // The counter lives in the lambda and goes up for file events only. With k = 2 the first file
    // gives 1, the second 2 and cancels, and later files no longer match; k = 0 never cancels.
    CancelWhen(observer, run, [k, seen = 0](const RunEvent& event) mutable {
        return std::holds_alternative<FileEvent>(event) && ++seen == k;
    });
}

} // namespace pixtrimmo
