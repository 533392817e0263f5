#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pixtrimmo {

// File-system helpers shared by the engine, the renamer and the settings.

/// True when a file (anything but a folder) exists at the path; links followed.
bool FileExists(const std::string& path);
/// True when a folder exists at the path; links followed.
bool DirectoryExists(const std::string& path);
/// Creates the folder with all missing parents; true when it exists afterwards.
bool ForceDirectories(const std::string& path);
/// The same, giving the system's error number when the folder is not there
/// afterwards (0 when it is).
int CreateFolders(const std::string& path);
/// True when both paths lead (through links) to the same file or folder:
/// same device, same inode.
bool SameFile(const std::string& a, const std::string& b);
/// A name is hidden when it begins with a dot.
bool IsHiddenName(const std::string& name);

/// A file's modification time, to the nanosecond, any year.
struct FileTime {
    std::int64_t seconds = 0;     // since 1970-01-01 00:00 UTC; negative before
    std::int64_t nanoseconds = 0; // 0 to 999,999,999
    auto operator<=>(const FileTime&) const = default;
};
/// The file's modification time; none when it cannot be read.
std::optional<FileTime> ModificationTime(const std::string& path);

/// Packed local date-and-time of the file's last modification (seconds in
/// two-second steps, odd seconds rounded down); -1 when it cannot be read.
std::int32_t FileAgePacked(const std::string& path);
/// Sets the file's modification time from a packed local date-and-time.
/// False when the value is invalid or the file cannot be changed.
bool SetFileAgePacked(const std::string& path, std::int32_t packed);
/// The packed form of a broken-down local time (seconds rounded down to even).
std::int32_t PackLocalTime(int year, int month, int day, int hour, int minute, int second);
/// The time a packed local date-and-time stands for; false when it is invalid.
bool UnpackLocalTime(std::int32_t packed, std::time_t& when);

/// Makes the file writable by its owner (the form of "clear read-only" here).
bool MakeOwnerWritable(const std::string& path);

/// Renames without ever replacing an existing file, also not through a race.
/// False when the target exists or the rename fails.
bool RenameNoReplace(const std::string& from, const std::string& to);

/// A file that could not be written, with the system's error number.
class FileWriteError : public std::runtime_error {
public:
    FileWriteError(const std::string& path, int error);
    const std::string& path() const { return path_; }
    int error() const { return error_; }

private:
    std::string path_;
    int error_;
};

/// Reads a whole file; throws std::runtime_error naming the file and the reason.
std::vector<std::uint8_t> ReadWholeFile(const std::string& path);

} // namespace pixtrimmo
