#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pixtrimmo {

// The one libjpeg-turbo encoder of the engine. One object encodes picture
// after picture: its compress object, its tables and its output buffer stay
// between them, so a search over many sizes pays for them once.

/// The rows of a picture to encode, the top row first.
struct JpegRowsIn {
    const std::uint8_t* top = nullptr;
    std::ptrdiff_t stride = 0; // from one row to the next one down (negative: bottom-up)
    int width = 0;
    int height = 0;
    int components = 3; // 1 (grey) or 3 (colour)
    bool bgr = false;   // colour bytes as blue, green, red (else red, green, blue)
};

/// A marker segment written with the picture: its code (0xE0 to 0xEF for
/// APP0 to APP15, 0xFE for a comment) and its data without the length.
struct JpegMarker {
    int code = 0;
    std::vector<std::uint8_t> data;
    bool beforeProfile = false; // written before the colour profile, else after it
    bool thumbnail = false;     // a JFXX thumbnail, which a scaled picture leaves behind
    bool operator==(const JpegMarker&) const = default;
};

struct JpegEncodeSettings {
    int quality = 75; // 1 to 100
    bool progressive = false;
    bool greyscale = false; // colour rows written as a grey picture
    /// The JFIF density in dots per inch; without it the JFIF aspect ratio 1:1.
    std::optional<std::pair<unsigned, unsigned>> dotsPerInch;
    std::span<const std::uint8_t> icc;   // the colour profile, written when not empty
    std::span<const JpegMarker> markers; // after the JFIF header, around the profile
};

class JpegEncoder {
public:
    JpegEncoder();
    ~JpegEncoder();
    JpegEncoder(const JpegEncoder&) = delete;
    JpegEncoder& operator=(const JpegEncoder&) = delete;

    /// Encodes the rows; false with the library's message in `error()`.
    bool encode(const JpegRowsIn& rows, const JpegEncodeSettings& settings);
    /// The file of the last encode, valid until the next one.
    std::span<const std::uint8_t> bytes() const;
    const std::string& error() const { return error_; }

    struct State; // the libjpeg objects, inside the encoder's source

private:
    std::unique_ptr<State> state_;
    std::string error_;
};

} // namespace pixtrimmo
