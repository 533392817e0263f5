#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "files/FileLists.h"
#include "engine/run/RunTypes.h"

namespace pixtrimmo {

// What keeps a run from losing anything: the source folder is never the
// destination, no file is written over its own source or any other original,
// no folder or file is passed over without a word, and a full disk stops the
// run.

/// True when the destination folder is the source folder, by whatever path
/// (links, other spellings): same device and inode.
bool DestinationIsSourceFolder(const RunRequest& request);

/// The result of a run refused because its destination is its source folder.
int SameFolderRefusal(RunMode mode);

/// True when the destination is the source file itself, or lies in the
/// source's own folder (same device and inode, through any link); the file
/// is then skipped with a problem.
bool WritesOverSource(const std::string& source, const std::string& destination,
                      RunObserver& observer);

/// Why a source cannot be opened for reading; empty when it can.
std::string UnreadableReason(const std::string& path);

/// The file list of a run; every folder that could not be read is told.
std::unique_ptr<FileList> ListRunFiles(const std::string& root, const std::string& mask,
                                       RunObserver& observer, LeftOutFolder* leftOut = nullptr);

/// The files of a run: the whole tree below `request.source` as
/// GetFileListEx lists it, or the files the request lists (see ListedFiles),
/// both without the tree of the destination folder (`destinationReached`
/// tells whether the walk came to it); the folders that cannot be read and
/// the listed files outside the source or unreadable are told to the
/// observer.
FileList RunFileList(const RunRequest& request, const std::string& extensions,
                     RunObserver& observer, bool* destinationReached = nullptr);

/// Keeps a run from writing over its originals: the files of its source tree
/// that it did not write itself, whether they were there at its start or
/// came since. A destination lies in the source tree when the destination
/// folder does (by its path, through links, or where the source's listing
/// came to it), or when its own folder leads into the source tree. Files are
/// told apart by device and inode, so that no link or other spelling hides
/// one.
class OriginalsGuard {
public:
    /// Guards nothing.
    OriginalsGuard() = default;
    /// `destinationReached`: the listing of the source tree came to the
    /// destination folder.
    OriginalsGuard(const RunRequest& request, bool destinationReached);

    /// The problem of writing `destination` for `source` when a file there
    /// is an original; none when it may be written. A destination that is
    /// the source itself or lies in its folder is left to WritesOverSource.
    std::optional<Problem> refusal(const std::string& source, const std::string& destination) const;
    /// Takes the file the run wrote at `destination` as its own.
    void wrote(const std::string& destination);

private:
    using FileId = std::pair<std::uint64_t, std::uint64_t>; // device, inode

    std::optional<FileId> source_; // the source folder
    bool inside_ = false;          // the destination folder lies in the source tree
    std::set<FileId> written_;
};

/// Watches the files that found no room on the disk: after three in a row
/// the run stops, with one message.
class DiskFullWatch {
public:
    explicit DiskFullWatch(RunReport& report) : report_(report), seen_(report.problems.size()) {}
    /// After each entry; true when the run is to stop.
    bool stopsAfter(bool written, RunObserver& observer);

private:
    RunReport& report_;
    std::size_t seen_;
    int inARow_ = 0;
};

} // namespace pixtrimmo
