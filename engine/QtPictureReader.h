#pragma once

#include <string>

#include "PixelRows.h"

/// Decodes a file with Qt's image readers (and the installed Qt image
/// plugins); the second chance for pictures the main decoder refuses. Grey
/// pictures come as one channel, pictures with transparency as four.
DecodeResult DecodeWithQt(const std::string& path, const PixelSink& sink);
