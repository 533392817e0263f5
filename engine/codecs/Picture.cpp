/*
 * Holds a picture's samples in one owned buffer and carries them, with profile, resolution and
 * markers, through widening, scaling and JPEG encoding. Scaling and copying fill a fresh picture
 * from emptyCopy, or from BoxScaled, and an in-place change takes over the result only once it is
 * complete. Filters and the encoder see the buffer through plane and jpegRows, which own nothing.
 * An empty picture is one without a buffer, and the methods report failure by it, by false or by
 * an empty result.
 */
#include "engine/codecs/Picture.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <QImage>

#include "engine/codecs/ColourProfiles.h"

namespace pixtrimmo {

// Releases the old picture before checking the size, so a refused size leaves it empty too, and
// profile, resolution and markers have to be set after this call. The stride is rounded up to a
// multiple of four: 5 colour pixels of 8 bits take 15 bytes, (15 + 3) & ~3 = 16.
bool Picture::allocate(int width, int height, int channels, ChannelOrder order, int bitDepth) {
    release();
    if (width < 1 || height < 1 || channels < 1 || channels > 4 ||
        (bitDepth != 8 && bitDepth != 16 && bitDepth != 32))
        return false;
    // Rows start on four-byte boundaries.
    const std::size_t stride =
        (static_cast<std::size_t>(width) * channels * (bitDepth / 8) + 3) & ~std::size_t{3};
    // With nothrow a lack of memory shows as a null pointer; the trailing () sets samples and row
    // padding to 0.
    pixels_.reset(new (std::nothrow) std::uint8_t[stride * static_cast<std::size_t>(height)]());
    if (!pixels_)
        return false;
    width_ = width;
    height_ = height;
    channels_ = channels;
    bitDepth_ = bitDepth;
    stride_ = stride;
    order_ = order;
    decodedBits_ = channels * bitDepth;
    return true;
}

// The rows must not lie in this picture's own buffer, which allocate frees before they are copied.
bool Picture::takeRows(const PixelRows& rows) {
    if (!allocate(rows.width, rows.height, rows.channels, ChannelOrder::Rgb))
        return false;
    // Copied row by row without the padding, as the source stride may differ from the one chosen
    // here.
    const auto bytes = static_cast<std::size_t>(rows.width) * rows.channels;
    for (int y = 0; y < rows.height; ++y)
        std::memcpy(row(y), rows.data + static_cast<std::size_t>(y) * rows.stride, bytes);
    return true;
}

// Each field returns to its initial value in the class, the resolution to DefaultDotsPerMeter.
void Picture::release() {
    *this = Picture{};
}

Picture Picture::emptyCopy(int newWidth, int newHeight) const {
    Picture copy;
    if (!copy.allocate(newWidth, newHeight, channels_, order_, bitDepth_))
        return copy;
    // Replaces the channels times depth that allocate put here, so the copy still tells what the
    // decoder found.
    copy.decodedBits_ = decodedBits_;
    copy.icc_ = icc_;
    copy.dotsPerMeter_ = dotsPerMeter_;
    for (const JpegMarker& m : markers_)
        if (!m.thumbnail)
            copy.markers_.push_back(m);
    return copy;
}

Picture Picture::clone() const {
    if (!isValid())
        return {};
    Picture copy = emptyCopy(width_, height_);
    if (!copy.isValid())
        return copy;
    // Same width, channels and depth give the same stride, so one block covers all the rows.
    std::memcpy(copy.pixels_.get(), pixels_.get(), stride_ * static_cast<std::size_t>(height_));
    // Here the pixels are unchanged, so the thumbnail that emptyCopy left out comes back with the
    // full list.
    copy.markers_ = markers_;
    return copy;
}

// The plane points into the picture's own buffer: it can be written through, even from a const
// picture, and is valid only until that buffer is replaced or freed.
PixelPlane Picture::plane() const {
    if (!isValid() || bitDepth_ != 8)
        return {};
    return {pixels_.get(), width_, height_, channels_, stride_};
}

bool Picture::toColour() {
    if (bitDepth_ != 8) {
        if (!WithEightBitSamples(*this, true))
            return false;
        applyGreyProfile();
        return true;
    }
    // A colour picture is done already; an empty one ends here with false.
    if (!isValid() || channels_ == 3)
        return isValid();
    Picture colour;
    if (!colour.allocate(width_, height_, 3, order_))
        return false;
    for (int y = 0; y < height_; ++y) {
        const std::uint8_t* in = row(y);
        std::uint8_t* out = colour.row(y);
        for (int x = 0; x < width_; ++x, in += channels_, out += 3) {
            out[0] = in[0];
            // Grey repeats its one sample, 90 becoming 90 90 90; of 10 20 30 255 the first three
            // bytes are kept, in their order, and the alpha is stepped over.
            out[1] = in[channels_ == 1 ? 0 : 1];
            out[2] = in[channels_ == 1 ? 0 : 2];
        }
    }
    // Only buffer, channels and stride change hands; profile, resolution and decodedBits_ stay as
    // they are.
    pixels_ = std::move(colour.pixels_);
    channels_ = 3;
    stride_ = colour.stride_;
    // A widened picture leaves its thumbnail behind.
    std::erase_if(markers_, [](const JpegMarker& m) { return m.thumbnail; });
    // Comes after the new buffer, channels and stride are in place, because the profile is settled
    // on the widened rows.
    applyGreyProfile();
    return true;
}

void Picture::applyGreyProfile() {
    // A grey profile does not fit colour pixels: they come through it as sRGB.
    if (!icc_.empty() && SpaceOfProfile(icc_) == ProfileSpace::Grey)
        settleColourProfile(false);
}

void Picture::settleColourProfile(bool toSrgb) {
    if (!isValid())
        return;
    const ProfiledRows rows{
        pixels_.get(), stride_, width_, height_, channels_, bitDepth_, order_ == ChannelOrder::Bgr};
    const std::vector<std::uint8_t>& settled = SettledProfile(rows, icc_, toSrgb);
    // The same address means the profile stays and needs no copy.
    if (&settled != &icc_)
        icc_ = settled;
}

bool Picture::toEightBits() {
    // A released picture has a depth of 8 as well, so validity decides its answer.
    return bitDepth_ == 8 ? isValid() : WithEightBitSamples(*this, false);
}

Picture Picture::scaled(int newWidth, int newHeight, ScaleFilter filter) const {
    if (!isValid() || newWidth < 1 || newHeight < 1)
        return {};
    // Deeper samples take the box filter whatever was asked for, since plane gives nothing for
    // them.
    if (filter == ScaleFilter::Box || bitDepth_ != 8)
        return BoxScaled(*this, newWidth, newHeight);
    Picture copy = emptyCopy(newWidth, newHeight);
    if (copy.isValid() && !ResampleLanczos3(plane(), copy.plane(), true))
        copy.release();
    return copy;
}

bool Picture::resample(int newWidth, int newHeight, ScaleFilter filter) {
    if (!isValid())
        return false;
    // This way out leaves a thumbnail marker in place, while going through scaled drops it. The
    // box filter has no such shortcut.
    if (filter == ScaleFilter::Lanczos3 && bitDepth_ == 8 && width_ == newWidth &&
        height_ == newHeight)
        return true; // Lanczos-3 keeps every pixel of a picture of its own size
    Picture copy = scaled(newWidth, newHeight, filter);
    if (!copy.isValid())
        return false;
    *this = std::move(copy);
    return true;
}

Picture Picture::halved() const {
    if (!isValid() || bitDepth_ != 8 || width_ < 2 || height_ < 2)
        return {};
    // Odd sizes round down: 5 x 3 becomes 2 x 1.
    Picture copy = emptyCopy(width_ / 2, height_ / 2);
    if (copy.isValid() && !HalvePlane(plane(), copy.plane(), true))
        copy.release();
    return copy;
}

JpegEncodeSettings Picture::jpegSettings(int quality) const {
    JpegEncodeSettings settings;
    settings.quality = std::clamp(quality, 1, 100);
    if (isValid()) {
        // The density in dots per inch, rounded into 16 bits.
        const auto inch = [](unsigned perMeter) {
            // An inch is 0.0254 m: 2835 dots per metre give 0.5 + 72.009, cut to 72.
            return static_cast<unsigned>(static_cast<std::uint16_t>(0.5 + 0.0254 * perMeter));
        };
        settings.dotsPerInch = std::pair{inch(dotsPerMeter_.first), inch(dotsPerMeter_.second)};
    }
    settings.icc = icc_;
    settings.markers = markers_;
    return settings;
}

// The plane may be another buffer than this picture's, but its colour bytes must be in this
// picture's order, which is the one passed on.
JpegRowsIn Picture::jpegRows(const PixelPlane& plane) const {
    JpegRowsIn rows;
    if (!plane.data || plane.height < 1)
        return rows;
    rows.top = plane.data;
    rows.stride = static_cast<std::ptrdiff_t>(plane.stride);
    rows.width = plane.width;
    rows.height = plane.height;
    rows.components = plane.channels;
    rows.bgr = order_ == ChannelOrder::Bgr;
    return rows;
}

std::vector<std::uint8_t> Picture::encodeJpeg(int quality, JpegEncoder* encoder) {
    // Changes the picture itself, not a copy. The depth comes down first, so that deep grey stays
    // one channel; toColour then only has alpha to drop.
    if (!toEightBits() || (channels_ != 1 && !toColour()))
        return {};
    JpegEncoder own;
    JpegEncoder& e = encoder ? *encoder : own;
    if (!e.encode(jpegRows(plane()), jpegSettings(quality)))
        return {};
    const std::span<const std::uint8_t> bytes = e.bytes();
    // Copied out because the bytes belong to the encoder, which may be the local one that ends
    // with this call.
    return {bytes.begin(), bytes.end()};
}

QImage Picture::toBitmap() const {
    if (!isValid() || bitDepth_ != 8 || (channels_ != 1 && channels_ != 3))
        return {};
    // QImage chooses its own row stride, so the rows are copied one at a time.
    QImage bitmap(width_, height_,
                  channels_ == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    if (bitmap.isNull())
        return bitmap;
    const bool swap = channels_ == 3 && order_ == ChannelOrder::Bgr;
    const auto bytes = static_cast<std::size_t>(width_) * channels_;
    for (int y = 0; y < height_; ++y) {
        const std::uint8_t* in = row(y);
        std::uint8_t* out = bitmap.scanLine(y);
        if (!swap) {
            std::memcpy(out, in, bytes);
            continue;
        }
        for (int x = 0; x < width_; ++x, in += 3, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
    }
    return bitmap;
}

QImage Picture::pixelView() {
    if (!isValid() || bitDepth_ != 8 || (channels_ != 1 && channels_ != 3))
        return {};
    const QImage::Format format = channels_ == 1                ? QImage::Format_Grayscale8
                                  : order_ == ChannelOrder::Bgr ? QImage::Format_BGR888
                                                                : QImage::Format_RGB888;
    // This QImage constructor copies nothing: the view must not outlive the buffer, which release,
    // allocate, resample and a widening toColour replace or free.
    return QImage(pixels_.get(), width_, height_, static_cast<qsizetype>(stride_), format);
}

} // namespace pixtrimmo
