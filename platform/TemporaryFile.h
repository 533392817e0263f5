#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/FileSystem.h"

namespace pixtrimmo {

// Files appear at their destination only whole: the bytes go into a
// temporary file beside the destination (".pxt-" + 8 random characters +
// ".tmp"), which is renamed into place. The temporary file is locked while
// the process that made it lives, so that a later run can tell a dead
// process's leftovers from a file still being made.

/// A finished temporary file. It stays locked until this object is
/// destroyed; the file itself stays until it is committed or swept.
class TemporaryFile {
public:
    TemporaryFile() = default;
    TemporaryFile(std::string path, int error, int lockFd)
        : path_(std::move(path)), error_(error), lockFd_(lockFd) {}
    TemporaryFile(TemporaryFile&& other) noexcept;
    TemporaryFile& operator=(TemporaryFile&& other) noexcept;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile();

    /// The temporary file; empty when the write failed (nothing is left).
    const std::string& path() const { return path_; }
    /// The system's error number of the failure; 0 when written.
    int error() const { return error_; }

private:
    std::string path_;
    int error_ = 0;
    int lockFd_ = -1;
};

/// Told the path of a temporary file as soon as it has one.
using TemporaryCreated = std::function<void(const std::string& tempPath)>;

/// Writes the bytes into a new temporary file in the destination's folder:
/// every write checked, the modification time set to the nanosecond (none
/// leaves the time of writing), flushed to the disk, closed. Any failure
/// removes the temporary file and is returned as the error. `created` hears
/// of the file before anything is written into it.
TemporaryFile WriteTemporaryBeside(const std::string& destination,
                                   const std::vector<std::uint8_t>& bytes,
                                   std::optional<FileTime> modified = std::nullopt,
                                   const TemporaryCreated& created = {});

/// Renames a finished temporary file over the destination. On failure the
/// temporary file is removed. Returns the system's error number, 0 when done.
int CommitTemporary(const std::string& tempPath, const std::string& destination);

/// WriteTemporaryBeside, then CommitTemporary. 0 when the destination holds
/// the bytes; otherwise the error, and the destination is as it was.
int WriteFileSafely(const std::string& destination, const std::vector<std::uint8_t>& bytes,
                    std::optional<FileTime> modified = std::nullopt);

/// Holds a finished temporary file of another process of this run (a
/// worker's) until it is renamed or removed: a shared lock beside the
/// maker's, which lets go only after this one is taken, keeps sweeps away.
/// Returns the descriptor to close afterwards; -1 when the file is gone.
int HoldTemporary(const std::string& tempPath);

/// True for names of the form the temporary files take.
bool IsTemporaryName(const std::string& name);

/// Removes the temporary files in the tree below `folder` whose makers are
/// gone (no lock is held on them). Links are not followed. Returns how many
/// were removed.
int RemoveStaleTemporaries(const std::string& folder);

/// Removes the temporary files beside `path` (in its folder, not below)
/// whose makers are gone: what a maker stopped between naming its file and
/// telling of it leaves. Nothing for a path without a folder.
int RemoveStaleTemporariesBeside(const std::string& path);

/// Writes `bytes` beside `path` and renames it over `path` (WriteFileSafely),
/// so that a failure never leaves a broken file where a good one was. Throws
/// FileWriteError naming the file and the reason.
void WriteFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes);

} // namespace pixtrimmo
