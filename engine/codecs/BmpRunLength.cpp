#include "engine/codecs/BmpRunLength.h"

namespace pixtrimmo {

BmpRunLengthWalk WalkBmpRunLength(std::span<const std::uint8_t> b, std::size_t offset,
                                  std::int64_t width, std::int64_t height, bool rle4) {
    BmpRunLengthWalk walk;
    std::int64_t x = 0, y = 0;
    // Pixels drawn from the position on, within the row and the picture.
    const auto draws = [&](std::int64_t n) { return y < height && x + n <= width; };
    std::size_t at = offset;
    while (at + 1 < b.size()) {
        const std::size_t code = at;
        const std::uint8_t count = b[at], value = b[at + 1];
        at += 2;
        std::int64_t drawn = count;
        if (count == 0) {
            if (value == 0) { // end of line
                x = 0;
                ++y;
                continue;
            }
            if (value == 1) {
                walk.end = BmpRunLengthWalk::End::Whole;
                return walk;
            }
            if (value == 2) { // delta: right, then up
                if (at + 1 >= b.size())
                    break;
                x += b[at];
                y += b[at + 1];
                at += 2;
                continue;
            }
            drawn = value; // a literal, padded to an even count of bytes
            const std::size_t bytes = rle4 ? (value + 1u) / 2u : value;
            at += (bytes + 1u) & ~std::size_t{1};
        }
        if (!draws(drawn)) {
            walk.end = BmpRunLengthWalk::End::PastPicture;
            walk.at = code;
            return walk;
        }
        x += drawn;
    }
    walk.end = BmpRunLengthWalk::End::CutShort;
    return walk;
}

} // namespace pixtrimmo
