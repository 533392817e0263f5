#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/codecs/PictureSize.h"
#include "engine/codecs/PixelRows.h"

namespace pixtrimmo {

// What every source decoder answers: the header alone first, then the
// picture. A decoder that cannot give the size from its header refuses the
// file before any pixel is decoded.

struct SourceHeader {
    PictureSize size;
    int bits = 0;        // bits per pixel as stored
    std::string refusal; // why the file is refused; empty when its size is known
    /// The rows come one at a time from the top: they can be reduced on
    /// their way into the picture (JPEG, PNG, TIFF).
    bool rowByRow = false;
    /// What the decoder holds of its own beside the rows it fills: a TIFF
    /// strip or row of tiles, libtiff's RGBA raster, a progressive JPEG's
    /// coefficients.
    std::uint64_t decoderBytes = 0;
    /// Every row is held before the first can be reduced (an interlaced
    /// PNG's passes come back to each row).
    bool holdsAllToReduce = false;
    /// A JPEG whose chroma is subsampled more in one direction than in the
    /// other (4:2:2, 4:4:0, 4:1:1).
    bool unevenChroma = false;
};

struct DecodeOutcome {
    bool ok = false;
    std::string reason;            // why not, when not ok
    std::string incomplete;        // damaged: what is missing was filled with grey
    std::vector<std::uint8_t> icc; // the colour profile, byte for byte
};

/// The grey that fills the rows of a damaged picture that hold no data.
constexpr std::uint8_t MissingRowsGrey = 128;

/// The refusal of a header without a readable size.
inline const std::string NoHeaderSizeText = "its size cannot be read from its header";

/// Why a header's size is refused: none given, or more pixels than the
/// limit; empty when it is accepted.
std::string SizeRefusal(std::int64_t width, std::int64_t height);

/// The refusal of a picture that cannot be held.
inline const std::string NoMemoryText = "not enough memory for the picture";

/// Hands the decoded rows to the sink; a sink that cannot take them ran out
/// of memory.
inline void HandOver(const PixelSink& sink, const PixelRows& rows, DecodeOutcome& outcome) {
    outcome.ok = sink(rows);
    if (!outcome.ok)
        outcome.reason = NoMemoryText;
}

/// Decoders for the formats that have their own library. TIFF and PNG write
/// their rows into the target, colour as blue, green, red (and alpha).
SourceHeader TiffHeader(std::span<const std::uint8_t> bytes);
DecodeOutcome DecodeTiff(std::span<const std::uint8_t> bytes, RowTarget& target);
SourceHeader PngHeader(std::span<const std::uint8_t> bytes);
DecodeOutcome DecodePng(std::span<const std::uint8_t> bytes, RowTarget& target);
SourceHeader WebpHeader(std::span<const std::uint8_t> bytes);
DecodeOutcome DecodeWebp(std::span<const std::uint8_t> bytes, const PixelSink& sink);

} // namespace pixtrimmo
