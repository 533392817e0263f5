#include "engine/codecs/Thumbnail.h"

#include <algorithm>
#include <cstring>

#include <QImage>
#include <QTransform>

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
    const int scaled = static_cast<int>(std::max(1LL, small * edge / big));
    return width > height ? std::pair{edge, scaled} : std::pair{scaled, edge};
}

Thumbnail MakeThumbnail(const Picture& picture, int edge) {
    if (!picture.isValid())
        return {};
    const auto [width, height] = ThumbnailSize(picture.width(), picture.height(), edge);
    if (width == 0)
        return {};
    Picture small = picture.scaled(width, height, ScaleFilter::Box);
    QImage bitmap = small.toBitmap();
    if (bitmap.isNull() && small.toColour()) // colour and alpha
        bitmap = small.toBitmap();
    return ThumbnailOf(bitmap);
}

// The turns of the EXIF orientations: mirrored or flipped first, then
// turned a quarter clockwise where the orientation says so.
Thumbnail TurnedUpright(const Thumbnail& thumbnail, int orientation) {
    if (thumbnail.empty() || orientation < 2 || orientation > 8)
        return thumbnail;
    QImage image = ThumbnailImage(thumbnail);
    if (orientation == 8)
        return ThumbnailOf(image.transformed(QTransform().rotate(270)));
    // A half turn (3) is mirrored and flipped.
    const bool mirror = orientation == 2 || orientation == 3 || orientation == 7;
    const bool flip = orientation == 3 || orientation == 4 || orientation == 5;
    image = image.mirrored(mirror, flip);
    if (orientation >= 5)
        image = image.transformed(QTransform().rotate(90));
    return ThumbnailOf(image);
}

} // namespace pixtrimmo
