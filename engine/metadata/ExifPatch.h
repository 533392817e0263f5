#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/codecs/PictureSize.h"

namespace pixtrimmo {

// The EXIF block carried with the source's TIFF structure kept byte for byte:
// the source block stays as it is and a new IFD0 is appended at its end, so
// every absolute offset inside it (sub-directories, maker notes, thumbnail)
// stays valid. Of the old bytes only the header's IFD0 offset changes.

/// `tiff` (from its "II"/"MM" header on) with a new IFD0 appended on a word
/// boundary after a few zero bytes, and the header pointed at it. The new IFD0
/// holds the old one's entries in their order, ImageWidth and ImageLength set
/// to `size` when given and there (never added), and the old IFD0's link to
/// IFD1. With a size, ExifImageWidth and ExifImageLength (SHORT or LONG) take it
/// too, in the EXIF directory or IFD0, in place and in their own type (a SHORT
/// turns LONG when the value needs it).
///
/// Left out, each on its own: an entry of unknown format, one whose value runs
/// past the block, a sub-directory pointer (EXIF, GPS, interoperability) whose
/// directory is outside the block or overlaps IFD0 or IFD1, and the XMP packet.
/// An IFD1 outside the block or overlapping IFD0 is dropped; one with an entry
/// left out, or whose link onwards is bad or cut off, is appended again,
/// cleaned the same way, ending the chain.
///
/// nullopt when there is no TIFF header, IFD0 cannot be read, or nothing of
/// the source is left to carry.
///
/// `withoutGps` leaves the GPS directory's pointer out and clears the
/// directory's bytes and its values in the block.
std::optional<std::vector<std::uint8_t>> PatchTiffBlock(const std::vector<std::uint8_t>& tiff,
                                                        std::optional<PictureSize> size,
                                                        bool withoutGps = false);

/// PatchTiffBlock on APP1 data ("Exif", two bytes, the TIFF structure). When
/// that outgrows a segment, IFD0 (and a cleaned IFD1) are written over the old
/// ones instead, the block keeping its length. nullopt also when the data is
/// not Exif or the result would not fit into a segment.
std::optional<std::vector<std::uint8_t>> PatchExifApp1(const std::vector<std::uint8_t>& app1Data,
                                                       std::optional<PictureSize> size,
                                                       bool withoutGps = false);

} // namespace pixtrimmo
