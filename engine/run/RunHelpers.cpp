#include "engine/run/RunHelpers.h"

#include "platform/FileSystem.h"

void CopySourceDate::readFrom(const std::string& sourcePath) {
    time_ = ModificationTime(sourcePath);
}
