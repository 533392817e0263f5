#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace pixtrimmo {

// Small EXIF blocks built in tests: TIFF structures in Intel order.

using Bytes = std::vector<std::uint8_t>;

Bytes Text(const std::string& text);
Bytes Concat(std::initializer_list<Bytes> parts);

struct TiffEntry {
    std::uint16_t tag;
    std::uint16_t type;
    Bytes value; // count is the value's size for ASCII/UNDEFINED, else 1
};

/// Intel-order numbers.
void Put16(Bytes& b, std::size_t at, unsigned v);
void Put32(Bytes& b, std::size_t at, std::uint32_t v);

/// A TIFF structure: IFD0 at 8 with the given entries and their long values,
/// and IFD1 with a JPEG thumbnail of `thumbnailSize` (at least 4) bytes when
/// that is not 0.
/// IFD0's entry i starts at 8 + 2 + 12 * i.
Bytes BuildTiff(const std::vector<TiffEntry>& ifd0, std::size_t thumbnailSize = 0);

/// APP1 data: "Exif", two zero bytes and the TIFF structure.
Bytes ExifData(const Bytes& tiff);

/// `length` bytes of `c` ending in a zero byte.
Bytes Ascii(std::size_t length, char c);

} // namespace pixtrimmo
