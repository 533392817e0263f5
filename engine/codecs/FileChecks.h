#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pixtrimmo {

/// The result of CheckFileTypes; callers read IsValid and Messages.
struct ValidationInfoStruct {
    std::uint8_t Checked = 0;
    std::uint8_t IsValid = 0;
    std::uint8_t Checked2 = 0;
    std::string Text;
    /// What a JPEG walk that stopped at a scan or out of step, or failed to
    /// read, has to say about the file, in order: the user is shown each.
    std::vector<std::string> Messages;
};

/// Dispatches by extension to the JPEG or BMP check; other extensions stay invalid.
void CheckFileTypes(const std::string& fileName, ValidationInfoStruct& info);
void get_jpeg_size(const std::string& fileName, ValidationInfoStruct& info);
void check_bmp_header(const std::string& fileName, ValidationInfoStruct& info);

} // namespace pixtrimmo
