#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class QImage;

namespace pixtrimmo {

// Colour profiles through LittleCMS: what a profile describes, and pixels
// brought from it to sRGB with the perceptual intent (a profile without
// perceptual tables falls back to its colorimetric ones). A picture whose
// own profile cannot stay with its JPEG file is converted and carries a
// small sRGB profile instead: that also keeps a JPEG source's own profile
// from being carried back in with its other segments.

/// The colour space of a profile's pixels.
enum class ProfileSpace { None, Grey, Rgb, Cmyk, Other, Unreadable };

/// What the profile describes; Unreadable when LittleCMS cannot parse it
/// or it is no profile of a device's pixels (a device link, an abstract one).
ProfileSpace SpaceOfProfile(std::span<const std::uint8_t> icc);

/// The small profiles converted pictures carry: sRGB, and grey with sRGB's
/// tone curve for grey pictures.
const std::vector<std::uint8_t>& SrgbProfile();
const std::vector<std::uint8_t>& SrgbGreyProfile();

/// How the samples of a pixel lie in memory.
enum class SampleLayout {
    Grey,
    GreyThrice, // grey in three equal 8-bit samples
    Rgb,
    Bgr,
    Rgba,
    Bgra,
    Cmyk,
    InvertedCmyk, // Adobe's CMYK in JPEG: 0 is full ink
    Grey16,
    Rgb16,
    Rgba16,
    GreyFloat,
    RgbFloat,
    RgbaFloat,
};

/// A transform from a profile's pixels to sRGB (to grey with sRGB's tone
/// curve when the output layout is grey). Alpha is copied as it is.
class ToSrgb {
public:
    ToSrgb(std::span<const std::uint8_t> icc, SampleLayout from, SampleLayout to);
    ~ToSrgb();
    ToSrgb(const ToSrgb&) = delete;
    ToSrgb& operator=(const ToSrgb&) = delete;

    /// False when the profile cannot be parsed or does not fit the layout.
    bool isValid() const { return transform_ != nullptr; }
    /// Converts `pixels` pixels; `in` and `out` may be the same row when
    /// their pixels take the same bytes.
    void convert(const void* in, void* out, unsigned pixels) const;

private:
    void* transform_ = nullptr;
};

/// Rows of pixels with the profile they came with: 1 (grey), 3 (colour) or
/// 4 (colour and alpha) samples of 8, 16 or 32 (floating-point) bits; deeper
/// ones red, green, blue in that order.
struct ProfiledRows {
    std::uint8_t* top = nullptr;
    std::size_t stride = 0;
    int width = 0;
    int height = 0;
    int channels = 0;
    int bitDepth = 8;
    bool bgr = false;
    std::uint8_t* row(int y) const { return top + std::size_t(y) * stride; }
};

/// Brings decoded pixels and their profile to what a JPEG file can carry:
/// the profile to write. An RGB profile on colour and a grey one on grey
/// pixels stay byte for byte unless `toSrgb`; a grey profile on colour
/// pixels that are all grey is applied; any other profile (CMYK, one that
/// does not fit the pixels, one that cannot be parsed) is dropped and the
/// pixels kept. A profile applied or dropped leaves the small sRGB one in
/// its place. The rows are converted in place.
const std::vector<std::uint8_t>& SettledProfile(const ProfiledRows& rows,
                                                const std::vector<std::uint8_t>& icc, bool toSrgb);
/// The same for a bitmap of red, green, blue or grey bytes and its profile.
void SettleColourProfile(QImage& pixels, std::vector<std::uint8_t>& icc, bool toSrgb);

} // namespace pixtrimmo
