/*
 * Makes small RGB copies of pictures, converts them to QImage and turns them upright.
 * MakeThumbnail sizes the copy with ThumbnailSize, scales with the box filter and goes through a
 * QImage to tightly packed rows of three bytes a pixel. ThumbnailImage and TurnedUpright rely on
 * that packing and check the byte count first.
 */
#include "engine/codecs/Thumbnail.h"

#include <algorithm>
#include <cstring>

#include <QImage>

#include "engine/codecs/Orientation.h"
#include "engine/codecs/Picture.h"

namespace pixtrimmo {

namespace {

Thumbnail ThumbnailOf(const QImage& picture) {
    const QImage image = picture.convertToFormat(QImage::Format_RGB888);
    Thumbnail t;
    if (image.isNull())
        return t;
    t.width = image.width();
    t.height = image.height();
    const std::size_t row = std::size_t(t.width) * 3;
    t.rgb.resize(row * std::size_t(t.height));
    // Copied row by row because QImage pads its rows to four bytes: a width of 5 has 15 bytes of
    // pixels in a row of 16.
    for (int y = 0; y < t.height; ++y)
        std::memcpy(t.rgb.data() + row * std::size_t(y), image.constScanLine(y), row);
    return t;
}

} // namespace

QImage ThumbnailImage(const Thumbnail& t) {
    const std::size_t row = std::size_t(t.width) * 3;
    if (t.empty() || t.rgb.size() != row * std::size_t(t.height))
        return {};
    QImage image(t.width, t.height, QImage::Format_RGB888);
    for (int y = 0; y < t.height; ++y)
        std::memcpy(image.scanLine(y), t.rgb.data() + row * std::size_t(y), row);
    return image;
}

std::pair<int, int> ThumbnailSize(int width, int height, int edge) {
    const long long big = std::max(width, height);
    const long long small = std::min(width, height);
    if (big <= 0 || small <= 0 || edge <= 0)
        return {};
    // With an edge of 256, 4000 x 3000 gives 3000 * 256 / 4000 = 192, so 256 x 192. A 10000 x 10
    // picture would come to 0 and is kept at 1.
    const int scaled = static_cast<int>(std::max(1LL, small * edge / big));
    return width > height ? std::pair{edge, scaled} : std::pair{scaled, edge};
}

Thumbnail MakeThumbnail(const Picture& picture, int edge) {
    if (!picture.isValid())
        return {};
    const auto [width, height] = ThumbnailSize(picture.width(), picture.height(), edge);
    // ThumbnailSize gives zero for both sides or for neither, so one test is enough.
    if (width == 0)
        return {};
    Picture small = picture.scaled(width, height, ScaleFilter::Box);
    QImage bitmap = small.toBitmap();
    if (bitmap.isNull() && small.toColour()) // colour and alpha
        bitmap = small.toBitmap();
    return ThumbnailOf(bitmap);
}

Thumbnail TurnedUpright(const Thumbnail& thumbnail, int orientation) {
    if (thumbnail.empty() || orientation < 2 || orientation > 8 ||
        thumbnail.rgb.size() != std::size_t(thumbnail.width) * 3 * std::size_t(thumbnail.height))
        return thumbnail;
    const PictureSize size = UprightSize({thumbnail.width, thumbnail.height}, orientation);
    // A turn may swap the sides but keeps the number of pixels, so the byte count carries over.
    Thumbnail upright{size.width, size.height, std::vector<std::uint8_t>(thumbnail.rgb.size())};
    // CopyUpright only reads the stored rows.
    CopyUpright({const_cast<std::uint8_t*>(thumbnail.rgb.data()), thumbnail.width, thumbnail.height,
                 std::size_t(thumbnail.width) * 3},
                {upright.rgb.data(), size.width, size.height, std::size_t(size.width) * 3}, 3,
                orientation);
    return upright;
}

} // namespace pixtrimmo
