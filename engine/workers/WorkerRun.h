#pragma once

#include <cstdint>

#include "engine/run/TreeRun.h"

namespace pixtrimmo {

/// Converts the entries in `workers` worker processes and delivers their
/// results in file order, as a run in this process would tell them.
void ConvertInWorkers(const RunRequest& request, int workers, TreeEntries& run);

/// The memory limit of one worker in MiB: the request's, or half of the
/// machine's memory divided by the workers.
std::uint64_t WorkerMemoryLimitMiB(const RunRequest& request, int workers);

} // namespace pixtrimmo
