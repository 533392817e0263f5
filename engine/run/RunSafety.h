#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "files/FileLists.h"
#include "engine/run/RunTypes.h"

namespace pixtrimmo {

// What keeps a run from losing anything: the source folder is never the
// destination, no file is written over its own source, no folder or file is
// passed over without a word, and a full disk stops the run.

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
                                       RunObserver& observer);

/// The files of a run: the whole tree below `request.source` as
/// GetFileListEx lists it, or the files the request lists (see ListedFiles);
/// what is left out is told to the observer.
FileList RunFileList(const RunRequest& request, const std::string& extensions,
                     RunObserver& observer);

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
