#pragma once

namespace pixtrimmo {

// The hidden mode in which every program of ours runs as a worker process:
// it converts the files its run hands it, one at a time.

/// The switch that starts a worker.
inline constexpr const char* kWorkerSwitch = "--pixtrimmo-worker";

/// True when the command line starts a worker.
bool IsWorkerCommandLine(int argc, char** argv);

/// The worker's main: reads the request and then jobs from file descriptor
/// 3, answers with records on it. Returns the exit status.
int RunWorker(int argc, char** argv);

} // namespace pixtrimmo
