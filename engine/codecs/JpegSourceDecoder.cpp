/*
 * Decodes JPEG files from disk into a FreeImagePicture, at a reduced DCT scale when the caller
 * needs fewer pixels. DecodeJpegSource opens the file, reads the header, checks the pixel limit,
 * asks the caller for the needed size, and only then starts decoding and allocates the picture.
 * Rows go straight into the picture, or through a one-row buffer for CMYK. A SourceDecoder carries
 * the file, decompressor and profile between the steps, and End releases them.
 */
#include "engine/codecs/JpegSourceDecoder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "engine/codecs/FreeImagePicture.h"
#include "engine/codecs/JpegErrors.h"

namespace {

struct SourceDecoder {
    jpeg_decompress_struct cinfo;
    JpegErrorManager err;
    std::FILE* file = nullptr;
    bool created = false;
    JOCTET* icc = nullptr;
    unsigned int iccSize = 0;
};

bool ReadHeader(SourceDecoder& d) {
    InstallJpegErrorManager(reinterpret_cast<jpeg_common_struct*>(&d.cinfo), d.err);
    // The jump point is valid only while the function that set it is running, so ReadHeader, Start
    // and ReadRows each set their own before calling libjpeg.
    if (setjmp(d.err.jump))
        return false;
    jpeg_create_decompress(&d.cinfo);
    d.created = true;
    jpeg_stdio_src(&d.cinfo, d.file);
    jpeg_save_markers(&d.cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&d.cinfo, TRUE);
    if (!jpeg_read_icc_profile(&d.cinfo, &d.icc, &d.iccSize)) {
        d.icc = nullptr;
        d.iccSize = 0;
    }
    return true;
}

// The decoder settings of FreeImage's own loader (default flags), so that a
// full-size decode gives the same pixels.
bool Start(SourceDecoder& d, int eighths) {
    if (setjmp(d.err.jump))
        return false;
    d.cinfo.out_color_space = OutputColourSpace(d.cinfo.jpeg_color_space, JCS_EXT_BGR);
    d.cinfo.dct_method = JDCT_IFAST;
    d.cinfo.do_fancy_upsampling = FALSE;
    d.cinfo.scale_num = static_cast<unsigned>(eighths);
    d.cinfo.scale_denom = 8;
    jpeg_start_decompress(&d.cinfo);
    return true;
}

using RowFor = std::uint8_t* (*)(void* context, unsigned y);

bool ReadRows(SourceDecoder& d, RowFor rowFor, void* context) {
    if (setjmp(d.err.jump))
        return false;
    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        // rowFor is asked once per row, in rising order, before the row is decoded; the CMYK path
        // relies on this to finish the previous row.
        JSAMPROW row = rowFor(context, d.cinfo.output_scanline);
        jpeg_read_scanlines(&d.cinfo, &row, 1);
    }
    jpeg_finish_decompress(&d.cinfo);
    return true;
}

void End(SourceDecoder& d) {
    if (d.created)
        jpeg_destroy_decompress(&d.cinfo);
    std::free(d.icc);
    if (d.file)
        std::fclose(d.file);
    // Resetting everything makes a second End harmless, but it also wipes the error text, so
    // callers copy err.message first.
    d = SourceDecoder{};
}

struct Rows {
    FreeImagePicture* picture;
    std::vector<std::uint8_t> cmyk; // one CMYK row when converting
};

std::uint8_t* DirectRow(void* context, unsigned y) {
    return static_cast<Rows*>(context)->picture->rowFromTop(y);
}

// CMYK rows are decoded into a buffer and turned into blue, green, red as
// soon as the next row is asked for (and once more at the end).
struct CmykRows {
    Rows rows;
    bool inverted; // Adobe writes inverted CMYK
    // The row whose CMYK samples are in the buffer but not yet in the picture; -1 when there is
    // none.
    long pending = -1;
};

void FlushCmyk(CmykRows& c) {
    if (c.pending < 0)
        return;
    std::uint8_t* out = c.rows.picture->rowFromTop(static_cast<unsigned>(c.pending));
    const std::uint8_t* in = c.rows.cmyk.data();
    // The buffer holds four bytes per pixel, so a quarter of its size is the row's width.
    for (std::size_t x = 0; x < c.rows.cmyk.size() / 4; ++x, in += 4, out += 3) {
        const int k = c.inverted ? in[3] : 255 - in[3];
        const auto channel = [&](std::uint8_t v) {
            return static_cast<std::uint8_t>((c.inverted ? v : 255 - v) * k / 255);
        };
        // The picture takes blue first, so cyan, which governs red, goes to the third byte.
        // Inverted C 200 with K 128 gives red 200 * 128 / 255 = 100.
        out[2] = channel(in[0]);
        out[1] = channel(in[1]);
        out[0] = channel(in[2]);
    }
    c.pending = -1;
}

std::uint8_t* CmykRow(void* context, unsigned y) {
    auto* c = static_cast<CmykRows*>(context);
    // The buffer is about to be overwritten, so the row decoded into it last is converted now. On
    // the first call pending is -1 and nothing happens.
    FlushCmyk(*c);
    c->pending = static_cast<long>(y);
    return c->rows.cmyk.data();
}

