#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace pixtrimmo {

/// Bytes needed to tell how a BMP stores its rows: the file header and the
/// info header up to its compression field.
constexpr std::size_t BmpRowsHeaderSize = 34;

/// The refusal of a BMP whose rows run top down in run-length data.
inline const std::string TopDownRunLengthText = "a top-down BMP cannot be run-length compressed";

/// True when a BMP with a Windows info header (40 bytes or more) stores its
/// rows top down (a negative height) and compresses them as RLE8 or RLE4:
/// the format allows run-length data only bottom up. The old OS/2 header
/// has no sign to its height and no compression.
inline bool BmpTopDownRunLength(std::span<const std::uint8_t> head) {
    if (head.size() < BmpRowsHeaderSize)
        return false;
    const auto le32 = [head](std::size_t at) {
        return head[at] | (head[at + 1] << 8) | (head[at + 2] << 16) |
               (std::uint32_t{head[at + 3]} << 24);
    };
    const bool topDown = static_cast<std::int32_t>(le32(22)) < 0;
    const std::uint32_t compression = le32(30);
    return le32(14) >= 40 && topDown && (compression == 1 || compression == 2);
}

} // namespace pixtrimmo
