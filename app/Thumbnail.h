#pragma once

#include <QImage>

#include "engine/codecs/Thumbnail.h"

namespace pixtrimmo {

/// The thumbnail a run made, as a Qt image carrying `pixelRatio`, so that a
/// thumbnail made at the screen's pixel density shows at its size, sharp.
/// Null for an empty thumbnail.
QImage ThumbnailImage(const Thumbnail& thumbnail, qreal pixelRatio = 1.0);

} // namespace pixtrimmo
