#pragma once

#include <cstdint>
#include <string>

/// Carries the source file's date to a new file: read before the new file
/// is made, and set on it before it appears at its destination (the write
/// takes `packed()`).
class CopySourceDate {
public:
    /// The source's packed local modification time (-1 = invalid).
    void readFrom(const std::string& sourcePath);
    std::int32_t packed() const { return packed_; }

private:
    std::int32_t packed_ = -1;
};
