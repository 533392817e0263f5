#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

#include "engine/workers/WorkerProtocol.h"

namespace pixtrimmo {

// The run's side of one worker process: started from the running program's
// own file in its hidden worker mode, fed jobs and read over a socket.

class WorkerProcess {
public:
    WorkerProcess() = default;
    ~WorkerProcess();
    WorkerProcess(const WorkerProcess&) = delete;
    WorkerProcess& operator=(const WorkerProcess&) = delete;

    /// Starts the worker with an address-space limit (0 = none) and sends
    /// it the request. False when it could not be started.
    bool start(const Record& request, std::uint64_t addressLimitBytes, bool showStderr);
    bool running() const { return pid_ > 0; }
    int channel() const { return channel_; }
    bool send(const Record& record);

    /// Reads what has arrived; false at the end of the stream.
    bool readAvailable();
    /// The next whole record read so far.
    std::optional<Record> next();

    /// Stops the worker at once (SIGKILL) and reaps it.
    void kill();
    /// Reaps a worker whose stream ended; the reason it stopped.
    std::string reap();

    int job = -1; // index of the entry in flight, -1 when idle
    std::chrono::steady_clock::time_point jobStarted;
    double jobSeconds = 0; // the time limit of the entry in flight

private:
    void close();

    pid_t pid_ = -1;
    int channel_ = -1;
    std::string buffer_;
};

/// The running program's own file, the worker's program.
std::string WorkerProgram();

} // namespace pixtrimmo
