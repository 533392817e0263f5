/*
 * Tells the byte order of a TIFF structure from its header and converts numbers between bytes and
 * integers in that order.
 */
#include "engine/metadata/TiffBytes.h"

namespace pixtrimmo {

std::optional<bool> TiffBigEndian(const std::vector<std::uint8_t>& tiff) {
    if (tiff.size() < kTiffHeaderSize)
        return std::nullopt;
    const bool intel = tiff[0] == 'I' && tiff[1] == 'I';
    const bool motorola = tiff[0] == 'M' && tiff[1] == 'M';
    if (!intel && !motorola)
        return std::nullopt;
    // The 42 must read right in the order the mark names: 2A 00 after "II", 00 2A after "MM".
    if (TiffBytes(tiff, motorola).read(2, 2) != 42)
        return std::nullopt;
    return motorola;
}

std::uint32_t TiffBytes::read(std::size_t at, int width) const {
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i) {
        // Most significant byte first: 12 01 gives 0x0112 in Intel order.
        const std::uint32_t byte = bytes_[at + std::size_t(bigEndian_ ? i : width - 1 - i)];
        value = (value << 8) | byte;
    }
    return value;
}

void WriteTiffNumber(std::uint8_t* at, std::uint32_t value, int width, bool bigEndian) {
    for (int i = 0; i < width; ++i)
        at[bigEndian ? width - 1 - i : i] = std::uint8_t(value >> (8 * i));
}

} // namespace pixtrimmo
