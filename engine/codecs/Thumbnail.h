#pragma once

#include <cstdint>
#include <utility>
#include <vector>

class QImage;

namespace pixtrimmo {

class Picture;

/// A small picture of a converted file for the window's preview strip:
/// rows of red, green and blue bytes, top row first, without padding.
struct Thumbnail {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    bool empty() const { return width <= 0 || height <= 0; }
    bool operator==(const Thumbnail&) const = default;
};

/// The thumbnail size (width, height) of a w by h picture: `edge` pixels on
/// the longer side, the shorter side in proportion (truncating, at least 1),
/// so 4000 x 3000 gives 40 x 30 at an edge of 40. Smaller pictures are
/// enlarged. (0, 0) for an empty picture.
std::pair<int, int> ThumbnailSize(int width, int height, int edge);

/// The thumbnail of a decoded picture at ThumbnailSize (box filter); empty
/// when the picture cannot be scaled. The picture itself is not changed.
Thumbnail MakeThumbnail(const Picture& picture, int edge);

/// The thumbnail as a Qt image (RGB888) with its own pixels; null for an
/// empty or malformed thumbnail.
QImage ThumbnailImage(const Thumbnail& thumbnail);

/// The thumbnail turned as an EXIF orientation (1 to 8) says, so that it
/// stands upright; other values leave it as it is.
Thumbnail TurnedUpright(const Thumbnail& thumbnail, int orientation);

} // namespace pixtrimmo
