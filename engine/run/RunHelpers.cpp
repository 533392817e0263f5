#include "engine/run/RunHelpers.h"

#include "platform/FileSystem.h"

void CopySourceDate::readFrom(const std::string& sourcePath) {
    packed_ = FileAgePacked(sourcePath);
}
