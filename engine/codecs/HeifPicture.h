#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <span>

#include "engine/codecs/SourceDecoder.h"

namespace pixtrimmo {

// The one place that knows libheif: HEIF (HEIC) and AVIF files, their
// primary image and its metadata. Errors go to the library messages.

/// True when the file's content is a HEIF container of any brand libheif
/// does not rule out; whether it decodes is found by trying.
bool IsHeifFile(const std::string& path);

/// The size of the primary image, from the file's boxes alone.
SourceHeader HeifHeader(std::span<const std::uint8_t> bytes);

/// Decodes the primary image of a HEIF file with its transformations (irot,
/// imir, clap) applied, so the picture stands as it is meant to be seen.
/// Its colour profile comes with the metadata (ReadHeifMetadata).
DecodeOutcome DecodeHeif(std::span<const std::uint8_t> bytes, const PixelSink& sink);

/// The metadata of a HEIF file's primary image.
struct HeifMetadata {
    std::vector<std::uint8_t> exif; // the TIFF structure of the EXIF block, from its header on
    std::vector<std::uint8_t> icc;  // the ICC colour profile
    std::vector<std::uint8_t> xmp;  // the XMP packet
};

/// Reads the EXIF block, the ICC profile and the XMP packet of the primary image; false when
/// the file is no readable HEIF file. Never throws.
bool ReadHeifMetadata(const std::string& path, HeifMetadata& metadata) noexcept;

} // namespace pixtrimmo
