#include "engine/codecs/Orientation.h"

#include <cstring>

namespace pixtrimmo {

void CopyUpright(const PixelGrid& stored, const PixelGrid& upright, int pixelBytes,
                 int orientation) {
    const auto bytes = static_cast<std::size_t>(pixelBytes);
    const int w = stored.width;
    const int h = stored.height;
    // Each upright pixel (x, y) comes from the stored column sx and row sy.
    const bool swap = SwapsSides(orientation);
    const bool mirrorX = orientation == 2 || orientation == 3 || orientation == 7 ||
                         orientation == 8; // sx counts from the right
    const bool mirrorY = orientation == 3 || orientation == 4 || orientation == 6 ||
                         orientation == 7; // sy counts from the bottom
    for (int y = 0; y < upright.height; ++y) {
        std::uint8_t* out = upright.data + static_cast<std::size_t>(y) * upright.stride;
        if (!swap) {
            const int sy = mirrorY ? h - 1 - y : y;
            const std::uint8_t* in = stored.data + static_cast<std::size_t>(sy) * stored.stride;
            if (!mirrorX) {
                std::memcpy(out, in, bytes * static_cast<std::size_t>(w));
                continue;
            }
            for (int x = 0; x < w; ++x, out += bytes)
                std::memcpy(out, in + static_cast<std::size_t>(w - 1 - x) * bytes, bytes);
            continue;
        }
        // A row upright is a column stored.
        const int sx = mirrorX ? w - 1 - y : y;
        const std::uint8_t* column = stored.data + static_cast<std::size_t>(sx) * bytes;
        for (int x = 0; x < h; ++x, out += bytes) {
            const int sy = mirrorY ? h - 1 - x : x;
            std::memcpy(out, column + static_cast<std::size_t>(sy) * stored.stride, bytes);
        }
    }
}

} // namespace pixtrimmo
