#include "engine/codecs/JpegPicture.h"

#include <cstdlib>
#include <cstring>

#include "platform/FileSystem.h"
#include "platform/TemporaryFile.h"
#include "engine/codecs/JpegErrors.h"
#include "engine/codecs/JpegReader.h"

namespace pixtrimmo {

// A failure inside libjpeg comes back as false with the library's message;
// the C++ caller then throws JpegError.

namespace {

/// Rows straight into a Qt bitmap (RGB888 or Grayscale8).
class BitmapTarget : public JpegRowTarget {
public:
    bool start(int width, int height, int components) override {
        image = QImage(width, height,
                       components == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
        return !image.isNull();
    }
    std::uint8_t* row(int y) override { return image.scanLine(y); }
    QImage image;
};

struct Encoder {
    jpeg_compress_struct cinfo;
    JpegErrorManager err;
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
    InstallJpegErrorManager(reinterpret_cast<jpeg_common_struct*>(&e.cinfo), e.err);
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
    BitmapTarget target;
    const JpegStreamInfo info = ReadJpeg({data, size}, JpegReadOptions{}, &target);
    if (!info.ok)
        throw JpegError(info.reason);
    pixels_ = std::move(target.image);
    icc_ = info.icc;
    progressive = info.progressive;
    greyscale = info.grey;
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

} // namespace pixtrimmo
