/*
 * Reads the leading segments of a source JPEG and builds a new JPEG from carried segments and a
 * fresh stream. The two directions differ in strictness: WalkSourceSegments takes what it can from
 * a damaged source and simply stops, while MergeJpegSegments throws when the new stream cannot be
 * cut up. CutStream finds the new stream's segments and where its scan starts; the merge writes
 * the carried metadata first, then the stream's remaining segments, then the scan data as it
 * stands.
 */
#include "engine/metadata/JpegSegments.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace pixtrimmo {

namespace {

constexpr std::uint8_t kSOI = 0xD8;
constexpr std::uint8_t kEOI = 0xD9;
constexpr std::uint8_t kSOS = 0xDA;
constexpr std::uint8_t kSOF0 = 0xC0;
constexpr std::uint8_t kAPP0 = 0xE0;
constexpr std::uint8_t kAPP1 = 0xE1;
constexpr std::uint8_t kAPP2 = 0xE2;
constexpr std::uint8_t kAPP13 = 0xED;
constexpr std::uint8_t kCOM = 0xFE;

constexpr int kMaxRecorded = 20;
constexpr int kEarlyStopSegment = 5;

constexpr char kPhotoshopId[] = "Photoshop 3.0"; // followed by a zero byte
constexpr char kIccId[] = "ICC_PROFILE";         // followed by a zero byte

unsigned ReadBigEndian16(const std::uint8_t* p) {
    return (unsigned(p[0]) << 8) | p[1];
}

// The zero is compared too, so a longer id that merely begins with `id` does not match.
bool StartsWith(const ByteVector& data, const char* id) {
    const std::size_t n = std::strlen(id) + 1; // with the terminating zero
    return data.size() >= n && std::memcmp(data.data(), id, n) == 0;
}

// Markers without a length field; reading one after them would take the next bytes for a size.
bool IsStandalone(std::uint8_t marker) {
    return marker == kSOI || marker == kEOI || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

// C4, C8 and CC lie in the same range but are no frame headers (Huffman tables, a reserved marker,
// arithmetic conditioning).
bool IsFrameHeader(std::uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

void AppendSegment(ByteVector& out, std::uint8_t marker, const std::uint8_t* data,
                   std::size_t size) {
    // Data too long for the 16-bit length field is left out without an error, so callers that must
    // not lose it check the size beforehand.
    if (size > kMaxSegmentData)
        return;
    // The length field counts its own two bytes: 100 bytes of data are written with 00 66, which
    // is 102.
    const std::size_t length = size + 2;
    out.insert(out.end(), {0xFF, marker, std::uint8_t(length >> 8), std::uint8_t(length & 0xFF)});
    out.insert(out.end(), data, data + size);
}

void AppendSegment(ByteVector& out, std::uint8_t marker, const ByteVector& data) {
    AppendSegment(out, marker, data.data(), data.size());
}

[[noreturn]] void ThrowStructure(const char* text) {
    throw JpegStructureError(text);
}

[[noreturn]] void ThrowSegmentError(std::uint8_t marker) {
    char text[64];
    std::snprintf(text, sizeof text, "Read/write error in segment $FF%.2x", marker);
    throw JpegStructureError(text);
}

/// One segment of a new stream: [start, end) with marker and length bytes.
struct StreamSegment {
    std::uint8_t marker;
    std::size_t start;
    std::size_t end;
};

/// The new stream cut into its segments ahead of the scan.
struct StreamLayout {
    // In stream order, which the merge keeps.
    std::vector<StreamSegment> segments; // SOS excluded
    std::size_t scanStart = 0;           // offset of FF DA
    bool hasIcc = false;
    int components = 0; // from the frame header
};

// Throws JpegStructureError unless the stream is sound up to its first SOS. `p` stays within
// `size`, because a segment that ends beyond it throws before `p` moves there.
StreamLayout CutStream(const std::uint8_t* s, std::size_t size) {
    StreamLayout layout;
    std::size_t p = 0;
    for (;;) {
        if (p == size)
            ThrowStructure("Defective JPEG structure: no start of scan");
        if (s[p] != 0xFF)
            ThrowStructure("Defective JPEG structure: $FF expected.");
        // FF may be repeated as fill before a marker. `m` ends on the marker itself, so m - 1 is
        // the last FF and the fill bytes before it are not copied.
        std::size_t m = p + 1;
        while (m < size && s[m] == 0xFF)
            ++m;
        if (m == size)
            ThrowStructure("Defective JPEG structure: Incomplete segment header");
        const std::uint8_t marker = s[m];
        if (IsStandalone(marker)) {
            if (marker == kEOI)
                ThrowStructure("Defective JPEG structure: no start of scan");
            // The stream's own leading SOI passes through here as well; the merge writes a new
            // one.
            p = m + 1; // a stray SOI, TEM or RSTn means nothing here: left out
            continue;
        }
        // FF, the marker and two length bytes must be there before the length is read.
        if (size - (m - 1) < 4)
            ThrowStructure("Defective JPEG structure: Incomplete segment header");
        const std::size_t length = ReadBigEndian16(s + m + 1);
        // The length counts itself but not the marker, so it is added from the byte after the
        // marker.
        const std::size_t end = m + 1 + length;
        if (marker == kSOS) {
            if (length < 2 || end > size)
                ThrowStructure("Read/write error detected for compressed data.");
            // Only the SOS header has been checked; the compressed data behind it is not looked
            // into.
            layout.scanStart = m - 1;
            return layout;
        }
        if (length < 2 || end > size)
            ThrowSegmentError(marker);
        const std::uint8_t* data = s + m + 3;
        const std::size_t dataSize = length - 2;
        if (marker == kAPP2 && dataSize >= sizeof kIccId &&
            std::memcmp(data, kIccId, sizeof kIccId) == 0)
            layout.hasIcc = true;
        // The component count follows one byte of precision and two each of height and width.
        if (IsFrameHeader(marker) && dataSize >= 6)
            layout.components = data[5];
        layout.segments.push_back({marker, m - 1, end});
        p = end;
    }
}

/// The number of colour components an ICC profile describes (from its header's
/// colour space), 0 when unknown.
int IccComponents(const std::vector<ByteVector>& icc) {
    constexpr std::size_t kHeader = sizeof kIccId + 2; // id, sequence number, count
    // The colour space is at bytes 16 to 19 of the profile, so the first chunk must hold 14 + 20 =
    // 34 bytes.
    if (icc.empty() || icc.front().size() < kHeader + 20)
        return 0;
    const std::uint8_t* space = icc.front().data() + kHeader + 16;
    if (std::memcmp(space, "GRAY", 4) == 0)
        return 1;
    if (std::memcmp(space, "RGB ", 4) == 0)
        return 3;
    if (std::memcmp(space, "CMYK", 4) == 0)
        return 4;
    // Another colour space, Lab for instance, counts as unknown, and the merge then leaves the
    // profile out.
    return 0;
}

} // namespace

// Returns what was gathered up to the first break in the structure, the scan or a limit; nothing
// when the data does not start with SOI.
SourceSegments WalkSourceSegments(const std::uint8_t* s, std::size_t size,
                                  const std::function<bool(const SourceSegments&)>& foundMetadata) {
    SourceSegments found;
    if (size < 2 || s[0] != 0xFF || s[1] != kSOI)
        return found;
    std::size_t p = 2;
    int recorded = 0;
    // `recorded` counts APP0, APP13 and the APP1 taken as EXIF. Other segments pass without using
    // up the limit.
    while (recorded < kMaxRecorded && p < size) {
        if (s[p] != 0xFF)
            break; // lost in the structure: nothing more can be trusted
        while (p < size && s[p] == 0xFF)
            ++p;
        if (p + 3 > size)
            break;
        const std::uint8_t marker = s[p];
        if (marker == kEOI || marker == kSOS)
            break;
        const std::size_t length = ReadBigEndian16(s + p + 1);
        if (length < 2)
            break;
        p += 3;
        const std::size_t wanted = length - 2;
        // A segment cut off by the end of the data still gives its first bytes; `complete` tells
        // the cases below whether it is whole.
        const std::size_t available = std::min(wanted, size - p);
        const bool complete = available == wanted;
        ByteVector data(s + p, s + p + available);
        p += available;

        // Asked once four segments are recorded, and again at each segment met while the count
        // stays at four. The current segment is not yet part of `found`. Without anything worth
        // carrying the walk ends here.
        if (recorded + 1 == kEarlyStopSegment && !foundMetadata(found))
            break;
        switch (marker) {
        case kSOF0:
            // One byte of precision, then height, then width, two bytes each: 08 0B B8 0F A0 gives
            // height 3000 and width 4000.
            if (data.size() >= 5) {
                found.height = int(ReadBigEndian16(data.data() + 1));
                found.width = int(ReadBigEndian16(data.data() + 3));
            }
            break;
        case kAPP0:
            ++recorded;
            if (complete) { // kept byte for byte, so only a whole one
                found.hasApp0 = true;
                found.app0 = std::move(data);
            }
            break;
        case kAPP1:
            // The first whole XMP packet wins. It is copied, not moved, because the same data may
            // still be taken as the EXIF block below.
            if (complete && found.xmp.empty() && StartsWith(data, kXmpId))
                found.xmp = data;
            else if (complete && StartsWith(data, kXmpExtensionId))
                found.xmpExtended.push_back(data);
            // The first APP1 is taken whatever its id, even when cut off; the decoders check the
            // id later and find nothing in one that is not Exif.
            if (!found.exifTaken && recorded < kEarlyStopSegment) {
                ++recorded;
                found.exifTaken = true;
                found.exif = std::move(data);
            }
            break;
        case kAPP13:
            ++recorded;
            found.hasApp13 = true;
            // Resource data may be spread over several APP13 segments, so the parts are joined
            // without their ids.
            if (StartsWith(data, kPhotoshopId))
                found.photoshop.insert(found.photoshop.end(), data.begin() + sizeof kPhotoshopId,
                                       data.end());
            break;
        case kCOM:
            found.hasComment = true;
            // A later comment replaces an earlier one.
            found.comment = std::move(data);
            break;
        case kAPP2:
            // Chunks stay in file order; one cut off would spoil the profile.
            if (complete && StartsWith(data, kIccId))
                found.icc.push_back(std::move(data));
            break;
        default:
            break;
        }
    }
    return found;
}

const ByteVector& DefaultJfifData() {
    // Version 1.2, 72 x 72 dots per inch, no thumbnail.
    static const ByteVector jfif = {'J', 'F', 'I', 'F', 0, 1, 2, 1, 0, 72, 0, 72, 0, 0};
    return jfif;
}

ByteVector MergeJpegSegments(const CarriedSegments& carried, const std::uint8_t* stream,
                             std::size_t size) {
    // Cut first, so a malformed stream throws before output is built.
    const StreamLayout layout = CutStream(stream, size);

    ByteVector out = {0xFF, kSOI};
    // EXIF takes the place right after SOI, and no JFIF segment is written beside it.
    if (carried.exif)
        AppendSegment(out, kAPP1, *carried.exif);
    else
        AppendSegment(out, kAPP0, carried.app0 ? *carried.app0 : DefaultJfifData());
    if (carried.xmp)
        for (const ByteVector& data : *carried.xmp)
            AppendSegment(out, kAPP1, data);
    if (carried.app13)
        AppendSegment(out, kAPP13, *carried.app13);
    if (carried.comment && !carried.comment->empty())
        AppendSegment(out, kCOM, *carried.comment);
    // A profile must suit the new picture: one for GRAY (1 component) is left out of a
    // three-component stream. A profile the stream brings itself takes precedence.
    if (carried.icc && !layout.hasIcc && layout.components != 0 &&
        IccComponents(*carried.icc) == layout.components)
        for (const ByteVector& chunk : *carried.icc)
            AppendSegment(out, kAPP2, chunk);

    for (const StreamSegment& segment : layout.segments) {
        switch (segment.marker) {
        // The metadata written above stands in for the stream's own. Tables, the frame header and
        // APP2 are copied with their marker and length bytes.
        case kAPP0:
        case kAPP1:
        case kAPP13:
        case kCOM:
            break;
        default:
            out.insert(out.end(), stream + segment.start, stream + segment.end);
        }
    }
    // From the first SOS to the end in one piece, so further scans and the closing EOI come along.
    out.insert(out.end(), stream + layout.scanStart, stream + size);
    return out;
}

} // namespace pixtrimmo
