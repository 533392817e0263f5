#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace pixtrimmo {

// Numbers of a TIFF structure (an EXIF block from its "II"/"MM" header on),
// in the structure's own byte order. Offsets count from the header.

constexpr std::size_t kTiffHeaderSize = 8;
constexpr std::size_t kTiffEntrySize = 12;

/// True for Motorola order ("MM"), false for Intel ("II"); nullopt when the
/// bytes do not start with a TIFF header (byte-order mark and 42).
std::optional<bool> TiffBigEndian(const std::vector<std::uint8_t>& tiff);

class TiffBytes {
public:
    TiffBytes(const std::vector<std::uint8_t>& bytes, bool bigEndian)
        : bytes_(bytes), bigEndian_(bigEndian) {}

    std::size_t size() const { return bytes_.size(); }
    bool bigEndian() const { return bigEndian_; }
    /// True when [at, at + length) lies inside the bytes.
    bool holds(std::uint64_t at, std::uint64_t length) const {
        return at <= bytes_.size() && length <= bytes_.size() - at;
    }
    /// The `width`-byte number at `at` (1 to 4 bytes, inside the bytes).
    std::uint32_t read(std::size_t at, int width) const;

private:
    const std::vector<std::uint8_t>& bytes_;
    bool bigEndian_;
};

/// Writes `value` as a `width`-byte number (1 to 4 bytes) at `at`.
void WriteTiffNumber(std::uint8_t* at, std::uint32_t value, int width, bool bigEndian);

} // namespace pixtrimmo
