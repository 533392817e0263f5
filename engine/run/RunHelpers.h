#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/FileSystem.h"
#include "platform/WindowMessages.h"

/// Set by the main window's cancel button, cleared before each run; the
/// engine only reads it.
extern bool CancelRequested;
/// The engine's last status text, posted with WM_STATUSTEXT.
extern std::string LastActionText;

/// WM_CURRENTFILE (0, path), then pending messages are processed.
void PostCurrentFile(WindowHandle target, const std::string& path);
/// WM_STATUSTEXT (0, LastActionText), then pending messages are processed.
void PostStatusText(WindowHandle target);
/// WM_PROGRESS (index + 1, total), then pending messages are processed.
void PostProgress(WindowHandle target, int index, int total);
/// WM_PROGRESS (index + 1, 0); pending messages are not processed.
void PostRunEnd(WindowHandle target, int index);

/// Carries the source file's date to a new file: read before the new file
/// is made, and set on it before it appears at its destination (the write
/// takes `time()`). The modification time goes over to the nanosecond, of
/// any year, not in the packed two-second form.
class CopySourceDate {
public:
    void readFrom(const std::string& sourcePath);
    /// The source's modification time; none when it could not be read.
    const std::optional<FileTime>& time() const { return time_; }

private:
    std::optional<FileTime> time_;
};
