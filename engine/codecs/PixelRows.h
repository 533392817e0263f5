#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace pixtrimmo {

/// Decoded 8-bit pixels as a decoder hands them out: `height` rows from the
/// top, each `stride` bytes after the one before; `channels` 1 (grey),
/// 3 (red, green, blue) or 4 (red, green, blue, alpha) per pixel.
struct PixelRows {
    int width = 0;
    int height = 0;
    int channels = 0;
    const std::uint8_t* data = nullptr;
    std::size_t stride = 0;
};

/// Takes the pixels while they are valid (during the call); false when it
/// could not.
using PixelSink = std::function<bool(const PixelRows&)>;

/// Where a decoder writes its rows as it decodes them, with no buffer of its
/// own in between. The order of the colour bytes is the one the caller asked
/// the decoder for.
class RowTarget {
public:
    virtual ~RowTarget() = default;
    /// The size and the bytes per pixel: 1 (grey), 3 (colour) or 4 (colour
    /// and alpha); false when the picture cannot be held.
    virtual bool start(int width, int height, int channels) = 0;
    /// Row `y` from the top, `width` * channels bytes.
    virtual std::uint8_t* row(int y) = 0;
    /// False when the rows must come once each, from the top (the row last
    /// asked for may be asked again): they do not stay once written.
    virtual bool keepsRows() const { return true; }
};

/// How a decoder fared with a file.
enum class DecodeResult {
    NotRecognised, // not a format of this decoder: nothing was tried
    Failed,        // recognised but not decoded (the library reported why)
    Decoded,       // the sink took the pixels
};

} // namespace pixtrimmo
