#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "engine/codecs/SourceDecoder.h"

namespace pixtrimmo {

class Picture;

// FreeImage for the rarer formats: its reader fills a Picture, and its box
// filter scales one where its exact pixels are wanted.

/// The size in the header of a file of a rarer format (format from the
/// content, else from the name), read without its pixels; refused when
/// FreeImage cannot read the header alone.
SourceHeader FreeImageHeader(std::span<const std::uint8_t> bytes, const std::string& name);

/// Reads the file into `picture`: palettes and pictures of more than 8 bits
/// per sample become 8-bit grey, colour or colour and alpha, with the colour
/// profile, the resolution and the marker segments FreeImage's JPEG writer
/// would write of what it read. False with FreeImage's words.
bool DecodeWithFreeImage(std::span<const std::uint8_t> bytes, const std::string& name,
                         Picture& picture, std::string& reason);

/// FreeImage's writer for the format of the destination's name (its export
/// checks, default flags; JPEG with the profile and the density). Written
/// beside and renamed into place. False when it is not written.
bool SaveWithFreeImage(const Picture& picture, const std::string& path);

} // namespace pixtrimmo
