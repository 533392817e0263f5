#pragma once

#include <string>

#include <QImage>
#include <QSize>

/// The thumbnail size of a w by h picture: 50 pixels on the longer side
/// (truncating), so 4000 x 3000 gives 50 x 37 and 1000 x 10 gives 50 x 0.
QSize ThumbnailSize(unsigned width, unsigned height);

/// The preview of a picture file: loaded by FreeImage, rescaled with the box
/// filter to ThumbnailSize (kept at full size when the rescale gives no
/// picture) and handed over as a BMP image. Null when FreeImage cannot load it.
QImage MakeThumbnail(const std::string& path);
