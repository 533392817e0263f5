/*
 * Decides which ICC profile goes with decoded pixels and converts the pixels to sRGB where asked,
 * using LittleCMS. SettleColourProfile wraps a QImage as rows for SettledProfile, which compares
 * the profile's colour space with that of the pixels and keeps the profile, converts through
 * ToSrgb, or substitutes a built-in sRGB profile. The built-in profiles are created on first use
 * and shared from then on. ToSrgb can also be used directly for layouts that SettledProfile does
 * not produce, such as CMYK.
 */
#include "engine/codecs/ColourProfiles.h"

#include <algorithm>
#include <memory>

#include <QImage>
#include <lcms2.h>

namespace pixtrimmo {

namespace {

/// An open LittleCMS profile, closed at the end of its scope.
struct ProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

// Null for empty input and for data LittleCMS cannot open; SpaceOf reports that as Unreadable.
Profile OpenProfile(std::span<const std::uint8_t> icc) {
    if (icc.empty())
        return nullptr;
    return Profile(cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())));
}

// Takes over the profile and closes it. The first save call only asks for the size, the second
// fills the buffer; a failure gives an empty result.
std::vector<std::uint8_t> Saved(cmsHPROFILE profile) {
    std::vector<std::uint8_t> bytes;
    cmsUInt32Number size = 0;
    if (profile && cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
        bytes.resize(size);
        if (!cmsSaveProfileToMem(profile, bytes.data(), &size))
            bytes.clear();
    }
    cmsCloseProfile(profile);
    return bytes;
}

cmsHPROFILE NewSrgbGrey() {
    // sRGB's tone curve: a power of 2.4 with its linear foot.
    const cmsFloat64Number curve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    // Type 4 is the curve with a linear part: below 0.04045 the value is divided by 12.92, above
    // it the power applies. The profile keeps its own copy, so the curve is freed here.
    cmsToneCurve* tone = cmsBuildParametricToneCurve(nullptr, 4, curve);
    cmsHPROFILE grey = tone ? cmsCreateGrayProfile(cmsD50_xyY(), tone) : nullptr;
    cmsFreeToneCurve(tone);
    return grey;
}

// ToSrgb asks this of its output layout to choose between the grey and the colour sRGB profile.
bool IsGreyLayout(SampleLayout layout) {
    return layout == SampleLayout::Grey || layout == SampleLayout::Grey16 ||
           layout == SampleLayout::GreyFloat;
}

cmsUInt32Number FormatOf(SampleLayout layout) {
    switch (layout) {
    case SampleLayout::Grey:
        return TYPE_GRAY_8;
    case SampleLayout::GreyThrice:
        // One grey sample followed by two skipped bytes, so each step is three bytes long and the
        // first sample stands for the pixel.
        return COLORSPACE_SH(PT_GRAY) | EXTRA_SH(2) | CHANNELS_SH(1) | BYTES_SH(1);
    case SampleLayout::Rgb:
        return TYPE_RGB_8;
    case SampleLayout::Bgr:
        return TYPE_BGR_8;
    case SampleLayout::Rgba:
        return TYPE_RGBA_8;
    case SampleLayout::Bgra:
        return TYPE_BGRA_8;
    case SampleLayout::Cmyk:
        return TYPE_CMYK_8;
    case SampleLayout::InvertedCmyk:
        return TYPE_CMYK_8_REV;
    case SampleLayout::Grey16:
        return TYPE_GRAY_16;
    case SampleLayout::Rgb16:
        return TYPE_RGB_16;
    case SampleLayout::Rgba16:
        return TYPE_RGBA_16;
    case SampleLayout::GreyFloat:
        return TYPE_GRAY_FLT;
    case SampleLayout::RgbFloat:
        return TYPE_RGB_FLT;
    case SampleLayout::RgbaFloat:
        return TYPE_RGBA_FLT;
    }
    return 0;
}

