/*
 * Reads a file's modification time and keeps it for later.
 */
#include "engine/run/RunHelpers.h"

#include "platform/FileSystem.h"

namespace pixtrimmo {

void CopySourceDate::readFrom(const std::string& sourcePath) {
    time_ = ModificationTime(sourcePath);
}

} // namespace pixtrimmo
