#include "engine/codecs/JpegPicture.h"

#include <cstdlib>
#include <cstring>

#include "platform/FileSystem.h"
#include "platform/TemporaryFile.h"
#include "engine/codecs/JpegErrors.h"
#include "engine/codecs/JpegSourceDecoder.h"

// A failure inside libjpeg comes back as false with the library's message;
// the C++ caller then throws JpegError.

namespace {

using ErrorManager = JpegErrorManager;

void InstallErrorManager(jpeg_common_struct* cinfo, ErrorManager& err) {
    InstallJpegErrorManager(cinfo, err);
}

struct Decoder {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    bool created = false;
    JOCTET* icc = nullptr;
    unsigned int iccSize = 0;
};

// Reads the header and starts decompression; fills the output size.
bool StartDecode(Decoder& d, const std::uint8_t* data, std::size_t size) {
    InstallErrorManager(reinterpret_cast<jpeg_common_struct*>(&d.cinfo), d.err);
    if (setjmp(d.err.jump))
        return false;
    jpeg_create_decompress(&d.cinfo);
    d.created = true;
    jpeg_mem_src(&d.cinfo, data, static_cast<unsigned long>(size));
    jpeg_save_markers(&d.cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&d.cinfo, TRUE);
    if (!jpeg_read_icc_profile(&d.cinfo, &d.icc, &d.iccSize)) {
        d.icc = nullptr;
        d.iccSize = 0;
    }
    d.cinfo.out_color_space = OutputColourSpace(d.cinfo.jpeg_color_space, JCS_RGB);
    jpeg_start_decompress(&d.cinfo);
    return true;
}

// Reads all scan lines into rows of `stride` bytes.
bool ReadLines(Decoder& d, std::uint8_t* pixels, std::size_t stride) {
    if (setjmp(d.err.jump))
        return false;
    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        JSAMPROW row = pixels + stride * d.cinfo.output_scanline;
        jpeg_read_scanlines(&d.cinfo, &row, 1);
    }
    jpeg_finish_decompress(&d.cinfo);
    return true;
}

void EndDecode(Decoder& d) {
    if (d.created)
        jpeg_destroy_decompress(&d.cinfo);
    std::free(d.icc);
    d.created = false;
    d.icc = nullptr;
}

struct Encoder {
    jpeg_compress_struct cinfo;
    ErrorManager err;
    bool created = false;
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
};

struct EncodeSettings {
    int width;
    int height;
    int components; // 1 or 3
    int quality;
    bool progressive;
    bool greyscale;
    const std::uint8_t* icc;
    unsigned int iccSize;
};

bool Encode(Encoder& e, const EncodeSettings& s, const std::uint8_t* pixels, std::size_t stride) {
    InstallErrorManager(reinterpret_cast<jpeg_common_struct*>(&e.cinfo), e.err);
    if (setjmp(e.err.jump))
        return false;
    jpeg_create_compress(&e.cinfo);
    e.created = true;
    jpeg_mem_dest(&e.cinfo, &e.out, &e.outSize);
    e.cinfo.image_width = static_cast<JDIMENSION>(s.width);
    e.cinfo.image_height = static_cast<JDIMENSION>(s.height);
    e.cinfo.input_components = s.components;
    e.cinfo.in_color_space = s.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&e.cinfo);
    if (s.greyscale)
        jpeg_set_colorspace(&e.cinfo, JCS_GRAYSCALE);
    jpeg_set_quality(&e.cinfo, s.quality, TRUE);
    if (s.progressive)
        jpeg_simple_progression(&e.cinfo);
    jpeg_start_compress(&e.cinfo, TRUE);
    if (s.icc && s.iccSize > 0)
        jpeg_write_icc_profile(&e.cinfo, s.icc, s.iccSize);
    while (e.cinfo.next_scanline < e.cinfo.image_height) {
        // libjpeg takes non-const rows but only reads them.
        auto* row = const_cast<JSAMPROW>(pixels + stride * e.cinfo.next_scanline);
        jpeg_write_scanlines(&e.cinfo, &row, 1);
    }
    jpeg_finish_compress(&e.cinfo);
    return true;
}

void EndEncode(Encoder& e) {
    if (e.created)
        jpeg_destroy_compress(&e.cinfo);
    std::free(e.out);
    e.created = false;
    e.out = nullptr;
}

// CMYK as Adobe writes it (inverted) or plain, to RGB.
QImage CmykToRgb(const QImage& cmyk, int width, int height, bool inverted) {
    QImage rgb(width, height, QImage::Format_RGB888);
    if (rgb.isNull())
        return rgb;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = cmyk.constScanLine(y);
        std::uint8_t* out = rgb.scanLine(y);
        for (int x = 0; x < width; ++x, in += 4, out += 3) {
            int c = inverted ? in[0] : 255 - in[0];
            int m = inverted ? in[1] : 255 - in[1];
            int yy = inverted ? in[2] : 255 - in[2];
            int k = inverted ? in[3] : 255 - in[3];
            out[0] = static_cast<std::uint8_t>(c * k / 255);
            out[1] = static_cast<std::uint8_t>(m * k / 255);
            out[2] = static_cast<std::uint8_t>(yy * k / 255);
        }
    }
    return rgb;
}

} // namespace

