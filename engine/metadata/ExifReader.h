#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/metadata/JpegSegments.h"
#include "engine/metadata/MetadataKept.h"

namespace pixtrimmo {

class JpegPicture;

/// Carries a source JPEG's camera data (EXIF with thumbnail, XMP, IPTC,
/// comment, JFIF segment) over into a newly written JPEG.
class ExifReader {
public:
    ExifReader();
    ~ExifReader();
    ExifReader(const ExifReader&) = delete;
    ExifReader& operator=(const ExifReader&) = delete;

    /// Reads the metadata of a source file; true when an EXIF block, IPTC
    /// records or a comment was found. Never throws.
    bool ReadSourceMetadata(const std::string& path) noexcept;
    /// True when the last read took an APP1 segment as the EXIF block.
    bool HasExifBlock() const;
    /// The EXIF orientation of the last read (1 to 8; 1 without one).
    int Orientation() const;
    /// Replaces `path` with the picture encoded and merged with the metadata
    /// of the last read. Throws JpegStructureError (malformed stream) or
    /// JpegError (encode or write failure).
    void WriteJpegWithMetadata(const JpegPicture& picture, const std::string& path,
                               bool adjustSize);

    /// ReadSourceMetadata on the bytes of a file already in memory.
    bool ReadSourceMetadataFromBytes(const std::uint8_t* data, std::size_t size) noexcept;
    /// The merged JPEG that WriteJpegWithMetadata writes, for a new stream
    /// `newJpeg` of a `width` x `height` picture. Throws JpegStructureError.
    /// `kept` leaves out the GPS directory and XMP's GPS properties, or
    /// everything but the profile.
    std::vector<std::uint8_t> MergeWithMetadata(const std::vector<std::uint8_t>& newJpeg, int width,
                                                int height, bool adjustSize,
                                                MetadataKept kept = MetadataKept::All) const;

private:
    struct Data;
    std::unique_ptr<Data> d_;
};

} // namespace pixtrimmo
