/*
 * Turns the first stop signal into a state the program can poll or wait for. After
 * CatchStopSignals, the handler records the signal number and writes a byte to a pipe, so a loop
 * waiting on StopSignalPipe wakes up. The recorded number is never cleared, and
 * ExitStatusAfterStop derives the exit status from it.
 */
#include "platform/StopSignals.h"

#include <atomic>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace pixtrimmo {

namespace {

constexpr int Signals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> caught{0};
static_assert(std::atomic<int>::is_always_lock_free, "read and written in a signal handler");
int pipeEnds[2] = {-1, -1};

void SetAction(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : Signals)
        ::sigaction(signal, &action, nullptr);
}

extern "C" void OnStopSignal(int signal) {
    // The handler can interrupt code that is about to read errno, so the value is put back at the
    // end.
    const int savedErrno = errno;
    int none = 0;
    // Stores the number only while none is recorded, so the first signal wins.
    caught.compare_exchange_strong(none, signal);
    SetAction(SIG_DFL); // a second signal ends the program at once
    if (pipeEnds[1] >= 0) {
        const char byte = static_cast<char>(signal);
        [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
    }
    errno = savedErrno;
}

} // namespace

void CatchStopSignals() {
    // The pipe is made once and before the handler is installed. It is non-blocking, so a full
    // pipe cannot hang the handler. Without a pipe both ends are -1, and signals are still
    // recorded in `caught`.
    if (pipeEnds[0] < 0 && ::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        pipeEnds[0] = pipeEnds[1] = -1;
    SetAction(OnStopSignal);
}

int CaughtStopSignal() {
    return caught.load();
}

int StopSignalPipe() {
    return pipeEnds[0];
}

int ExitStatusAfterStop(int otherwise) {
    const int signal = CaughtStopSignal();
    // Follows the shell convention: SIGINT (2) gives 130, SIGTERM (15) gives 143.
    return signal != 0 ? 128 + signal : otherwise;
}

void IgnoreStopSignals() {
    SetAction(SIG_IGN);
}

} // namespace pixtrimmo
