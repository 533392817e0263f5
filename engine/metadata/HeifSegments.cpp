/*
 * Gives a HEIF or AVIF source's metadata the form that the JPEG walk produces, so that the merge
 * need not tell the two apart. EXIF and XMP get their APP1 ids in front after their orientation
 * has been reset, and the profile is cut into numbered chunks.
 */
#include "engine/metadata/HeifSegments.h"

#include <algorithm>
#include <cstddef>

#include "engine/codecs/HeifPicture.h"
#include "engine/metadata/TiffOrientation.h"
#include "engine/metadata/XmpPacket.h"

namespace pixtrimmo {

namespace {

constexpr char kIccId[] = "ICC_PROFILE"; // with its zero byte
// 12 bytes of id, one of sequence number and one of count.
constexpr std::size_t kIccHeader = sizeof kIccId + 2;
constexpr std::size_t kMaxIccSegments = 255;

} // namespace

std::vector<ByteVector> IccProfileSegments(const ByteVector& profile) {
    constexpr std::size_t chunk = kMaxSegmentData - kIccHeader;
    // Rounded up: one byte more than a chunk makes two segments, an empty profile none.
    const std::size_t count = (profile.size() + chunk - 1) / chunk;
    // Number and count are single bytes, hence the limit.
    if (count == 0 || count > kMaxIccSegments)
        return {};
    std::vector<ByteVector> segments;
    for (std::size_t i = 0; i < count; ++i) {
        ByteVector data(kIccId, kIccId + sizeof kIccId);
        data.push_back(std::uint8_t(i + 1));
        data.push_back(std::uint8_t(count));
        const auto from = profile.begin() + std::ptrdiff_t(i * chunk);
        const auto to = profile.begin() + std::ptrdiff_t(std::min(profile.size(), (i + 1) * chunk));
        data.insert(data.end(), from, to);
        segments.push_back(std::move(data));
    }
    return segments;
}

SourceSegments HeifSourceSegments(const std::string& path) {
    SourceSegments found;
    HeifMetadata metadata;
    if (!ReadHeifMetadata(path, metadata))
        return found;
    if (!metadata.exif.empty()) {
        // Done on the bare TIFF bytes, before the id goes in front.
        SetOrientationNormal(metadata.exif);
        found.exifTaken = true;
        found.exif = {'E', 'x', 'i', 'f', 0, 0};
        found.exif.insert(found.exif.end(), metadata.exif.begin(), metadata.exif.end());
    }
    if (!metadata.xmp.empty()) {
        XmpChanges upright;
        upright.orientationNormal = true;
        const std::string packet =
            EditXmpPacket(std::string_view(reinterpret_cast<const char*>(metadata.xmp.data()),
                                           metadata.xmp.size()),
                          upright);
        // The array's zero byte belongs to the id.
        found.xmp.assign(kXmpId, kXmpId + sizeof kXmpId);
        found.xmp.insert(found.xmp.end(), packet.begin(), packet.end());
    }
    found.icc = IccProfileSegments(metadata.icc);
    return found;
}

} // namespace pixtrimmo
