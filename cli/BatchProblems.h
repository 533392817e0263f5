#pragma once

#include <vector>

#include "engine/run/ProblemTexts.h"

namespace pixtrimmo {

/// How the batch program shows a problem of a run. A listed source where
/// nothing is reads "<path>: not found". A file that the file-size run cannot
/// read or write reads as it does in the edge run, one plain line for one
/// cause; every other problem as the run shows it.
std::vector<ProblemText> BatchProblemTexts(const Problem& problem, const RunRequest& request);

} // namespace pixtrimmo
