#pragma once

#include <cstdint>
#include <string>
#include <vector>

// File-system helpers shared by the engine, the renamer and the settings.

/// True when a file (anything but a folder) exists at the path; links followed.
bool FileExists(const std::string& path);
/// True when a folder exists at the path; links followed.
bool DirectoryExists(const std::string& path);
/// Creates the folder with all missing parents; true when it exists afterwards.
bool ForceDirectories(const std::string& path);
/// A name is hidden when it begins with a dot.
bool IsHiddenName(const std::string& name);

/// Packed local date-and-time of the file's last modification (seconds in
/// two-second steps, odd seconds rounded down); -1 when it cannot be read.
std::int32_t FileAgePacked(const std::string& path);
/// Sets the file's modification time from a packed local date-and-time.
/// False when the value is invalid or the file cannot be changed.
bool SetFileAgePacked(const std::string& path, std::int32_t packed);
/// The packed form of a broken-down local time (seconds rounded down to even).
std::int32_t PackLocalTime(int year, int month, int day, int hour, int minute, int second);

/// Makes the file writable by its owner (the form of "clear read-only" here).
bool MakeOwnerWritable(const std::string& path);

/// Renames without ever replacing an existing file, also not through a race.
/// False when the target exists or the rename fails.
bool RenameNoReplace(const std::string& from, const std::string& to);

/// A fresh, hidden temporary name in the same folder as `path`.
std::string TempPathBeside(const std::string& path);

/// Where temporary files of finished writes go. Without a handler they are
/// renamed into place at once; a worker process hands them to its run,
/// which renames them in file order.
class TemporaryFileHandler {
public:
    virtual ~TemporaryFileHandler() = default;
    /// A temporary file is about to be made.
    virtual void created(const std::string& tempPath) = 0;
    /// The temporary file is complete and stands for `path`.
    virtual void finished(const std::string& tempPath, const std::string& path) = 0;
    /// The temporary file that stands for `path`; empty when none.
    virtual std::string pending(const std::string& path) const = 0;
};

/// Installs the handler for this process (null: rename at once).
void InstallTemporaryFileHandler(TemporaryFileHandler* handler);

/// The file that holds what is to become `path`: its pending temporary
/// file, or `path` itself.
std::string PendingFileFor(const std::string& path);

/// Writes `bytes` beside `path` and renames it over `path`, so that a failure
/// never leaves a broken file where a good one was. Throws std::runtime_error
/// naming the file and the reason.
void WriteFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes);

/// Renames a finished temporary file over `path`; removes it on failure.
/// Throws std::runtime_error naming the file and the reason.
void ReplaceFileWith(const std::string& tempPath, const std::string& path);

/// Reads a whole file; throws std::runtime_error naming the file and the reason.
std::vector<std::uint8_t> ReadWholeFile(const std::string& path);
