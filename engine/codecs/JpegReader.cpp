/*
 * Decodes a JPEG held in memory into a caller's RowTarget, or just reports its header when there
 * is none. ReadJpeg drives the steps in a fixed order: ReadHeader creates the decompressor, the
 * limits are checked, Start fixes the output format and scale, the target is told the resulting
 * size, and ReadRows fills its rows. The steps share one Reader, which End must release on each
 * way out once ReadHeader has run. Failures in libjpeg come back through GuardedJpegCall as false,
 * with the text in the Reader's error manager.
 */
#include "engine/codecs/JpegReader.h"

#include <cstdlib>
#include <cstring>
#include <optional>

#include "engine/codecs/ColourProfiles.h"
#include "engine/codecs/JpegErrors.h"
#include "engine/codecs/SourceDecoder.h"

namespace pixtrimmo {

namespace {

// The flag and the null profile pointer let End run after a failure at any step. The progress hook
// lives here too, because libjpeg keeps a pointer to it while decoding.
struct Reader {
    const std::uint8_t* stream = nullptr;
    jpeg_decompress_struct cinfo;
    JpegErrorManager err;
    jpeg_progress_mgr progress;
    bool created = false;
    JOCTET* icc = nullptr;
    unsigned int iccSize = 0;
};

bool ReadHeader(Reader& r, const std::uint8_t* data, std::size_t size) {
    // The manager has to be in place before jpeg_create_decompress, which can already report an
    // error, such as a library version mismatch.
    InstallJpegErrorManager(reinterpret_cast<jpeg_common_struct*>(&r.cinfo), r.err);
    return GuardedJpegCall(r.err, [&r, data, size] {
        jpeg_create_decompress(&r.cinfo);
        r.created = true;
        jpeg_mem_src(&r.cinfo, data, static_cast<unsigned long>(size));
        r.stream = data;
        // libjpeg drops APP2 segments unless told beforehand to keep them; without this call
        // before jpeg_read_header the colour profile, which travels in them, would not be found.
        jpeg_save_markers(&r.cinfo, JPEG_APP0 + 2, 0xFFFF);
        jpeg_read_header(&r.cinfo, TRUE);
        if (!jpeg_read_icc_profile(&r.cinfo, &r.icc, &r.iccSize)) {
            r.icc = nullptr;
            r.iccSize = 0;
        }
    });
}

const std::string TooManyScansText =
    "the picture has more than " + std::to_string(MaxJpegScans) + " scans";

/// Called before each step of input: the stream is refused as soon as it
/// starts a scan beyond the limit, before that scan is decoded.
extern "C" void LimitScans(j_common_ptr cinfo) {
    if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > MaxJpegScans)
        FailJpegCall(cinfo, TooManyScansText.c_str());
}

/// Whether the stream starts more scans than the limit: its segments are
/// walked and its start-of-scan markers counted, so such a stream is refused
/// before any scan is decoded. Inside entropy-coded data, stuffed zeros, fill
/// bytes and restart markers end nothing.
bool HasTooManyScans(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data() + 2; // past the start of image
    const std::uint8_t* const end = bytes.data() + bytes.size();
    int scans = 0;
    while (p + 4 <= end) {
        if (p[0] != 0xFF)
            return false; // not a marker: the decoder says what is wrong
        const std::uint8_t marker = p[1];
        if (marker == 0xFF) {
            // A marker may be preceded by extra FF bytes. Moving on by one lets the second FF be
            // tried as the start of the marker: FF FF DA is read as FF DA.
            ++p;
            continue;
        }
        if (marker == 0xD9)
            return false;
        // The length counts its own two bytes but not the marker's two, so length bytes 00 0C mean
        // a step of 14 from p to the next segment.
        const std::size_t length = std::size_t{p[2]} << 8 | p[3];
        p += 2 + length;
        if (marker != 0xDA)
            continue;
        if (++scans > MaxJpegScans)
            return true;
        // A scan's coded data has no length, so it is searched for the next real marker, where the
        // outer loop goes on.
        for (; p + 1 < end; ++p)
            if (p[0] == 0xFF && p[1] != 0x00 && p[1] != 0xFF && (p[1] < 0xD0 || p[1] > 0xD7))
                break;
    }
    return false;
}

bool Start(Reader& r, const JpegReadOptions& o) {
    r.progress = {};
    r.progress.progress_monitor = LimitScans;
    // Set after ReadHeader, because jpeg_create_decompress clears the structure, and before
    // jpeg_start_decompress, which already reads all the scans of a multi-scan stream and calls
    // the hook meanwhile.
    r.cinfo.progress = &r.progress;
    return GuardedJpegCall(r.err, [&r, &o] {
        // These choices belong between header and start: jpeg_read_header sets the defaults they
        // replace, and jpeg_start_decompress computes the output size and picks its routines from
        // them.
        r.cinfo.out_color_space =
            OutputColourSpace(r.cinfo.jpeg_color_space, o.bgr ? JCS_EXT_BGR : JCS_RGB);
        if (o.fast) {
            r.cinfo.dct_method = JDCT_IFAST;
            r.cinfo.do_fancy_upsampling = FALSE;
        }
        r.cinfo.scale_num = static_cast<unsigned>(o.eighths);
        r.cinfo.scale_denom = 8;
        jpeg_start_decompress(&r.cinfo);
    });
}

/// Turns a row of CMYK in `buffer` into the target's row.
using Convert = std::function<void(const std::uint8_t* cmyk, std::uint8_t* out, unsigned width)>;

/// Decodes each row into `buffer` when it is given (CMYK), else straight
/// into the target's row; `convert` then turns the buffer into the row.
bool ReadRows(Reader& r, RowTarget& target, std::uint8_t* buffer, const Convert& convert,
              const JpegReadOptions& o) {
    return GuardedJpegCall(r.err, [&r, &target, buffer, &convert, &o] {
        while (r.cinfo.output_scanline < r.cinfo.output_height) {
            const int y = static_cast<int>(r.cinfo.output_scanline);
            // Progress is reported at rows 0, 32, 64 and so on, as the distance of libjpeg's read
            // position from the start of the stream.
            if (o.readUpTo && y % 32 == 0)
                o.readUpTo(static_cast<std::size_t>(r.cinfo.src->next_input_byte - r.stream));
            JSAMPROW row = buffer ? buffer : target.row(y);
            jpeg_read_scanlines(&r.cinfo, &row, 1);
            // Uses the y taken before the read, since jpeg_read_scanlines has already advanced
            // output_scanline to the next row.
            if (buffer)
                convert(buffer, target.row(y), r.cinfo.output_width);
        }
        jpeg_finish_decompress(&r.cinfo);
    });
}

void End(Reader& r) {
    if (r.created)
        jpeg_destroy_decompress(&r.cinfo);
    // jpeg_read_icc_profile allocates the profile with malloc and leaves it to the caller, so
    // destroying the decompressor does not free it.
    std::free(r.icc);
    r.created = false;
    r.icc = nullptr;
}

// CMYK as Adobe writes it (inverted) or plain.
void CmykRow(const std::uint8_t* in, std::uint8_t* out, unsigned width, bool inverted, bool bgr) {
    for (unsigned x = 0; x < width; ++x, in += 4, out += 3) {
        // Both forms are brought to amounts of light, then multiplied by black's share. Inverted C
        // 200 and K 128 give 200 * 128 / 255 = 100; the same ink stored plainly is C 55 and K 127,
        // and gives 100 too.
        const int k = inverted ? in[3] : 255 - in[3];
        const auto channel = [&](std::uint8_t v) {
            return static_cast<std::uint8_t>((inverted ? v : 255 - v) * k / 255);
        };
        out[bgr ? 2 : 0] = channel(in[0]);
        out[1] = channel(in[1]);
        out[bgr ? 0 : 2] = channel(in[2]);
    }
}

unsigned DotsPerMeter(const jpeg_decompress_struct& cinfo, unsigned density) {
    if (cinfo.density_unit == 1)
        return static_cast<unsigned>(density / 0.0254 + 0.5);
    if (cinfo.density_unit == 2)
        return density * 100;
    return 0;
}

} // namespace

