#pragma once

#include <atomic>
#include <utility>

#include "engine/run/RunTypes.h"

namespace pixtrimmo {

/// One conversion through the pipeline. `cancel()` may be called from any
/// thread (and from a signal handler) while `run()` goes on; the run stops at
/// its next cancel point.
class ConversionRun {
public:
    explicit ConversionRun(RunRequest request) : request_(std::move(request)) {}
    RunReport run(RunObserver& observer);
    void cancel() { cancel_.store(true); }
    bool cancelled() const { return cancel_.load(); }
    const RunRequest& request() const { return request_; }

private:
    RunRequest request_;
    std::atomic<bool> cancel_{false};
};

/// Runs one conversion through the pipeline, without a way to cancel it.
RunReport RunConversion(const RunRequest& request, RunObserver& observer);

/// The workers of requests that leave them to the program: PIXTRIMMO_WORKERS
/// from the environment, read once (unset or 0: convert in the running process).
int DefaultWorkers();

/// The workers a "jobs" setting asks for: the number itself, or one per
/// core for 0.
int WorkersForJobs(int jobs);

} // namespace pixtrimmo
