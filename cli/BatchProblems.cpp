/*
 * Picks the texts for a problem: a listed source that is missing is answered here, and the rest go
 * to PresentProblem, with a file-size run borrowing the edge run's wording.
 */
#include "cli/BatchProblems.h"

#include <cerrno>

#include "engine/run/RunSteps.h"
#include "platform/PrintableText.h"

namespace pixtrimmo {

std::vector<ProblemText> BatchProblemTexts(const Problem& problem, const RunRequest& request) {
    if (problem.kind == ProblemKind::NotReadable && problem.error == ENOENT)
        return {{false, PrintableName(problem.path) + ": not found"}};
    if (request.mode != RunMode::TargetKB)
        return PresentProblem(request.mode, problem, request);
    switch (problem.kind) {
    case ProblemKind::LoadFailed: {
        // The caller's problem is const, so a copy carries the new kind and reason while its other
        // fields stay as they were.
        Problem unreadable = problem;
        unreadable.kind = ProblemKind::NotReadable;
        unreadable.text = ReadFailureReason(problem.text);
        return PresentProblem(RunMode::EdgeLimits, unreadable, request);
    }
    case ProblemKind::NotValid:
        return {}; // the load's own problem, just told, tells why
    default:
        return PresentProblem(RunMode::EdgeLimits, problem, request);
    }
}

} // namespace pixtrimmo
