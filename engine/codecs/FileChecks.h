#pragma once

#include <cstdint>
#include <string>

namespace pixtrimmo {

/// The result of CheckFileTypes; callers read IsValid only.
struct ValidationInfoStruct {
    std::uint8_t Checked = 0;
    std::uint8_t IsValid = 0;
    std::uint8_t Checked2 = 0;
    std::string Text;
};

/// Dispatches by extension to the JPEG or BMP check; other extensions stay invalid.
void CheckFileTypes(const std::string& fileName, ValidationInfoStruct& info);
void get_jpeg_size(const std::string& fileName, ValidationInfoStruct& info);
void check_bmp_header(const std::string& fileName, ValidationInfoStruct& info);

} // namespace pixtrimmo
