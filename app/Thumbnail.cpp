/*
 * Wraps the packed RGB bytes in a QImage and copies them, so that the result can outlive the
 * thumbnail.
 */
#include "app/Thumbnail.h"

namespace pixtrimmo {

QImage ThumbnailImage(const Thumbnail& thumbnail, qreal pixelRatio) {
    // A 4 x 2 picture needs exactly 24 bytes; any other count gives a null image.
    if (thumbnail.empty() ||
        thumbnail.rgb.size() != std::size_t(thumbnail.width) * std::size_t(thumbnail.height) * 3)
        return {};
    QImage image(thumbnail.rgb.data(), thumbnail.width, thumbnail.height, thumbnail.width * 3,
                 QImage::Format_RGB888);
    image = image.copy(); // its own pixels
    image.setDevicePixelRatio(pixelRatio);
    return image;
}

} // namespace pixtrimmo
