#pragma once

#include <optional>
#include <string>

#include "platform/FileSystem.h"

namespace pixtrimmo {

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

} // namespace pixtrimmo
