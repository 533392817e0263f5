/*
 * Finds the orientation entry by walking IFD0 and overwrites its value in place, so the structure
 * keeps its size and offsets.
 */
#include "engine/metadata/TiffOrientation.h"

#include "engine/metadata/TiffBytes.h"

namespace pixtrimmo {

namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kTypeShort = 3;

} // namespace

bool SetOrientationNormal(std::vector<std::uint8_t>& tiff) {
    const std::optional<bool> bigEndian = TiffBigEndian(tiff);
    if (!bigEndian)
        return false;
    const TiffBytes bytes(tiff, *bigEndian);
    const std::size_t ifd0 = bytes.read(4, 4);
    // The header check ensured at least 8 bytes, so size() - 2 cannot wrap; the two-byte entry
    // count has to fit at the offset.
    if (ifd0 < kTiffHeaderSize || ifd0 > tiff.size() - 2)
        return false;
    const std::size_t count = bytes.read(ifd0, 2);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = ifd0 + 2 + i * kTiffEntrySize;
        if (entry + kTiffEntrySize > tiff.size())
            return false;
        if (bytes.read(entry, 2) != kOrientationTag)
            continue;
        // A short with count 1 sits in the first two bytes of the value field.
        if (bytes.read(entry + 2, 2) != kTypeShort || bytes.read(entry + 4, 4) != 1)
            return false;
        // The value field starts 8 bytes into the entry, after tag, type and count.
        WriteTiffNumber(tiff.data() + entry + 8, 1, 2, *bigEndian);
        return true;
    }
    return false;
}

} // namespace pixtrimmo
