#pragma once

#include <functional>
#include <string>
#include <vector>

#include "diagnostics/RunLog.h"
#include "engine/run/RunTypes.h"

namespace pixtrimmo {

// The one place where problems become the program's texts, for a message
// box, the run log or a terminal.

struct ProblemText {
    bool box = false; // shown as a message box; otherwise a run-log line
    std::string text;
};

/// The one message of a run that stopped on a full disk.
inline const std::string DiskFullText =
    "The disk is full: the run stops after three files in a row that could not be written";

/// How a problem of a run is shown: one or two texts, in order.
std::vector<ProblemText> PresentProblem(RunMode mode, const Problem& problem,
                                        const RunRequest& request);

/// Shows texts of a problem: a message box through `box`, or a line of `log`.
void ShowProblemTexts(const std::vector<ProblemText>& texts, ErrorLogLines& log,
                      const std::function<void(const std::string&)>& box);

/// Shows a problem as its texts say: a message box through `box`, or a line
/// of `log`.
void ShowProblem(const Problem& problem, const RunRequest& request, ErrorLogLines& log,
                 const std::function<void(const std::string&)>& box);

/// A short, stable name of a problem kind ("not-readable", ...).
std::string ProblemKindName(ProblemKind kind);

/// A problem as a script reads it: a stable cause, the file and a plain
/// reason in English.
struct PlainProblem {
    std::string kind;
    std::string path;
    std::string reason;
};

/// The cause of a problem kind; the kinds that one unreadable file may give
/// in a run ("load-failed", then "not-valid") share "not-readable".
std::string ProblemCause(ProblemKind kind);

/// The problems of a run once per file and cause, in their order, with plain
/// reasons; a run that wrote nothing is no problem.
std::vector<PlainProblem> PlainProblems(const RunReport& report);

} // namespace pixtrimmo
