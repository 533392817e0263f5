#pragma once

#include <memory>

#include "engine/run/Entry.h"
#include "engine/run/RunTypes.h"

namespace pixtrimmo {

// The making of each run's files.
std::unique_ptr<FileConverter> MakeEdgeConverter();
std::unique_ptr<FileConverter> MakeSizeConverter();
std::unique_ptr<FileConverter> MakeUnattendedBmpConverter();
std::unique_ptr<FileConverter> MakeUnattendedJpegConverter();
/// The converter of the mode's run.
std::unique_ptr<FileConverter> MakeFileConverter(RunMode mode);

} // namespace pixtrimmo
