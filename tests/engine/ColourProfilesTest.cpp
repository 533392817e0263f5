/*
 * Converts small pictures that carry ICC profiles and measures how far the written colours are
 * from those LittleCMS computes. Profiles and gradients are built in memory, encoded into a source
 * folder as TIFF, JPEG or PNG, and run through the real conversion. The one file that comes out is
 * read back, taken to sRGB through its own profile if it has one, and compared by mean byte
 * difference. The output folder must be empty before each conversion, because exactly one file is
 * expected in it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include <jpeglib.h>
#include <lcms2.h>
#include <png.h>
#include <tiffio.h>

#include "engine/ConversionRun.h"
#include "engine/codecs/ColourProfiles.h"
#include "engine/codecs/JpegPicture.h"
#include "engine/run/RunModes.h"
#include "tests/support/RecordingObserver.h"
#include "tests/support/TestSupport.h"

namespace pixtrimmo {

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Shared by the gradients, the writers and the size limit of the conversion. The limit equals the
// longer edge, so pictures keep their size and can be compared pixel by pixel.
constexpr int W = 48;
constexpr int H = 32;

// Serialises a profile and closes it, so the caller must not use the handle again. The first call,
// without a buffer, only asks for the size.
Bytes Saved(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    Bytes bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

/// A printer's ink: its dot gain puts down more ink than the value asks.
double Ink(cmsUInt16Number value) {
    // No ink and full ink stay as they are, but a value of one half gives 1 - 0.5^1.8, about 0.71.
    return 1 - std::pow(1 - value / 65535.0, 1.8);
}

// Called for each grid point of the table: four ink values in, one encoded Lab colour out. Black
// darkens all three channels alike. The last argument points to the transform handle, and
// returning FALSE would stop the sampling.
cmsInt32Number SampleInks(const cmsUInt16Number in[], cmsUInt16Number out[], void* toLab) {
    const double k = Ink(in[3]);
    const double rgb[3] = {(1 - Ink(in[0])) * (1 - k), (1 - Ink(in[1])) * (1 - k),
                           (1 - Ink(in[2])) * (1 - k)};
    cmsCIELab lab;
    cmsDoTransform(*static_cast<cmsHTRANSFORM*>(toLab), rgb, &lab, 1);
    cmsFloat2LabEncoded(out, &lab);
    return TRUE;
}

/// A CMYK printer's profile with 17 grid points a side: half a megabyte, as
/// the profiles of print shops are.
const Bytes& CmykProfile() {
    // Built on the first call and kept, so the reference stays valid for all tests. The table
    // alone takes 17^4 points * 3 channels * 2 bytes = 501126 bytes.
    static const Bytes bytes = [] {
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
        cmsHTRANSFORM toLab = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL,
                                                 INTENT_RELATIVE_COLORIMETRIC, 0);
        cmsCloseProfile(srgb);
        cmsCloseProfile(lab);
        cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
        // From version 4 on LittleCMS writes the table as a lutAtoBType; a version 2 profile would
        // get an older table type.
        cmsSetProfileVersion(profile, 4.3);
        cmsSetDeviceClass(profile, cmsSigOutputClass);
        cmsSetColorSpace(profile, cmsSigCmykData);
        cmsSetPCS(profile, cmsSigLabData);
        cmsPipeline* lut = cmsPipelineAlloc(nullptr, 4, 3);
        cmsStage* grid = cmsStageAllocCLut16bit(nullptr, 17, 4, 3, nullptr);
        // Needs the transform, which is therefore deleted only after the sampling.
        cmsStageSampleCLut16bit(grid, SampleInks, &toLab, 0);
        // Written as a lutAtoBType: identity curves around the grid.
        cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
        // The pipeline now owns the grid and frees it together with itself.
        cmsPipelineInsertStage(lut, cmsAT_END, grid);
        cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
        cmsWriteTag(profile, cmsSigAToB0Tag, lut);
        cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
        cmsPipelineFree(lut);
        cmsDeleteTransform(toLab);
        return Saved(profile);
    }();
    return bytes;
}

/// Grey with a linear tone curve: far from the sRGB curve of untagged grey.
const Bytes& LinearGreyProfile() {
    // A linear value of 128 is about 188 in sRGB, so ignoring this profile leaves the picture
    // visibly too dark.
    static const Bytes bytes = [] {
        cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
        cmsHPROFILE grey = cmsCreateGrayProfile(cmsD50_xyY(), linear);
        cmsFreeToneCurve(linear);
        return Saved(grey);
    }();
    return bytes;
}

/// Adobe RGB's primaries and tone curve.
const Bytes& AdobeLikeProfile() {
    static const Bytes bytes = [] {
        const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
        cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
        // All three channels share one curve, which is why it is freed once.
        cmsToneCurve* curves[3] = {curve, curve, curve};
        cmsCIExyY white;
        cmsWhitePointFromTemp(&white, 6504);
        cmsHPROFILE rgb = cmsCreateRGBProfile(&white, &primaries, curves);
        cmsFreeToneCurve(curve);
        return Saved(rgb);
    }();
    return bytes;
}

/// Pixels through a profile to sRGB red, green, blue, as LittleCMS does it.
Bytes ThroughProfile(const Bytes& icc, cmsUInt32Number format, const Bytes& pixels, int count) {
    cmsHPROFILE in = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(in, format, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    // Three bytes per pixel whatever the input format. If no transform can be made, the result
    // stays black.
    Bytes rgb(std::size_t(count) * 3);
    if (t)
        cmsDoTransform(t, pixels.data(), rgb.data(), cmsUInt32Number(count));
    if (t)
        cmsDeleteTransform(t);
    cmsCloseProfile(in);
    cmsCloseProfile(srgb);
    return rgb;
}

double MeanDifference(const Bytes& a, const Bytes& b) {
    // Pictures of different size, or empty ones, get the largest possible difference, so they fail
    // the upper limits in the tests.
    if (a.size() != b.size() || a.empty())
        return 255;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += std::abs(int(a[i]) - int(b[i]));
    return sum / double(a.size());
}

/// Smooth inks over the picture, `channels` of them per pixel, each rising
/// in its own direction; black up to 40 %.
Bytes Gradient(int channels) {
    Bytes pixels;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < channels; ++c) {
                // The first channel weighs x by 1 and y by 4, the fourth x by 4 and y by 1, so no
                // two inks run alike.
                const int a = c + 1, b = 4 - c;
                // Reaches 255 in the lower right corner, where black is cut to 102.
                const double v = 255.0 * (x * a + y * b) / ((W - 1) * a + (H - 1) * b);
                pixels.push_back(std::uint8_t(v * (c == 3 ? 0.4 : 1.0)));
            }
    return pixels;
}

// Red rises to the right, green downwards, and blue falls as red rises: from (0, 0, 255) in the
// first pixel to (255, 255, 0) in the last.
Bytes RgbGradient() {
    Bytes pixels;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            pixels.insert(pixels.end(),
                          {std::uint8_t(x * 255 / (W - 1)), std::uint8_t(y * 255 / (H - 1)),
                           std::uint8_t(255 - x * 255 / (W - 1))});
    return pixels;
}

void WriteCmykTiff(const std::string& path, const Bytes& cmyk, const Bytes& icc) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, W);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, H);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 8);
    // TIFFSetField takes variable arguments, so the length is cast to the exact type that libtiff
    // reads.
    TIFFSetField(tif, TIFFTAG_ICCPROFILE, std::uint32_t(icc.size()), icc.data());
    // Ink values go in as they are, with 255 as full ink, unlike in the JPEG below.
    for (int y = 0; y < H; ++y)
        TIFFWriteScanline(tif, const_cast<std::uint8_t*>(cmyk.data()) + y * W * 4, y, 0);
    TIFFClose(tif);
}

/// A JPEG of `components` (1, 3 or 4: CMYK, stored inverted as Adobe's
/// programs do) with the profile, at quality 100.
Bytes JpegOf(const Bytes& pixels, int components, const Bytes& icc) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The error handler must be in place before the compressor is created. The standard one ends
    // the process on an error.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = W;
    c.image_height = H;
    c.input_components = components;
    // Must be set before jpeg_set_defaults, which picks the file's colour space from it.
    c.in_color_space = components == 4 ? JCS_CMYK : components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 100, TRUE);
    jpeg_start_compress(&c, TRUE);
    // The profile must follow jpeg_start_compress and precede the first line. It is split over
    // segments of less than 64 KB, so the CMYK profile needs at least eight.
    if (!icc.empty())
        jpeg_write_icc_profile(&c, icc.data(), unsigned(icc.size()));
    Bytes row(std::size_t(W) * components);
    while (c.next_scanline < c.image_height) {
        const std::uint8_t* in = pixels.data() + c.next_scanline * row.size();
        for (std::size_t i = 0; i < row.size(); ++i)
            row[i] = components == 4 ? std::uint8_t(255 - in[i]) : in[i];
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes bytes(out, out + size);
    // jpeg_mem_dest allocated this buffer with malloc and leaves it to the caller.
    std::free(out);
    return bytes;
}

/// The JPEG with a small EXIF block after its start, so that its other
/// segments, the profile among them, are carried over as well.
Bytes WithExif(Bytes jpeg) {
    // The length of 24 counts itself and the data but not the two marker bytes, so it must follow
    // any change to these 26 bytes.
    const Bytes app1 = {0xFF, 0xE1, 0, 24, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42,
                        0,    8,    0, 0,  0,   0,   0,   0,   0, 0, 0,   0,   0};
    // Skips the two bytes of the start marker, which has to remain first in the file.
    jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
    return jpeg;
}

void WriteGreyPng(const std::string& path, const Bytes& grey, const Bytes& icc) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, W, H, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Has to come before png_write_info, which writes the profile ahead of the pixels.
    png_set_iCCP(png, info, "grey", PNG_COMPRESSION_TYPE_BASE, icc.data(), png_uint_32(icc.size()));
    png_write_info(png, info);
    for (int y = 0; y < H; ++y)
        png_write_row(png, grey.data() + y * W);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

/// A written file: its pixels as sRGB red, green, blue (through its own
/// profile when it has one) and that profile.
struct Written {
    Bytes srgb;
    Bytes icc;
    bool grey = false;
};

Written ReadWritten(const std::string& path) {
    JpegPicture picture;
    picture.loadFromFile(path);
    Written w;
    w.icc = picture.iccProfile();
    w.grey = picture.greyscale;
    const QImage rgb = picture.toBitmap();
    Bytes pixels;
    // QImage may pad its lines, so each is fetched by itself. A grey picture gives one byte per
    // pixel, as the grey profile transform expects.
    for (int y = 0; y < rgb.height(); ++y) {
        const uchar* line = rgb.constScanLine(y);
        for (int x = 0; x < rgb.width(); ++x)
            if (w.grey)
                pixels.push_back(line[x * 3]);
            else
                pixels.insert(pixels.end(), line + x * 3, line + x * 3 + 3);
    }
    const int count = rgb.width() * rgb.height();
    // Without a profile the values count as sRGB already.
    if (w.icc.empty())
        w.srgb = pixels;
    else
        w.srgb = ThroughProfile(w.icc, w.grey ? TYPE_GRAY_8 : TYPE_RGB_8, pixels, count);
    return w;
}

/// The colour space of a profile, 0 when none.
cmsColorSpaceSignature SpaceOf(const Bytes& icc) {
    cmsHPROFILE p = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
    if (!p)
        return cmsColorSpaceSignature(0);
    const cmsColorSpaceSignature space = cmsGetColorSpace(p);
    cmsCloseProfile(p);
    return space;
}

class ColourProfiles : public ::testing::Test {
protected:
    /// Converts the source folder into "out/" and returns the one file written.
    std::string Convert(RunMode mode = RunMode::EdgeLimits, bool toSrgb = false) {
        RunRequest request = TreeRequest(mode, src, out, "", 3, true, true);
        // Exactly the picture's longer edge, so nothing is scaled.
        request.maxWidth = request.maxHeight = W;
        request.targetKB = 20;
        request.quality = 95;
        request.toSrgb = toSrgb;
        RecordingObserver quiet;
        const RunReport report = RunConversion(request, quiet);
        // The message is built only when the check fails, so front() is never called on an empty
        // list.
        EXPECT_TRUE(report.problems.empty()) << report.problems.front().text;
        std::vector<std::string> written;
        for (const auto& entry : fs::recursive_directory_iterator(out))
            written.push_back(entry.path());
        EXPECT_EQ(written.size(), 1u);
        return written.empty() ? std::string() : written.front();
    }

    // Declared before the two paths, which are initialised from it.
    TempDir dir;
    std::string src = dir / "Fotos/";
    std::string out = dir / "out/";
};

TEST_F(ColourProfiles, CmykAndGreyProfilesAreAppliedAndNotWritten) {
    const Bytes cmyk = Gradient(4);
    const Bytes grey = Gradient(1);
    const Bytes cmykRef = ThroughProfile(CmykProfile(), TYPE_CMYK_8, cmyk, W * H);
    const Bytes greyRef = ThroughProfile(LinearGreyProfile(), TYPE_GRAY_8, grey, W * H);
    // Makes sure the profile is too big for one JPEG segment.
    ASSERT_GT(CmykProfile().size(), 400000u);

    // Today's plain conversion and untagged grey are far off the true colours.
    Bytes plain;
    // Each colour is (255 - ink) * (255 - black) / 255; ink 100 with black 51 gives 155 * 204 /
    // 255 = 124.
    for (std::size_t i = 0; i < cmyk.size(); i += 4)
        for (int c = 0; c < 3; ++c)
            plain.push_back(std::uint8_t((255 - cmyk[i + c]) * (255 - cmyk[i + 3]) / 255));
    // Guards the test itself: if the plain conversion were close to the reference, the limit of 3
    // below could not tell whether the profile was applied.
    ASSERT_GT(MeanDifference(plain, cmykRef), 10);
    Bytes greyThrice;
    for (std::uint8_t v : grey)
        greyThrice.insert(greyThrice.end(), {v, v, v});
    ASSERT_GT(MeanDifference(greyThrice, greyRef), 10);

    struct Case {
        const char* name;
        std::function<void(const std::string&)> write;
        RunMode mode;
        const Bytes& reference;
    } cases[] = {
        {"CMYK TIFF", [&](const std::string& p) { WriteCmykTiff(p + ".tif", cmyk, CmykProfile()); },
         RunMode::EdgeLimits, cmykRef},
        {"CMYK TIFF to a file size",
         [&](const std::string& p) { WriteCmykTiff(p + ".tif", cmyk, CmykProfile()); },
         RunMode::TargetKB, cmykRef},
        {"Adobe CMYK JPEG",
         [&](const std::string& p) {
             WriteFile(p + ".jpg", WithExif(JpegOf(cmyk, 4, CmykProfile())));
         },
         RunMode::EdgeLimits, cmykRef},
        {"grey PNG",
         [&](const std::string& p) { WriteGreyPng(p + ".png", grey, LinearGreyProfile()); },
         RunMode::EdgeLimits, greyRef},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from empty folders, since Convert expects a single file.
        fs::remove_all(src);
        fs::remove_all(out);
        fs::create_directories(src);
        c.write(src + "a");
        const std::string path = Convert(c.mode);
        ASSERT_FALSE(path.empty());
        const Written w = ReadWritten(path);
        // Any profile written must fit the new pixels; the CMYK one would not.
        if (!w.icc.empty())
            EXPECT_EQ(SpaceOf(w.icc), w.grey ? cmsSigGrayData : cmsSigRgbData);
        EXPECT_LE(MeanDifference(w.srgb, c.reference), 3.0);
        // 20480 bytes is far less than the CMYK profile alone, so the limit also fails if that
        // profile is carried along.
        if (c.mode == RunMode::TargetKB)
            EXPECT_LE(fs::file_size(path), 20u * 1024);
    }
}

TEST_F(ColourProfiles, RgbProfileStaysUnlessConvertedToSrgb) {
    const Bytes rgb = RgbGradient();
    const Bytes converted = ThroughProfile(AdobeLikeProfile(), TYPE_RGB_8, rgb, W * H);
    // The two readings of the same bytes must differ clearly, or losing the profile would go
    // unnoticed.
    ASSERT_GT(MeanDifference(rgb, converted), 5);
    fs::create_directories(src);
    WriteFile(src + "a.jpg", WithExif(JpegOf(rgb, 3, AdobeLikeProfile())));

    const Written kept = ReadWritten(Convert());
    // The profile is kept byte for byte, so viewers still get the right colours from the unchanged
    // values.
    EXPECT_EQ(kept.icc, AdobeLikeProfile());
    EXPECT_LE(MeanDifference(kept.srgb, converted), 3.0);

    // Removes the first result, so that the next conversion again leaves one file.
    fs::remove_all(out);
    const Written web = ReadWritten(Convert(RunMode::EdgeLimits, true));
    EXPECT_TRUE(web.icc.empty() || web.icc == SrgbProfile());
    // The same reference as before: the pixel values change, but the colours seen do not.
    EXPECT_LE(MeanDifference(web.srgb, converted), 3.0);
}

TEST_F(ColourProfiles, ProfileThatCannotBeParsedIsDroppedAndThePictureKept) {
    Bytes broken(160, 0);
    broken[3] = 160; // its length
    std::memcpy(broken.data() + 12, "mntrRGB XYZ ", 12);
    std::memcpy(broken.data() + 36, "acsp", 4);
    broken[128] = broken[129] = broken[130] = broken[131] = 0xFF; // tags beyond its end
    // Confirms that the program itself finds the profile unreadable before the conversion is
    // judged.
    ASSERT_EQ(SpaceOfProfile(broken), ProfileSpace::Unreadable);
    const Bytes rgb = RgbGradient();
    fs::create_directories(src);
    WriteFile(src + "a.jpg", WithExif(JpegOf(rgb, 3, broken)));

    const Written w = ReadWritten(Convert());
    EXPECT_NE(w.icc, broken);
    // Compared with the source values directly, because without a usable profile they are taken as
    // sRGB.
    EXPECT_LE(MeanDifference(w.srgb, rgb), 3.0);
}

} // namespace

} // namespace pixtrimmo
