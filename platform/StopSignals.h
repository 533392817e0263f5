#pragma once

namespace pixtrimmo {

// SIGINT, SIGTERM and SIGHUP (Ctrl-C, `timeout` or systemd, a closed
// terminal) end a run alike: the first one is noted, the run stops at its
// next cancel point, stops its workers and removes its temporary files, and
// the program ends with 128 + the signal's number. A second one ends the
// program at once.

/// Catches the three signals from now on. The handler only notes the signal
/// and writes its number into a pipe (StopSignalPipe), as is safe in a
/// signal handler; everything else is left to the program.
void CatchStopSignals();

/// The stop signal caught first; 0 while none came.
int CaughtStopSignal();

/// The read end of a pipe that gets a byte per caught signal, for an event
/// loop to watch; -1 before CatchStopSignals.
int StopSignalPipe();

/// 128 + the number of the caught stop signal; `otherwise` when none came.
int ExitStatusAfterStop(int otherwise);

/// For a worker process: the three signals are ignored, as its run stops
/// its workers itself (and a closed terminal or `timeout` signals the whole
/// process group).
void IgnoreStopSignals();

} // namespace pixtrimmo
