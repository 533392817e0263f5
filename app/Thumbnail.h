#pragma once

#include <string>

#include <QImage>
#include <QSize>

namespace pixtrimmo {

/// The thumbnail size of a w by h picture: 50 pixels on the longer side
/// (truncating), so 4000 x 3000 gives 50 x 37 and 1000 x 10 gives 50 x 0.
/// With `edge` other than 50, the longer side is `edge` pixels.
QSize ThumbnailSize(unsigned width, unsigned height, unsigned edge = 50);

/// The preview of a picture file: loaded by FreeImage, rescaled with the box
/// filter to ThumbnailSize (kept at full size when the rescale gives no
/// picture) and handed over as a BMP image. Null when FreeImage cannot load it.
/// At a pixel ratio above 1 it is made with that many more pixels and
/// carries the ratio, so that it shows at the same size, sharp.
QImage MakeThumbnail(const std::string& path, qreal pixelRatio = 1.0);

} // namespace pixtrimmo
