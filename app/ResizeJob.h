#pragma once

#include <cstdint>
#include <string>

namespace pixtrimmo {

/// The parameters of one batch run, kept by the main window.
struct ResizeJob {
    std::string SourcePath;      // ends with '/'
    std::string DestinationPath; // ends with '/'; empty = derived from the source
    std::uint32_t MaxWidth = 0;
    std::uint32_t MaxHeight = 0;
    std::int32_t PixelSize = 0; // edge length of the unattended run
    std::uint32_t TargetKB = 0;
    std::string StampText;
    std::uint8_t StampPosition = 3;
    bool Overwrite = false;
    bool Unattended = false;
    int PixelPreset = 0; // 0 = the free value
    int KBPreset = 0;    // 0 = the free value
};

} // namespace pixtrimmo
