#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <QImage>

namespace pixtrimmo {

/// Raised when a JPEG cannot be decoded or encoded, or a file not read or written.
class JpegError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A decoded JPEG picture with its encoding settings (libjpeg-turbo).
/// A new object encodes with quality 75, baseline, colour. Decoding a file
/// takes progressive and greyscale from it and keeps the quality; the colour
/// profile of a decoded file is written again when encoding.
class JpegPicture {
public:
    JpegPicture() = default;

    void loadFromFile(const std::string& path);
    void loadFromMemory(const std::uint8_t* data, std::size_t size);

    /// Encodes into `path`, replacing it atomically.
    void saveToFile(const std::string& path) const;
    std::vector<std::uint8_t> saveToMemory() const;

    /// Takes a copy of a bitmap (any format; converted to 24 bits).
    void assign(const QImage& bitmap);
    /// A 24-bit (RGB888) copy of the picture.
    QImage toBitmap() const;

    bool empty() const { return pixels_.isNull(); }
    int width() const { return pixels_.width(); }
    int height() const { return pixels_.height(); }

    int quality = 75;
    bool progressive = false;
    bool greyscale = false;

    const std::vector<std::uint8_t>& iccProfile() const { return icc_; }
    void setIccProfile(std::vector<std::uint8_t> icc) { icc_ = std::move(icc); }
    /// Brings pixels and profile to what the JPEG file can carry, as
    /// SettledProfile does (`toSrgb`: every profile converted to sRGB).
    void settleColourProfile(bool toSrgb);

private:
    QImage pixels_; // RGB888 (or Grayscale8 for a greyscale source)
    std::vector<std::uint8_t> icc_;
};

} // namespace pixtrimmo