void JpegPicture::loadFromFile(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    try {
        bytes = ReadWholeFile(path);
    } catch (const std::runtime_error& e) {
        throw JpegError(e.what());
    }
    try {
        loadFromMemory(bytes.data(), bytes.size());
    } catch (const JpegError& e) {
        throw JpegError(path + ": " + e.what());
    }
}

void JpegPicture::loadFromMemory(const std::uint8_t* data, std::size_t size) {
    if (!data || size == 0)
        throw JpegError("empty JPEG data");
    Decoder d;
    if (!StartDecode(d, data, size)) {
        std::string message = d.err.message;
        EndDecode(d);
        throw JpegError(message);
    }
    const int width = static_cast<int>(d.cinfo.output_width);
    const int height = static_cast<int>(d.cinfo.output_height);
    const int components = d.cinfo.output_components;
    const bool cmyk = d.cinfo.out_color_space == JCS_CMYK;
    const bool inverted = cmyk && d.cinfo.saw_Adobe_marker;
    const bool progressiveFile = d.cinfo.progressive_mode != 0;
    const bool greyFile = d.cinfo.jpeg_color_space == JCS_GRAYSCALE;
    std::vector<std::uint8_t> icc(d.icc, d.icc + d.iccSize);

    QImage::Format format = components == 1   ? QImage::Format_Grayscale8
                            : components == 4 ? QImage::Format_RGBX8888
                                              : QImage::Format_RGB888;
    if (std::uint64_t{d.cinfo.image_width} * d.cinfo.image_height > MaxSourcePixels) {
        EndDecode(d);
        throw JpegError(TooLargeText(static_cast<int>(d.cinfo.image_width),
                                     static_cast<int>(d.cinfo.image_height), MaxSourcePixels));
    }
    QImage image(width, height, format);
    if (image.isNull()) {
        EndDecode(d);
        throw JpegError("picture too large to decode (" + std::to_string(width) + " x " +
                        std::to_string(height) + ")");
    }
    if (!ReadLines(d, image.bits(), static_cast<std::size_t>(image.bytesPerLine()))) {
        std::string message = d.err.message;
        EndDecode(d);
        throw JpegError(message);
    }
    EndDecode(d);
    if (cmyk) {
        image = CmykToRgb(image, width, height, inverted);
        if (image.isNull())
            throw JpegError("picture too large to convert");
    }

    pixels_ = std::move(image);
    icc_ = std::move(icc);
    progressive = progressiveFile;
    greyscale = greyFile;
}

std::vector<std::uint8_t> JpegPicture::saveToMemory() const {
    if (pixels_.isNull())
        throw JpegError("no picture to encode");
    // Greyscale pixels go in as they are only for a greyscale file; everything
    // else is fed as RGB and libjpeg converts.
    const QImage input = greyscale && pixels_.format() == QImage::Format_Grayscale8
                             ? pixels_
                             : pixels_.convertToFormat(QImage::Format_RGB888);
    if (input.isNull())
        throw JpegError("picture too large to encode");
    EncodeSettings s{input.width(),
                     input.height(),
                     input.format() == QImage::Format_Grayscale8 ? 1 : 3,
                     quality < 1 ? 1 : (quality > 100 ? 100 : quality),
                     progressive,
                     greyscale,
                     icc_.empty() ? nullptr : icc_.data(),
                     static_cast<unsigned int>(icc_.size())};
    Encoder e;
    if (!Encode(e, s, input.constBits(), static_cast<std::size_t>(input.bytesPerLine()))) {
        std::string message = e.err.message;
        EndEncode(e);
        throw JpegError(message);
    }
    std::vector<std::uint8_t> bytes(e.out, e.out + e.outSize);
    EndEncode(e);
    return bytes;
}

void JpegPicture::saveToFile(const std::string& path) const {
    std::vector<std::uint8_t> bytes = saveToMemory();
    try {
        WriteFileAtomically(path, bytes);
    } catch (const std::runtime_error& e) {
        throw JpegError(e.what());
    }
}

void JpegPicture::assign(const QImage& bitmap) {
    QImage copy = bitmap.convertToFormat(QImage::Format_RGB888);
    if (!bitmap.isNull() && copy.isNull())
        throw JpegError("bitmap too large to copy");
    pixels_ = std::move(copy);
}

QImage JpegPicture::toBitmap() const {
    return pixels_.convertToFormat(QImage::Format_RGB888);
}
