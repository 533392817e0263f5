#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "engine/run/RunPolicy.h"
#include "engine/run/RunSafety.h"
#include "engine/run/RunSteps.h"
#include "engine/run/RunTypes.h"

namespace pixtrimmo {

// The one tree-run driver: it lists the files, guards each entry, keeps the
// cancel points, counts and reports progress and ends the run. The mode's
// policy decides in the run's process; its converter (there or in a worker)
// supplies the per-file steps.

struct EntryResult {
    EntryEnd end = EntryEnd::Skipped;
    std::string destination;
    bool written = false;      // a file was written in this run
    bool keptExisting = false; // the destination existed and was kept
    bool picture = true;       // false for a file that is no supported picture
    int widthIn = 0;           // the source's size, when it was read
    int heightIn = 0;
    int widthOut = 0; // the written picture's size
    int heightOut = 0;
    int trials = 0;
    Thumbnail thumbnail; // of the written file, when the request asks for one
};

/// The start every picture entry shares: the status text (the destination's
/// name), then the entry is skipped when the file is no supported picture or
/// its destination exists and is kept. True when the entry goes on.
bool StartPictureEntry(const std::string& path, const RunRequest& request, EntryResult& result,
                       RunObserver& observer);

/// The destination's check at the start of an entry: it must not be the
/// source, and it is kept when it exists (unless overwritten or updated).
/// True when the entry goes on.
bool MayWriteDestination(const std::string& path, const RunRequest& request, EntryResult& result,
                         RunObserver& observer);

/// One mode's per-file steps, with the source of the entry in hand.
class FileConverter {
public:
    explicit FileConverter(const RunRequest& request)
        : r_(request), policy_(request), source_(request.memoryLimitMiB << 20) {}
    virtual ~FileConverter() = default;
    /// Converts the entry at `index` of `total`; tells its own status texts
    /// and problems. May raise: the driver's guard catches everything.
    virtual EntryResult convert(const std::string& path, int index, int total,
                                RunObserver& observer) = 0;
    /// The size in the source's header; the source stays in hand for `convert`.
    PictureSize sourceSize(const std::string& path) { return source_.size(path); }
    /// Lets go of the source in hand (at the end of each entry).
    void releaseSource() { source_.release(); }
    const RunPolicy& policy() const { return policy_; }

protected:
    const RunRequest& r_;
    const RunPolicy policy_;
    SourceInHand source_;
};

/// Converts one entry under the entry's guard: nothing it raises ends the run.
EntryResult ConvertGuarded(FileConverter& converter, const std::string& path, int index, int total,
                           RunObserver& observer);

/// The driver's bookkeeping between the entries of a run.
struct TreeProgress {
    const RunPolicy& policy;
    RunObserver& observer;
    RunReport& report;
    int total = 0;
    int reached = 0;                // index of the last entry taken
    int announced = 0;              // written files announced
    std::size_t problemsBefore = 0; // the report's problems when the entry began
    DiskFullWatch diskFull{report};
    /// Entries whose destination an earlier entry of the run has: the
    /// problem told instead of converting them.
    std::map<int, Problem> clashes = {};
    /// The files of the source tree that no entry may replace.
    OriginalsGuard originals = {};

    /// Whether the run is to stop for a cancel (the window's runs) or for
    /// the program's end (every run).
    bool cancelled();
    /// The problem of the entry at `index` when an earlier entry of the run
    /// goes to its destination; none when the destination is its own.
    std::optional<Problem> clashOf(int index) const;
    /// The problem told instead of converting the entry at `index` (its
    /// `source`): a clash, or a destination that would replace an original;
    /// none when the entry goes on.
    std::optional<Problem> refusalOf(int index, const std::string& source) const;
    /// Marks the start of an entry's results.
    void beginEntry(int index);
    /// Counts an entry, announces its file; false when the run stops here.
    /// `milliseconds` is the time its conversion took.
    bool finishEntry(const EntryResult& entry, const std::string& source, double milliseconds);
};

/// Whether the entry's destination exists and is kept: without overwrite it
/// is, unless an update finds it older than its source.
bool KeepsExistingDestination(const RunRequest& request, const std::string& source,
                              const std::string& destination);

/// Converts the listed entries and hands each result to `run`.
using ConvertEntries =
    std::function<void(const RunRequest& request, const FileList& list, TreeProgress& run)>;

/// Converts the entries one after the other in this process.
void ConvertInProcess(FileConverter& converter, const FileList& list, TreeProgress& run);

/// Runs the request's mode over its files with `convert`: lists them,
/// reports what happened, and ends the run.
RunReport RunTree(const RunRequest& request, RunObserver& observer, const std::atomic<bool>& cancel,
                  const ConvertEntries& convert);

} // namespace pixtrimmo
