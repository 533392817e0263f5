#pragma once

#include <cstdint>
#include <string>

#include "engine/codecs/SourceDecoder.h"

namespace pixtrimmo {

class Picture;
class SourceFile;

// A source file to a picture: its header first, then its pixels through the
// library made for its format (libjpeg-turbo, libtiff, libpng, libwebp,
// libheif, Qt's readers; FreeImage for the rarer formats).

/// The size in the source's header, without any pixel; refused (with the
/// reason) when it cannot be read that way or passes the pixel limit.
SourceHeader ReadSourceHeader(const SourceFile& source);

/// Decodes the source into `picture` (a JPEG at `eighths`/8 of its size),
/// with its colour profile, settled as Picture::settleColourProfile does (`toSrgb`:
/// every profile converted to sRGB). Call only after its header was accepted.
/// `reduceTo`: a JPEG, TIFF or PNG source that is larger comes back reduced
/// to this size with Lanczos-3, made as its rows arrive (an interlaced PNG's
/// once all its passes are in), with the same pixels as a reduction of the
/// whole picture; others come as decoded.
DecodeOutcome DecodeSource(const SourceFile& source, Picture& picture, int eighths,
                           PictureSize reduceTo = {}, bool toSrgb = false);

/// True when rows decoded at `decoded` are reduced on their way to
/// `reduceTo`: it is smaller in one side and larger in neither.
bool ReducesTo(PictureSize decoded, PictureSize reduceTo);

/// The memory a decode takes beside the picture it fills: what the decoder
/// holds of its own and, when its rows are reduced on their way from
/// `decoded` to `reduceTo`, the rows held for the filter (all of them for
/// an interlaced PNG).
std::uint64_t DecodeWorkBytes(const SourceHeader& header, PictureSize decoded,
                              PictureSize reduceTo);

/// Opens, checks the header and decodes a file at full size.
DecodeOutcome LoadPicture(Picture& picture, const std::string& path, bool toSrgb = false);

} // namespace pixtrimmo
