#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace pixtrimmo {

// The one place that knows Exiv2: the EXIF block (a TIFF structure in an APP1
// segment) and the IPTC records (in a Photoshop image-resource block of APP13)
// are decoded and rebuilt here. Exiv2's failures end here as "nothing read".

/// The tags of a source's EXIF block, in the block's own byte order.
class ExifBlock {
public:
    ExifBlock();
    ~ExifBlock();
    ExifBlock(const ExifBlock&) = delete;
    ExifBlock& operator=(const ExifBlock&) = delete;

    /// Reads an APP1 segment's data ("Exif", two bytes, TIFF structure). Data
    /// that is not Exif, or a TIFF header that cannot be read, leaves no tags.
    void decode(const std::vector<std::uint8_t>& app1Data);
    void clear();
    bool empty() const;
    bool bigEndian() const;
    /// The Orientation tag of IFD0 (1 to 8); 1 when there is none or it is out of range.
    int orientation() const;

    /// The APP1 data rebuilt from the tags: IFD0's ImageWidth and ImageLength
    /// and the EXIF directory's ExifImageWidth and ExifImageLength, those that
    /// are there, set to `width` x `height` when `adjustSize`. Maker notes that cannot be
    /// moved soundly are left out; when the block is too long for one segment
    /// the thumbnail goes; when it still is, there is nothing (nullopt).
    /// `withoutGps` leaves the GPS directory out.
    std::optional<std::vector<std::uint8_t>> encode(bool adjustSize, std::uint32_t width,
                                                    std::uint32_t height,
                                                    bool withoutGps = false) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

/// The IPTC records of a source's APP13 segments.
class IptcRecords {
public:
    IptcRecords();
    ~IptcRecords();
    IptcRecords(const IptcRecords&) = delete;
    IptcRecords& operator=(const IptcRecords&) = delete;

    /// Reads the IPTC resources of Photoshop image-resource data (the APP13
    /// data after "Photoshop 3.0" and its zero byte).
    void decode(const std::vector<std::uint8_t>& photoshopData);
    void clear();
    bool empty() const;

    /// APP13 data: "Photoshop 3.0", a zero byte and an image-resource block
    /// that holds the records; nullopt when there are none or they do not fit
    /// into one segment.
    std::optional<std::vector<std::uint8_t>> encodeApp13() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace pixtrimmo
