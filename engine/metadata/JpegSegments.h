#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

namespace pixtrimmo {

// The JPEG marker-segment level of the metadata carry-over: the walk over a
// source file's leading segments and the writer that merges carried segments
// into a newly encoded stream. Segment data is always held without marker and
// length bytes.

/// Raised by WriteJpegWithMetadata on a malformed new JPEG stream.
class JpegStructureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using ByteVector = std::vector<std::uint8_t>;

/// The largest data part a segment length can express (65535 less the two
/// length bytes).
constexpr std::size_t kMaxSegmentData = 65533;

/// The APP1 identifiers of an XMP packet and of the parts of an extended
/// packet, each followed by a zero byte in the segment.
constexpr char kXmpId[] = "http://ns.adobe.com/xap/1.0/";
constexpr char kXmpExtensionId[] = "http://ns.adobe.com/xmp/extension/";

/// What the walk over a source file's leading segments found.
struct SourceSegments {
    bool exifTaken = false; // an APP1 was taken as the EXIF block
    ByteVector exif;        // that APP1's data
    bool hasApp0 = false;
    ByteVector app0; // data of the last APP0
    bool hasApp13 = false;
    ByteVector photoshop; // the image-resource data of all APP13 segments, joined
    bool hasComment = false;
    ByteVector comment;                  // data of the last COM
    std::vector<ByteVector> icc;         // APP2 "ICC_PROFILE" segments in file order
    ByteVector xmp;                      // data of the first whole APP1 XMP segment
    std::vector<ByteVector> xmpExtended; // APP1 parts of an extended XMP packet in file order
    int width = 0;                       // from a baseline frame header
    int height = 0;
};

/// Walks the segments ahead of the scan data. `foundMetadata` answers whether
/// anything worth carrying has been found so far (the walk gives up early on
/// files with nothing of interest). Never throws on bad input.
SourceSegments WalkSourceSegments(const std::uint8_t* data, std::size_t size,
                                  const std::function<bool(const SourceSegments&)>& foundMetadata);

/// The segments written ahead of a new stream's own segments.
struct CarriedSegments {
    const ByteVector* exif = nullptr;             // APP1 data, or none
    const ByteVector* app0 = nullptr;             // APP0 data when there is no EXIF segment
    const std::vector<ByteVector>* xmp = nullptr; // APP1 XMP data, after EXIF or APP0
    const ByteVector* app13 = nullptr;            // APP13 data, or none
    const ByteVector* comment = nullptr;
    const std::vector<ByteVector>* icc = nullptr; // written when the new stream has none
};

/// The default JFIF segment's data: version 1.2, 72 dots per inch, no thumbnail.
const ByteVector& DefaultJfifData();

/// SOI, the carried segments (EXIF or APP0, XMP, APP13, COM, ICC), then the new stream's segments
/// less SOI, APP0, APP1, APP13 and COM, and its scan to the end. Throws JpegStructureError on a
/// malformed new stream. A segment whose data would overflow a segment length
/// is left out.
ByteVector MergeJpegSegments(const CarriedSegments& carried, const std::uint8_t* stream,
                             std::size_t size);

} // namespace pixtrimmo
