#pragma once

#include <string>

namespace pixtrimmo {

/// Writes a small file holding `content`, last modified on 28 January 2019 at
/// 04:27:23 local time (an odd second).
void WriteCameraFile(const std::string& path, const std::string& content);

} // namespace pixtrimmo
