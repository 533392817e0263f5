#pragma once

#include <span>
#include <string>

#include "engine/codecs/SourceDecoder.h"

class QFile;

namespace pixtrimmo {

/// The size in the header as Qt's image readers (and the installed Qt image
/// plugins) see it; refused when the reader cannot tell it without reading
/// the picture. `format` is the reader's name ("bmp", "gif", "ico", ...).
SourceHeader QtHeader(std::span<const std::uint8_t> bytes, const std::string& format);

/// Decodes with Qt's readers into a picture that starts grey, so that rows a
/// damaged file leaves out are never garbage. Grey pictures come as one
/// channel, pictures with transparency as four.
DecodeOutcome DecodeWithQt(std::span<const std::uint8_t> bytes, const std::string& format,
                           const PixelSink& sink);

/// True when one of Qt's readers takes the bytes as the format.
bool QtCanRead(std::span<const std::uint8_t> bytes, const std::string& format);

/// Opens the file for reading by the bytes of its name (Qt's own names are
/// text and cannot hold every name a Linux file may have).
bool OpenForReading(QFile& file, const std::string& path);

} // namespace pixtrimmo
