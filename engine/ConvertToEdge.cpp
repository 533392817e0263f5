#include "MorePic.h"

// Placeholder until the edge-length run lands.
TargetSize ComputeTargetSize(std::uint32_t, std::uint32_t, int, int) { return {}; }

int ConvertPICsWholeTree(WindowHandle, const std::string&, std::string, std::uint32_t,
                         std::uint32_t, const std::string&, std::uint8_t, std::uint32_t,
                         std::uint32_t, bool, bool, ErrorLogLines&) {
    return -26001;
}
