#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/codecs/SourceDecoder.h"
#include "engine/codecs/JpegEncoder.h"
#include "engine/codecs/Resample.h"

class fipImage;
struct FIBITMAP;
class QImage;

namespace pixtrimmo {

/// One FreeImage picture object (FreeImagePlus's fipImage) with the
/// operations the tree routines and the thumbnails use.
class FreeImagePicture {
public:
    FreeImagePicture();
    ~FreeImagePicture();
    FreeImagePicture(FreeImagePicture&&) noexcept;
    FreeImagePicture& operator=(FreeImagePicture&&) noexcept;

    /// FreeImage's reader for the bytes of a file of a rarer format (format
    /// from the content, else from the name). False with FreeImage's words.
    bool loadFromMemory(std::span<const std::uint8_t> bytes, const std::string& name,
                        std::string& reason);
    /// The size in such a file's header, read without its pixels; refused
    /// when FreeImage cannot read the header alone.
    static SourceHeader headerFromMemory(std::span<const std::uint8_t> bytes,
                                         const std::string& name);
    /// Takes decoded rows (grey, RGB or RGBA) as the new picture.
    bool takeRows(const PixelRows& rows);
    bool isValid() const;
    unsigned width() const;
    unsigned height() const;
    unsigned bpp() const;
    unsigned colorsUsed() const;
    int imageType() const; // FREE_IMAGE_TYPE; 1 = FIT_BITMAP
    /// True when a 24-bit picture replaced the old one.
    bool convertTo24Bits();
    /// Pictures below 8 bits per pixel become 8-bit greyscale (grey palette)
    /// or 24 bits (coloured palette) first; then box filter. A rescale that gives no picture leaves
    /// the old one.
    bool rescale(unsigned newWidth, unsigned newHeight);
    /// Scales with `filter`: the box filter as `rescale` does; Lanczos-3 on
    /// 8-bit grey, 24- and 32-bit pictures (others become 24 bits or grey
    /// first). Metadata, colour profile and resolution stay with the picture.
    bool resample(unsigned newWidth, unsigned newHeight, ScaleFilter filter);
    /// A scaled copy, as `resample` makes it; empty on failure.
    FreeImagePicture scaled(unsigned newWidth, unsigned newHeight, ScaleFilter filter);
    /// A copy of half the width and height, each pixel the mean of four;
    /// empty when the picture is too small or of a kind that is not filtered.
    FreeImagePicture halved();
    /// Format from the destination name; export checks as FreeImage defines
    /// them; default flags. Written beside and renamed into place.
    bool save(const std::string& path) const;
    bool convertToStandardType();
    void release();
    /// Drops the metadata FreeImage read with the picture (EXIF, IPTC, XMP,
    /// comments), so that a save writes none of it; the colour profile stays.
    void clearMetadata();
    FreeImagePicture clone() const;
    /// The picture as a BMP file image (for the thumbnails); empty on failure.
    std::vector<std::uint8_t> saveToMemoryBmp() const;

    /// The picture as a JPEG file image of the quality (1 to 100); when FreeImage cannot
    /// export it as it is, converted to the standard type, then to 24 bits,
    /// as a save does. Empty on failure. A plain picture (`plainForJpeg`)
    /// goes to `encoder` (a new one when null) and comes out byte for byte
    /// as FreeImage's writer makes it.
    std::vector<std::uint8_t> encodeJpeg(int quality = 75, JpegEncoder* encoder = nullptr);
    /// 24-bit colour or 8-bit grey without metadata of FreeImage's own: the
    /// encoder writes it as FreeImage's writer does.
    bool plainForJpeg() const;
    /// The JPEG settings of this picture: quality, density, colour profile.
    JpegEncodeSettings jpegSettings(int quality) const;
    /// The rows of a plane in FreeImage's layout (bottom row first, blue
    /// first) for the encoder.
    static JpegRowsIn JpegRows(const PixelPlane& plane);
    /// The pixels as a plane in FreeImage's layout; empty (no data) unless
    /// the picture is 8-bit grey, 24 or 32 bits.
    PixelPlane plane();

    /// A new picture of 24 bits (blue, green, red), 32 bits (blue, green,
    /// red, alpha) or 8 bits (grey palette); false when it cannot be allocated.
    bool allocate(unsigned width, unsigned height, unsigned bitsPerPixel);
    /// Row `y` counted from the top.
    std::uint8_t* rowFromTop(unsigned y);
    /// The colour profile written with the picture, byte for byte; kept by
    /// this object, whatever FreeImage does with its own copy.
    void setIccProfile(std::vector<std::uint8_t> icc) { icc_ = std::move(icc); }
    const std::vector<std::uint8_t>& iccProfile() const { return icc_; }
    void setDotsPerMeter(unsigned x, unsigned y);

    /// A copy as a Qt bitmap (RGB888, or Grayscale8 for 8-bit grey), for drawing.
    QImage toBitmap() const;
    /// The picture's own pixels seen as a Qt bitmap (24-bit, or 8-bit grey),
    /// for drawing in place; its rows run from the bottom up unless turned
    /// with `flipRows`. Null for other kinds of picture.
    QImage pixelView();
    /// Turns the order of the rows over, in place.
    bool flipRows();

private:
    std::vector<std::uint8_t> saveToMemory(int format, int flags = 0) const; // FREE_IMAGE_FORMAT
    /// Grey, 24 or 32 bits per pixel, as the filters take them.
    bool prepareForFiltering();
    /// Pictures below 8 bits per pixel become 8-bit greyscale (grey palette)
    /// or 24 bits (coloured palette); false when that fails.
    bool widenBelow8Bits();
    /// FreeImage's box filter into a new bitmap; the picture stays as it is.
    FIBITMAP* boxScaled(unsigned newWidth, unsigned newHeight) const;
    using PlaneFilter = bool (*)(const PixelPlane&, const PixelPlane&);
    FreeImagePicture filteredCopy(unsigned newWidth, unsigned newHeight, PlaneFilter filter);

    std::unique_ptr<fipImage> image_;
    std::vector<std::uint8_t> icc_;
};

} // namespace pixtrimmo
