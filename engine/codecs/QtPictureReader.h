#pragma once

#include <string>

class QFile;

#include "engine/codecs/PixelRows.h"

/// Decodes a file with Qt's image readers (and the installed Qt image
/// plugins); the second chance for pictures the main decoder refuses. Grey
/// pictures come as one channel, pictures with transparency as four.
DecodeResult DecodeWithQt(const std::string& path, const PixelSink& sink);

/// Opens the file for reading by the bytes of its name (Qt's own names are
/// text and cannot hold every name a Linux file may have).
bool OpenForReading(QFile& file, const std::string& path);
