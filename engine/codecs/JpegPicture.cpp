/*
 * Holds a picture as a QImage with its profile and moves it between JPEG bytes and pixels. Loading
 * passes a BitmapTarget to ReadJpeg, which sizes the image and then writes rows straight into it;
 * saving describes the image's memory to a JpegEncoder and copies out the result. The file
 * versions wrap the memory versions and turn file errors into JpegError.
 */
#include "engine/codecs/JpegPicture.h"

#include "platform/FileSystem.h"
#include "platform/TemporaryFile.h"
#include "engine/codecs/ColourProfiles.h"
#include "engine/codecs/JpegEncoder.h"
#include "engine/codecs/JpegReader.h"

namespace pixtrimmo {

// A failure inside libjpeg comes back with the library's message, thrown as
// JpegError.

namespace {

/// Rows straight into a Qt bitmap (RGB888 or Grayscale8).
class BitmapTarget : public RowTarget {
public:
    bool start(int width, int height, int components) override {
        image = QImage(width, height,
                       components == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
        // QImage reports a failed allocation as a null image, so returning false here makes
        // ReadJpeg stop before it asks for a row.
        return !image.isNull();
    }
    std::uint8_t* row(int y) override { return image.scanLine(y); }
    QImage image;
};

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
        // The path goes in front of decoding messages here, because loadFromMemory knows no file
        // name.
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
    // Members change only after the check above, so a failed load leaves the previous picture,
    // profile and settings as they were.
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
    // The null picture was refused above, so a null image here means that the conversion could not
    // get its memory.
    if (input.isNull())
        throw JpegError("picture too large to encode");
    JpegRowsIn rows;
    rows.top = input.constBits();
    // QImage pads its rows to four bytes, so the stride can exceed width times components: 5 RGB
    // pixels take 15 bytes but the row takes 16.
    rows.stride = static_cast<std::ptrdiff_t>(input.bytesPerLine());
    rows.width = input.width();
    rows.height = input.height();
    rows.components = input.format() == QImage::Format_Grayscale8 ? 1 : 3;
    JpegEncodeSettings settings;
    settings.quality = quality;
    settings.progressive = progressive;
    settings.greyscale = greyscale;
    settings.icc = icc_;
    JpegEncoder encoder;
    if (!encoder.encode(rows, settings))
        throw JpegError(encoder.error());
    const std::span<const std::uint8_t> bytes = encoder.bytes();
    // The encoder's bytes belong to the local encoder, so they are copied before it is destroyed.
    return {bytes.begin(), bytes.end()};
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
    // A null bitmap is accepted and empties the picture; a null copy of a real bitmap is a failed
    // conversion, and pixels_ is still untouched then.
    if (!bitmap.isNull() && copy.isNull())
        throw JpegError("bitmap too large to copy");
    pixels_ = std::move(copy);
}

void JpegPicture::settleColourProfile(bool toSrgb) {
    SettleColourProfile(pixels_, icc_, toSrgb);
}

QImage JpegPicture::toBitmap() const {
    return pixels_.convertToFormat(QImage::Format_RGB888);
}

} // namespace pixtrimmo
