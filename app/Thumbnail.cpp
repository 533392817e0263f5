#include "Thumbnail.h"

#include <algorithm>

#include "FreeImagePicture.h"

QSize ThumbnailSize(unsigned width, unsigned height) {
    const unsigned big = std::max(width, height);
    const unsigned small = std::min(width, height);
    if (big == 0)
        return {};
    const int scaled = static_cast<int>(static_cast<unsigned long long>(small) * 50 / big);
    return width > height ? QSize(50, scaled) : QSize(scaled, 50);
}

QImage MakeThumbnail(const std::string& path) {
    FreeImagePicture picture;
    if (!picture.load(path) || !picture.isValid())
        return {};
    const QSize size = ThumbnailSize(picture.width(), picture.height());
    picture.rescale(static_cast<unsigned>(size.width()), static_cast<unsigned>(size.height()));
    const std::vector<std::uint8_t> bmp = picture.clone().saveToMemoryBmp();
    QImage image;
    image.loadFromData(bmp.data(), static_cast<int>(bmp.size()), "BMP");
    return image;
}
