/*
 * Decides whether the pictures are converted by workers or in the running process, and passes that
 * choice as a callback to RunCheckedTree together with the observer and the cancel flag.
 */
#include "engine/ConversionRun.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "engine/run/RunModes.h"
#include "engine/run/TreeRun.h"
#include "engine/workers/WorkerRun.h"

namespace pixtrimmo {

RunReport ConversionRun::run(RunObserver& observer) {
    // A negative count leaves the choice to DefaultWorkers, while 0 asks for in-process
    // conversion.
    const int workers = request_.workers < 0 ? DefaultWorkers() : request_.workers;
    return RunCheckedTree(request_, observer, cancel_,
                          [&](const RunRequest& request, const FileList& list, TreeEntries& run) {
                              if (workers > 0 && !list.empty())
                                  ConvertInWorkers(request, workers, run);
                              else
                                  ConvertInProcess(*MakeFileConverter(request.mode), run);
                          });
}

RunReport RunConversion(const RunRequest& request, RunObserver& observer) {
    return ConversionRun(request).run(observer);
}

int DefaultWorkers() {
    static const int workers = [] {
        const char* text = std::getenv("PIXTRIMMO_WORKERS");
        // Text that is not a number gives 0, and "-3" is raised to 0.
        return text ? std::max(0, std::atoi(text)) : 0;
    }();
    return workers;
}

int WorkersForJobs(int jobs) {
    if (jobs > 0)
        return jobs;
    // hardware_concurrency may return 0 when the core count is unknown, hence the lower bound.
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

} // namespace pixtrimmo
