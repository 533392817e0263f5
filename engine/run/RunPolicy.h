#pragma once

#include <string>

#include "engine/run/RunTypes.h"

namespace pixtrimmo {

/// How an entry ended.
enum class EntryEnd {
    Reported,  // announced when a file exists at its destination; then the cancel check
    Skipped,   // nothing to announce; then the cancel check
    NextEntry, // straight on to the next entry, without the cancel check
    Stop,      // the run stops at once
};

/// What a run's mode decides without any picture, in the run's own process:
/// which files it takes, where each goes, how a failed entry ends and what
/// the run tells at its end. The request outlives it.
class RunPolicy {
public:
    explicit RunPolicy(const RunRequest& request) : r_(request) {}

    /// The extension list of the file list ("" = every file).
    std::string fileMask() const;
    /// Where the file of the entry goes.
    std::string destinationFor(const std::string& path) const;
    /// Where the entry's file goes; empty when the entry writes none.
    std::string destinationOf(const std::string& path) const;
    /// Whether the run has cancel points and announces the files it wrote
    /// (the window's runs); the unattended start has neither, and stops only
    /// for the program's end.
    bool interactive() const;
    /// How an entry ends whose steps raised (after the guard's report).
    EntryEnd afterFailure() const;
    /// After the last entry, before the final progress message; the run
    /// announced `filesAnnounced` files and wrote `filesWritten`.
    void endOfRun(bool cancelled, int filesAnnounced, int filesWritten,
                  RunObserver& observer) const;

private:
    const RunRequest& r_;
};

} // namespace pixtrimmo