unsigned DotsPerMeter(const jpeg_decompress_struct& cinfo, unsigned density) {
    if (cinfo.density_unit == 1)
        return static_cast<unsigned>(density / 0.0254 + 0.5);
    if (cinfo.density_unit == 2)
        return density * 100;
    return 0;
}

} // namespace

std::string TooLargeText(int w, int h, std::uint64_t limit) {
    // The limit is shown in whole megapixels: 100000000 reads as 100.
    return "the picture has " + std::to_string(w) + " x " + std::to_string(h) +
           " pixels, more than the limit of " + std::to_string(limit / 1000000) + " megapixels";
}

bool LooksLikeJpeg(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a named pipe.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    unsigned char head[3] = {};
    const bool jpeg =
        ::read(fd, head, 3) == 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
    ::close(fd);
    return jpeg;
}

int DctScaleEighths(int width, int height, PictureSize needed) {
    for (int n = 1; n < 8; ++n) {
        // Rounded up, as libjpeg sizes its output. For 4000 x 3000 and a need of 2100 x 1500, n =
        // 4 gives a width of 2000, too small, and n = 5 gives 2500 x 1875, so 5 is returned.
        const std::int64_t w = (std::int64_t{width} * n + 7) / 8;
        const std::int64_t h = (std::int64_t{height} * n + 7) / 8;
        if (w >= needed.width && h >= needed.height)
            return n;
    }
    return 8;
}

PictureSize JpegFrameSize(const std::string& path) {
    SourceDecoder d;
    d.file = std::fopen(path.c_str(), "rbe");
    PictureSize size;
    if (d.file && ReadHeader(d))
        size = {static_cast<int>(d.cinfo.image_width), static_cast<int>(d.cinfo.image_height)};
    // Runs whether or not the file opened or the header was read; a failure returns the
    // PictureSize as it was default-constructed.
    End(d);
    return size;
}

JpegDecodeResult DecodeJpegSource(const std::string& path, FreeImagePicture& picture,
                                  const std::function<PictureSize(int, int)>& needed,
                                  std::uint64_t pixelLimit) {
    JpegDecodeResult result;
    // Released before the first step that can fail, so an early return does not leave the previous
    // picture behind.
    picture.release();
    SourceDecoder d;
    d.file = std::fopen(path.c_str(), "rbe");
    if (!d.file) {
        // Taken straight after fopen, before another call can change errno.
        result.reason = std::strerror(errno);
        return result;
    }
    if (!ReadHeader(d)) {
        result.reason = d.err.message;
        End(d);
        return result;
    }
    result.fullWidth = static_cast<int>(d.cinfo.image_width);
    result.fullHeight = static_cast<int>(d.cinfo.image_height);
    const std::uint64_t pixels = std::uint64_t{d.cinfo.image_width} * d.cinfo.image_height;
    if (pixels > pixelLimit) {
        result.reason = TooLargeText(result.fullWidth, result.fullHeight, pixelLimit);
        End(d);
        return result;
    }
    const PictureSize need = needed ? needed(result.fullWidth, result.fullHeight) : PictureSize{};
    // A width or height of zero or less states no need, and the picture is decoded at full size,
    // 8/8.
    const int eighths = need.width > 0 && need.height > 0
                            ? DctScaleEighths(result.fullWidth, result.fullHeight, need)
                            : 8;
    if (!Start(d, eighths)) {
        result.reason = d.err.message;
        End(d);
        return result;
    }
    const bool grey = d.cinfo.out_color_space == JCS_GRAYSCALE;
    // Uses the scaled output size, which is settled once Start has run.
    if (!picture.allocate(d.cinfo.output_width, d.cinfo.output_height, grey ? 8 : 24)) {
        result.reason = "not enough memory for the picture";
        End(d);
        return result;
    }
    bool read = false;
    if (d.cinfo.out_color_space == JCS_CMYK) {
        CmykRows rows{{&picture, std::vector<std::uint8_t>(d.cinfo.output_width * 4u)},
                      d.cinfo.saw_Adobe_marker != 0};
        read = ReadRows(d, CmykRow, &rows);
        // ReadRows asks for no row after the last one, so that row is still in the buffer and is
        // converted here.
        FlushCmyk(rows);
    } else {
        Rows rows{&picture, {}};
        read = ReadRows(d, DirectRow, &rows);
    }
    if (!read) {
        result.reason = d.err.message;
        picture.release();
        End(d);
        return result;
    }
    // Must come before End, which frees the profile's memory.
    picture.setIccProfile(d.icc, d.iccSize);
    const unsigned dpmX = DotsPerMeter(d.cinfo, d.cinfo.X_density);
    const unsigned dpmY = DotsPerMeter(d.cinfo, d.cinfo.Y_density);
    // Both densities are 0 when the file gives just an aspect ratio; the picture's resolution is
    // then not set.
    if (dpmX > 0 && dpmY > 0)
        picture.setDotsPerMeter(dpmX, dpmY);
    End(d);
    result.ok = true;
    return result;
}