/// The colour space the layout's pixels are in.
ProfileSpace SpaceOfLayout(SampleLayout layout) {
    switch (layout) {
    case SampleLayout::Grey:
    case SampleLayout::GreyThrice:
    case SampleLayout::Grey16:
    case SampleLayout::GreyFloat:
        return ProfileSpace::Grey;
    case SampleLayout::Cmyk:
    case SampleLayout::InvertedCmyk:
        return ProfileSpace::Cmyk;
    default:
        return ProfileSpace::Rgb;
    }
}

// Only looks at the profile; closing it stays with the caller.
ProfileSpace SpaceOf(cmsHPROFILE profile) {
    if (!profile)
        return ProfileSpace::Unreadable;
    // Other classes, such as device links and named colours, do not describe the pixels of a
    // picture.
    switch (cmsGetDeviceClass(profile)) {
    case cmsSigInputClass:
    case cmsSigDisplayClass:
    case cmsSigOutputClass:
    case cmsSigColorSpaceClass:
        break;
    default:
        return ProfileSpace::Unreadable;
    }
    // Either intent is enough for the profile to be usable as a source.
    if (!cmsIsIntentSupported(profile, INTENT_PERCEPTUAL, LCMS_USED_AS_INPUT) &&
        !cmsIsIntentSupported(profile, INTENT_RELATIVE_COLORIMETRIC, LCMS_USED_AS_INPUT))
        return ProfileSpace::Unreadable;
    switch (cmsGetColorSpace(profile)) {
    case cmsSigGrayData:
        return ProfileSpace::Grey;
    case cmsSigRgbData:
        return ProfileSpace::Rgb;
    case cmsSigCmykData:
        return ProfileSpace::Cmyk;
    default:
        return ProfileSpace::Other;
    }
}

using Rows = ProfiledRows;

/// The layout of the pixels; `greyThrice` takes three samples as grey.
SampleLayout LayoutOf(const Rows& rows, bool greyThrice) {
    // Any count other than 1 or 4 is treated as three samples, and bgr matters only at 8 bits.
    const int c = rows.channels;
    if (rows.bitDepth == 16)
        return c == 1 ? SampleLayout::Grey16 : c == 4 ? SampleLayout::Rgba16 : SampleLayout::Rgb16;
    if (rows.bitDepth == 32)
        return c == 1   ? SampleLayout::GreyFloat
               : c == 4 ? SampleLayout::RgbaFloat
                        : SampleLayout::RgbFloat;
    if (c == 1)
        return SampleLayout::Grey;
    if (greyThrice && c == 3)
        return SampleLayout::GreyThrice;
    if (c == 4)
        return rows.bgr ? SampleLayout::Bgra : SampleLayout::Rgba;
    return rows.bgr ? SampleLayout::Bgr : SampleLayout::Rgb;
}

/// Every pixel of three 8-bit samples is grey.
bool AllGrey(const Rows& rows) {
    // Other depths and channel counts answer false, so a grey profile is applied to colour pixels
    // only in 8-bit RGB or BGR rows.
    if (rows.bitDepth != 8 || rows.channels != 3)
        return false;
    for (int y = 0; y < rows.height; ++y) {
        const std::uint8_t* p = rows.row(y);
        for (int x = 0; x < rows.width; ++x, p += 3)
            if (p[0] != p[1] || p[1] != p[2])
                return false;
    }
    return true;
}

/// Converts the rows in place through the profile.
void ConvertRows(const Rows& rows, std::span<const std::uint8_t> icc, bool greyThrice) {
    // Input and output layouts take the same number of bytes a pixel, which is what allows the
    // conversion in place.
    const ToSrgb transform(icc, LayoutOf(rows, greyThrice), LayoutOf(rows, false));
    if (!transform.isValid())
        return;
    for (int y = 0; y < rows.height; ++y)
        transform.convert(rows.row(y), rows.row(y), unsigned(rows.width));
}

} // namespace

