#pragma once

#include <cstdint>
#include <string>

namespace pixtrimmo {

/// A picture's size in pixels.
struct PictureSize {
    int width = 0;
    int height = 0;
    bool operator==(const PictureSize&) const = default;
};

/// The most pixels a source picture may have; larger ones are refused from
/// their header, before anything is allocated.
constexpr std::uint64_t MaxSourcePixels = std::uint64_t{1} << 29;

/// "the picture has W x H pixels, more than the limit of N megapixels".
std::string TooLargeText(std::int64_t w, std::int64_t h, std::uint64_t limit = MaxSourcePixels);

} // namespace pixtrimmo
