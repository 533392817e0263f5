#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/codecs/JpegEncoder.h"
#include "engine/codecs/PixelRows.h"
#include "engine/codecs/Resample.h"

class QImage;

namespace pixtrimmo {

/// The order of the colour bytes of a pixel.
enum class ChannelOrder { Rgb, Bgr };

/// A decoded picture from decoder to encoder: rows of samples from the top,
/// each pixel grey (1 channel), colour (3) or colour and alpha (4), with its
/// colour profile, its resolution and the marker segments it carries into
/// its JPEG file. Samples have 8 bits; the 16-bit and the floating-point
/// (32-bit) samples of the rarer formats (red, green, blue in that order)
/// are scaled with the box filter only and come down to 8 bits on their way
/// to the encoder.
class Picture {
public:
    /// Dots per metre of a picture whose file tells none (72 dots per inch).
    static constexpr unsigned DefaultDotsPerMeter = 2835;

    /// A new picture of the size, its samples 0, with nothing of the old
    /// one; false when it cannot be held (the picture is then empty).
    bool allocate(int width, int height, int channels, ChannelOrder order = ChannelOrder::Bgr,
                  int bitDepth = 8);
    /// Takes a copy of decoded rows (grey, red-green-blue or with alpha).
    bool takeRows(const PixelRows& rows);
    void release();
    Picture clone() const;

    bool isValid() const { return pixels_ != nullptr; }
    int width() const { return width_; }
    int height() const { return height_; }
    int channels() const { return channels_; }
    int bitDepth() const { return bitDepth_; }
    std::size_t stride() const { return stride_; }
    ChannelOrder order() const { return order_; }
    std::uint8_t* row(int y) { return pixels_.get() + static_cast<std::size_t>(y) * stride_; }
    const std::uint8_t* row(int y) const {
        return pixels_.get() + static_cast<std::size_t>(y) * stride_;
    }
    /// The 8-bit samples for the filters; empty for deeper ones.
    PixelPlane plane() const;

    /// Bits per pixel as the decoder found them, before they were widened
    /// to whole 8-bit samples (1 or 4 for a small palette).
    int decodedBits() const { return decodedBits_; }
    void setDecodedBits(int bits) { decodedBits_ = bits; }

    /// The colour profile written with the picture, byte for byte.
    void setIccProfile(std::vector<std::uint8_t> icc) { icc_ = std::move(icc); }
    const std::vector<std::uint8_t>& iccProfile() const { return icc_; }
    /// Brings pixels and profile to what the JPEG file can carry, as
    /// SettledProfile does (`toSrgb`: every profile converted to sRGB).
    void settleColourProfile(bool toSrgb);
    void setDotsPerMeter(unsigned x, unsigned y) { dotsPerMeter_ = {x, y}; }
    std::pair<unsigned, unsigned> dotsPerMeter() const { return dotsPerMeter_; }
    /// The marker segments written with the picture (comments, IPTC, XMP,
    /// raw EXIF, a thumbnail) as a reader of its format found them.
    void setMarkers(std::vector<JpegMarker> markers) { markers_ = std::move(markers); }
    const std::vector<JpegMarker>& markers() const { return markers_; }

    /// Grey becomes colour (the sample thrice, or through its grey profile,
    /// which sRGB's then replaces), colour and alpha loses its alpha, 16-bit
    /// samples keep their high byte; a thumbnail marker stays behind. False
    /// when it cannot.
    bool toColour();
    /// Deeper samples come down to 8 bits: 16-bit colour keeps the high
    /// bytes, grey is stretched from its darkest to its lightest sample.
    /// False when they cannot.
    bool toEightBits();

    /// A copy at the new size: Lanczos-3 counting rows from the bottom, or
    /// the box filter (always for deeper samples); profile, resolution and
    /// markers but the thumbnail stay with it. Empty on failure.
    Picture scaled(int newWidth, int newHeight, ScaleFilter filter) const;
    /// Scales the picture itself, as `scaled` makes a copy; a failure
    /// leaves it as it was.
    bool resample(int newWidth, int newHeight, ScaleFilter filter);
    /// A copy of half the width and height, each pixel the mean of four;
    /// empty when the picture is too small or of deeper samples.
    Picture halved() const;

    /// A copy with the size and the settings of this picture, whose pixels
    /// the caller fills in.
    Picture emptyCopy(int newWidth, int newHeight) const;

    /// Grey or colour without markers of its own: its pixels are the whole
    /// of what the encoder writes of it.
    bool plainForJpeg() const {
        return isValid() && bitDepth_ == 8 && (channels_ == 1 || channels_ == 3) &&
               markers_.empty();
    }
    /// The JPEG settings of this picture: quality, density, profile, markers.
    JpegEncodeSettings jpegSettings(int quality) const;
    /// The rows of a plane with the pixels of this picture, for the encoder.
    JpegRowsIn jpegRows(const PixelPlane& plane) const;
    /// The picture as a JPEG file image of the quality (1 to 100); 16-bit
    /// samples come down to 8 bits and colour and alpha loses its alpha
    /// first. `encoder` (a new one when null)
    /// does the work. Empty on failure.
    std::vector<std::uint8_t> encodeJpeg(int quality = 75, JpegEncoder* encoder = nullptr);

    /// A copy as a Qt bitmap (RGB888, or Grayscale8 for grey); null for
    /// colour and alpha and for deeper samples.
    QImage toBitmap() const;
    /// The picture's own rows seen as a Qt bitmap, for drawing in place;
    /// null for colour and alpha and for deeper samples.
    QImage pixelView();

private:
    void applyGreyProfile();

    std::unique_ptr<std::uint8_t[]> pixels_;
    int width_ = 0;
    int height_ = 0;
    int channels_ = 0;
    int bitDepth_ = 8;
    std::size_t stride_ = 0;
    ChannelOrder order_ = ChannelOrder::Bgr;
    int decodedBits_ = 0;
    std::vector<std::uint8_t> icc_;
    std::pair<unsigned, unsigned> dotsPerMeter_{DefaultDotsPerMeter, DefaultDotsPerMeter};
    std::vector<JpegMarker> markers_;
};

// FreeImage's part of the scaling and of the deeper samples, in the unit of
// the FreeImage decoder, whose reader makes pictures of them.

/// FreeImage's box filter: a copy of the picture at the new size, as
/// Picture::scaled makes one. Empty on failure.
Picture BoxScaled(const Picture& picture, int newWidth, int newHeight);

/// Deeper samples brought down to 8 bits as FreeImage does it: `colour`, the
/// high bytes of 16-bit samples in colour (grey thrice); else grey stretched
/// from its darkest to its lightest sample, colour its high bytes. False,
/// and the picture as it was, when FreeImage cannot.
bool WithEightBitSamples(Picture& picture, bool colour);

} // namespace pixtrimmo
