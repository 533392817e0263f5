/*
 * Rewrites the orientation entry of a TIFF block to 1, in place and without changing its size.
 * SetOrientationNormal takes the byte order from the first two bytes, then reads and writes
 * through TiffBytes, which does no bounds checks of its own.
 */
#include "TiffOrientation.h"

#include <cstddef>

namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kTypeShort = 3;
constexpr std::size_t kEntrySize = 12;

class TiffBytes {
public:
    TiffBytes(std::vector<std::uint8_t>& bytes, bool bigEndian)
        : bytes_(bytes), bigEndian_(bigEndian) {}

    // Bytes are taken most significant first: 2A 00 in Intel order is read from its second byte
    // and gives 42.
    std::uint32_t read(std::size_t at, int width) const {
        std::uint32_t value = 0;
        for (int i = 0; i < width; ++i) {
            const std::uint32_t byte = bytes_[at + std::size_t(bigEndian_ ? i : width - 1 - i)];
            value = (value << 8) | byte;
        }
        return value;
    }
    void write16(std::size_t at, std::uint16_t value) {
        bytes_[at + (bigEndian_ ? 0 : 1)] = std::uint8_t(value >> 8);
        bytes_[at + (bigEndian_ ? 1 : 0)] = std::uint8_t(value & 0xFF);
    }

private:
    std::vector<std::uint8_t>& bytes_;
    bool bigEndian_;
};

} // namespace

bool SetOrientationNormal(std::vector<std::uint8_t>& tiff) {
    if (tiff.size() < 8)
        return false;
    const bool intel = tiff[0] == 'I' && tiff[1] == 'I';
    const bool motorola = tiff[0] == 'M' && tiff[1] == 'M';
    if (!intel && !motorola)
        return false;
    TiffBytes bytes(tiff, motorola);
    if (bytes.read(2, 2) != 42)
        return false;
    const std::size_t ifd0 = bytes.read(4, 4);
    // The size is at least 8 here, so the subtraction cannot wrap; the limit leaves room for the
    // two-byte entry count.
    if (ifd0 < 8 || ifd0 > tiff.size() - 2)
        return false;
    const std::size_t count = bytes.read(ifd0, 2);
    for (std::size_t i = 0; i < count; ++i) {
        // Entries follow the count: with ifd0 at 8, entry 1 starts at 8 + 2 + 12 = 22.
        const std::size_t entry = ifd0 + 2 + i * kEntrySize;
        if (entry + kEntrySize > tiff.size())
            return false;
        if (bytes.read(entry, 2) != kOrientationTag)
            continue;
        // A short with count 1 sits in the first two bytes of the value field.
        if (bytes.read(entry + 2, 2) != kTypeShort || bytes.read(entry + 4, 4) != 1)
            return false;
        bytes.write16(entry + 8, 1);
        return true;
    }
    return false;
}
