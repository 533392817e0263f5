#include "MorePic.h"

// Placeholder until the file-size run lands.
int ConvertPICsWholeTree2(WindowHandle, const std::string&, std::string, const std::string&,
                          std::uint32_t, const std::string&, std::uint8_t, std::uint32_t,
                          std::uint32_t, bool, bool, ErrorLogLines&) {
    return -26101;
}
