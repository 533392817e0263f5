#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/run/DestinationWriter.h"
#include "engine/run/Entry.h"
#include "engine/run/EntryGate.h"
#include "engine/run/RunSafety.h"
#include "engine/run/RunTypes.h"

namespace pixtrimmo {

// The one tree-run driver: it lists the files, sets out each entry once,
// guards it, keeps the cancel points, counts and reports progress and ends
// the run. The mode's converter (here or in a worker) makes the files; the
// driver writes them.

/// The entries of a run as its driver keeps them: each set out once, the
/// ones refused before converting, and the count after each.
class TreeEntries {
public:
    /// `destinationReached`: the listing of the source tree came to the
    /// destination folder.
    TreeEntries(const RunRequest& request, const FileList& list, RunObserver& observer,
                RunReport& report, bool destinationReached);

    int total() const { return static_cast<int>(list_.size()); }
    RunObserver& observer() const { return observer_; }
    const EntryGate& gate() const { return gate_; }

    /// The source of the entry at `index`.
    const std::string& source(int index) const { return list_[index]; }
    /// The entry at `index`, set out as it is taken.
    Entry entry(int index) const;
    /// The problem told instead of converting the entry at `index`: its
    /// destination is an earlier entry's, or would replace an original;
    /// none when the entry goes on.
    std::optional<Problem> refusalOf(int index) const;
    /// The problem of putting a file made elsewhere at `destination`, just
    /// before it is renamed there: an original that came there meanwhile.
    std::optional<Problem> replacesOriginal(const std::string& source,
                                            const std::string& destination) const;

    /// Marks the start of the entry at `index`.
    void beginEntry(int index);
    /// Counts the entry begun last, announces its file; false when the run
    /// stops here. `milliseconds` is the time its conversion took.
    bool finishEntry(const EntryResult& entry, double milliseconds);
    /// Whether the run is to stop for a cancel (the window's runs) or for
    /// the program's end (every run); once it is, it stays so.
    bool cancelled();

    /// Lists every picture with the destination it would get, the clashes
    /// and the refusals, and writes nothing.
    void listDryRun();
    /// Index of the last entry taken.
    int reached() const { return reached_; }
    /// Written files announced.
    int announced() const { return announced_; }

private:
    /// Where the entry's file goes; empty when the entry writes none.
    const std::string& writtenDestination(int index) const;
    std::optional<Problem> clashOf(int index) const;

    const RunRequest& request_;
    const FileList& list_;
    RunObserver& observer_;
    RunReport& report_;
    EntryGate gate_;
    std::vector<std::string> destinations_;
    std::vector<bool> pictures_;
    /// Entries whose destination an earlier entry of the run has: the
    /// problem told instead of converting them.
    std::map<int, Problem> clashes_;
    /// The files of the source tree that no entry may replace.
    OriginalsGuard originals_;
    DiskFullWatch diskFull_;
    int reached_ = 0;
    int announced_ = 0;
    std::size_t problemsBefore_ = 0; // the report's problems when the entry began
    bool cancelled_ = false;
};

/// Converts one entry under the entry's guard (nothing it raises ends the
/// run): its start, the converter's file, and its write through `writer`.
/// The source in hand is let go when it ends.
EntryResult ConvertEntry(FileConverter& converter, const Entry& entry, const EntryGate& gate,
                         DestinationWriter& writer, RunObserver& observer);

/// Converts the listed entries and hands each result to `run`.
using ConvertEntries =
    std::function<void(const RunRequest& request, const FileList& list, TreeEntries& run)>;

/// Converts the entries one after the other in this process.
void ConvertInProcess(FileConverter& converter, TreeEntries& run);

/// Runs the request's mode over its files with `convert`: lists them,
/// reports what happened, and ends the run.
RunReport RunTree(const RunRequest& request, RunObserver& observer, const std::atomic<bool>& cancel,
                  const ConvertEntries& convert);

} // namespace pixtrimmo