int DctScaleEighths(int width, int height, PictureSize needed, bool unevenChroma) {
    for (const int n : {1, 2, 3, 4}) {
        if (n == 3 && unevenChroma)
            continue;
        // Rounds up as libjpeg does for its scaled output. For 4000 x 3000 and a need of 1200 x
        // 900, n = 2 gives 1000 x 750, too small, and n = 3 gives 1500 x 1125, which is taken;
        // with uneven chroma 3 is skipped and 4 gives 2000 x 1500.
        const std::int64_t w = (std::int64_t{width} * n + 7) / 8;
        const std::int64_t h = (std::int64_t{height} * n + 7) / 8;
        if (w >= needed.width && h >= needed.height)
            return n;
    }
    return 8;
}

JpegStreamInfo ReadJpeg(std::span<const std::uint8_t> bytes, const JpegReadOptions& options,
                        RowTarget* target) {
    JpegStreamInfo info;
    if (bytes.empty()) {
        info.reason = "empty JPEG data";
        return info;
    }
    Reader r;
    if (!ReadHeader(r, bytes.data(), bytes.size())) {
        info.reason = r.err.message;
        End(r);
        return info;
    }
    info.full = {static_cast<int>(r.cinfo.image_width), static_cast<int>(r.cinfo.image_height)};
    info.progressive = r.cinfo.progressive_mode != 0;
    info.grey = r.cinfo.jpeg_color_space == JCS_GRAYSCALE;
    for (int c = 1; c < r.cinfo.num_components; ++c) {
        const jpeg_component_info& comp = r.cinfo.comp_info[c];
        // Compares the two subsampling ratios by cross-multiplying, without fractions. In 4:2:0
        // the maxima are 2 x 2 and chroma 1 x 1, so 2 equals 2; in 4:2:2 they are 2 x 1 and 1 x 1,
        // so 2 differs from 1.
        if (r.cinfo.max_h_samp_factor * comp.v_samp_factor !=
            r.cinfo.max_v_samp_factor * comp.h_samp_factor)
            info.unevenChroma = true;
    }
    if (jpeg_has_multiple_scans(&r.cinfo))
        for (int c = 0; c < r.cinfo.num_components; ++c)
            info.coefficientBytes += std::uint64_t{r.cinfo.comp_info[c].width_in_blocks} *
                                     r.cinfo.comp_info[c].height_in_blocks * sizeof(JBLOCK);
    info.icc.assign(r.icc, r.icc + r.iccSize);
    info.dotsPerMeterX = DotsPerMeter(r.cinfo, r.cinfo.X_density);
    info.dotsPerMeterY = DotsPerMeter(r.cinfo, r.cinfo.Y_density);
    // Checked before decoding starts and before the target allocates; the header fields filled in
    // above still reach the caller with the refusal.
    if (std::uint64_t{r.cinfo.image_width} * r.cinfo.image_height > options.pixelLimit) {
        info.reason = TooLargeText(info.full.width, info.full.height, options.pixelLimit);
        End(r);
        return info;
    }
    if (!target) {
        End(r);
        info.ok = true;
        return info;
    }
    // Has to precede Start, where the decoder would already work through the scans.
    if (info.progressive && HasTooManyScans(bytes)) {
        info.reason = TooManyScansText;
        End(r);
        return info;
    }
    if (!Start(r, options)) {
        info.reason = r.err.message;
        End(r);
        return info;
    }
    const bool cmyk = r.cinfo.out_color_space == JCS_CMYK;
    const int components = r.cinfo.out_color_space == JCS_GRAYSCALE ? 1 : 3;
    // The output size is known only after Start, and is the scaled one, not info.full.
    if (!target->start(static_cast<int>(r.cinfo.output_width),
                       static_cast<int>(r.cinfo.output_height), components)) {
        info.reason = NoMemoryText;
        End(r);
        return info;
    }
    std::vector<std::uint8_t> buffer(cmyk ? r.cinfo.output_width * 4u : 0u);
    const bool inverted = r.cinfo.saw_Adobe_marker != 0;
    const bool bgr = options.bgr;
    Convert convert = [inverted, bgr](const std::uint8_t* in, std::uint8_t* out, unsigned width) {
        CmykRow(in, out, width, inverted, bgr);
    };
    // CMYK with its own profile comes through it as sRGB.
    std::optional<ToSrgb> profile;
    if (cmyk && !info.icc.empty()) {
        profile.emplace(info.icc, inverted ? SampleLayout::InvertedCmyk : SampleLayout::Cmyk,
                        bgr ? SampleLayout::Bgr : SampleLayout::Rgb);
        if (profile->isValid()) {
            // Holds the profile by reference, so the optional must stay in place until ReadRows
            // has returned.
            convert = [&profile](const std::uint8_t* in, std::uint8_t* out, unsigned width) {
                profile->convert(in, out, width);
            };
            // The rows now come out as sRGB, so the stream's CMYK profile would no longer describe
            // them.
            info.icc = SrgbProfile();
        }
    }
    const bool read = ReadRows(r, *target, cmyk ? buffer.data() : nullptr, convert, options);
    if (!read) {
        info.reason = r.err.message;
        End(r);
        return info;
    }
    // A stream that ends early still counts as read: ok becomes true and the warning goes to
    // incomplete.
    if (r.err.endOfData)
        info.incomplete = r.err.warning;
    End(r);
    info.ok = true;
    return info;
}

} // namespace pixtrimmo
