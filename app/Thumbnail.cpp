#include "app/Thumbnail.h"

#include <algorithm>

#include "engine/codecs/FreeImagePicture.h"
#include "engine/codecs/SourcePicture.h"

namespace pixtrimmo {

QSize ThumbnailSize(unsigned width, unsigned height, unsigned edge) {
    const unsigned big = std::max(width, height);
    const unsigned small = std::min(width, height);
    if (big == 0)
        return {};
    const int side = static_cast<int>(edge);
    const int scaled = static_cast<int>(static_cast<unsigned long long>(small) * edge / big);
    return width > height ? QSize(side, scaled) : QSize(scaled, side);
}

QImage MakeThumbnail(const std::string& path, qreal pixelRatio) {
    FreeImagePicture picture;
    if (!LoadPicture(picture, path).ok || !picture.isValid())
        return {};
    const auto edge = static_cast<unsigned>(std::max(1.0, 50.0 * pixelRatio + 0.5));
    const QSize size = ThumbnailSize(picture.width(), picture.height(), edge);
    picture.rescale(static_cast<unsigned>(size.width()), static_cast<unsigned>(size.height()));
    const std::vector<std::uint8_t> bmp = picture.clone().saveToMemoryBmp();
    QImage image;
    image.loadFromData(bmp.data(), static_cast<int>(bmp.size()), "BMP");
    image.setDevicePixelRatio(pixelRatio);
    return image;
}

} // namespace pixtrimmo