// The result refers either to icc itself or to a shared built-in profile, so icc must outlive its
// use.
const std::vector<std::uint8_t>& SettledProfile(const ProfiledRows& rows,
                                                const std::vector<std::uint8_t>& icc, bool toSrgb) {
    const bool grey = rows.channels == 1;
    if (rows.top == nullptr || icc.empty())
        return icc;
    // The small profiles stand for the same colours in grey and in colour.
    if (icc == SrgbProfile() || icc == SrgbGreyProfile())
        return grey ? SrgbGreyProfile() : SrgbProfile();
    const ProfileSpace space = SpaceOfProfile(icc);
    const ProfileSpace pixels = grey ? ProfileSpace::Grey : ProfileSpace::Rgb;
    // The profile fits the pixels and no conversion is wanted, so both stay as they are.
    if (space == pixels && !toSrgb)
        return icc;
    // A profile of the pixels' own space converts them directly. A grey profile on colour rows is
    // used only if every pixel is grey: 90, 90, 90 is then read as one grey 90 and written back as
    // three samples.
    if (space == pixels)
        ConvertRows(rows, icc, false);
    else if (space == ProfileSpace::Grey && AllGrey(rows))
        ConvertRows(rows, icc, true);
    // Any other profile is left out; the pixels stay as they are.
    return grey ? SrgbGreyProfile() : SrgbProfile();
}

ProfileSpace SpaceOfProfile(std::span<const std::uint8_t> icc) {
    if (icc.empty())
        return ProfileSpace::None;
    const Profile profile = OpenProfile(icc);
    return SpaceOf(profile.get());
}

// Built once, on the first call; the reference stays valid afterwards, and SettledProfile hands it
// out.
const std::vector<std::uint8_t>& SrgbProfile() {
    static const std::vector<std::uint8_t> bytes = Saved(cmsCreate_sRGBProfile());
    return bytes;
}

const std::vector<std::uint8_t>& SrgbGreyProfile() {
    static const std::vector<std::uint8_t> bytes = Saved(NewSrgbGrey());
    return bytes;
}

ToSrgb::ToSrgb(std::span<const std::uint8_t> icc, SampleLayout from, SampleLayout to) {
    const Profile in = OpenProfile(icc);
    // The profile must describe the same space as the input layout. A null profile counts as
    // Unreadable and matches none, so no transform is created.
    if (SpaceOf(in.get()) != SpaceOfLayout(from))
        return;
    const bool grey = IsGreyLayout(to);
    const Profile out(grey ? NewSrgbGrey() : cmsCreate_sRGBProfile());
    if (!out)
        return;
    // The transform does not need the profiles afterwards, so both may close when the constructor
    // ends. The flag carries alpha over, which LittleCMS otherwise leaves unwritten in the output.
    transform_ = cmsCreateTransform(in.get(), FormatOf(from), out.get(), FormatOf(to),
                                    INTENT_PERCEPTUAL, cmsFLAGS_COPY_ALPHA);
}

ToSrgb::~ToSrgb() {
    if (transform_)
        cmsDeleteTransform(transform_);
}

// Needs a valid transform. The length is in pixels, not bytes, and both pointers may be the same,
// as in ConvertRows.
void ToSrgb::convert(const void* in, void* out, unsigned pixels) const {
    cmsDoTransform(transform_, in, out, pixels);
}

void SettleColourProfile(QImage& pixels, std::vector<std::uint8_t>& icc, bool toSrgb) {
    const bool grey = pixels.format() == QImage::Format_Grayscale8;
    // Images in other formats keep both their pixels and their profile.
    if (!grey && pixels.format() != QImage::Format_RGB888)
        return;
    // bits() detaches the image, so copies sharing its data do not change. The stride comes from
    // Qt because rows are padded to four bytes: five RGB pixels take 16 bytes, not 15.
    const Rows rows{pixels.isNull() ? nullptr : pixels.bits(), std::size_t(pixels.bytesPerLine()),
                    pixels.width(), pixels.height(), grey ? 1 : 3};
    const std::vector<std::uint8_t>& settled = SettledProfile(rows, icc, toSrgb);
    // Compares addresses: getting the same object back means the profile was kept and needs no
    // copy.
    if (&settled != &icc)
        icc = settled;
}

} // namespace pixtrimmo
