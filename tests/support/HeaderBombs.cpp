#include "tests/support/HeaderBombs.h"

namespace pixtrimmo {

namespace {

using Bytes = std::vector<std::uint8_t>;

void Put16(Bytes& b, unsigned v, bool bigEndian = false) {
    b.push_back(static_cast<std::uint8_t>(bigEndian ? v >> 8 : v));
    b.push_back(static_cast<std::uint8_t>(bigEndian ? v : v >> 8));
}
void Put32(Bytes& b, std::uint32_t v, bool bigEndian = false) {
    if (bigEndian) {
        Put16(b, v >> 16, true);
        Put16(b, v & 0xFFFF, true);
    } else {
        Put16(b, v & 0xFFFF);
        Put16(b, v >> 16);
    }
}
void Put(Bytes& b, const std::string& text) {
    b.insert(b.end(), text.begin(), text.end());
}

std::uint32_t Crc32(const std::uint8_t* data, std::size_t n) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

/// A PNG chunk with its length and checksum.
void PngChunk(Bytes& b, const std::string& type, const Bytes& data) {
    Put32(b, static_cast<std::uint32_t>(data.size()), true);
    const std::size_t start = b.size();
    Put(b, type);
    b.insert(b.end(), data.begin(), data.end());
    Put32(b, Crc32(b.data() + start, b.size() - start), true);
}

constexpr unsigned kClaim = 60000;

Bytes GifBomb() {
    Bytes b;
    Put(b, "GIF89a");
    Put16(b, kClaim);
    Put16(b, kClaim);
    b.insert(b.end(), {0x00, 0x00, 0x00, 0x2C, 0, 0, 0, 0});
    Put16(b, kClaim);
    Put16(b, kClaim);
    b.insert(b.end(), {0x00, 0x08, 0x02, 0x4C, 0x01, 0x00, 0x3B});
    return b;
}
Bytes PngBomb() {
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    Put32(ihdr, kClaim, true);
    Put32(ihdr, kClaim, true);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    PngChunk(b, "IHDR", ihdr);
    PngChunk(b, "IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    PngChunk(b, "IEND", {});
    return b;
}
Bytes BmpBomb() {
    Bytes b;
    Put(b, "BM");
    Put32(b, 58);
    Put32(b, 0);
    Put32(b, 54);
    Put32(b, 40);
    Put32(b, kClaim);
    Put32(b, kClaim);
    Put16(b, 1);
    Put16(b, 24);
    for (int i = 0; i < 6; ++i)
        Put32(b, 0);
    Put32(b, 0);
    return b;
}
Bytes TiffBomb() {
    Bytes b;
    Put(b, "II");
    Put16(b, 42);
    Put32(b, 8);
    Put16(b, 3); // entries
    const auto entry = [&b](unsigned tag, unsigned type, std::uint32_t value) {
        Put16(b, tag);
        Put16(b, type);
        Put32(b, 1);
        Put32(b, value);
    };
    entry(256, 4, kClaim); // ImageWidth
    entry(257, 4, kClaim); // ImageLength
    entry(273, 4, 8);      // StripOffsets
    Put32(b, 0);
    return b;
}
Bytes WebpBomb() {
    Bytes b;
    Put(b, "RIFF");
    Put32(b, 4 + 8 + 10);
    Put(b, "WEBPVP8X");
    Put32(b, 10);
    b.insert(b.end(), {0x02, 0, 0, 0}); // an animation: the canvas gives the size
    for (int i = 0; i < 2; ++i) {
        const unsigned v = kClaim - 1;
        b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16)});
    }
    return b;
}
Bytes JpegBomb() {
    // FF D8 and then a stray byte where a marker should be.
    Bytes b = {0xFF, 0xD8, 0x07, 0xFF, 0xC0};
    Put16(b, 11, true);
    b.push_back(8);
    Put16(b, kClaim, true);
    Put16(b, kClaim, true);
    b.insert(b.end(), {1, 1, 0x11, 0, 0xFF, 0xDA});
    Put16(b, 8, true);
    b.insert(b.end(), {1, 1, 0x00, 0, 63, 0, 0xFF, 0xD9});
    return b;
}

} // namespace

std::vector<HeaderBomb> HeaderBombs() {
    return {{"a.gif", GifBomb()},  {"b.png", PngBomb()},   {"c.bmp", BmpBomb()},
            {"d.tif", TiffBomb()}, {"e.webp", WebpBomb()}, {"f.jpg", JpegBomb()}};
}

} // namespace pixtrimmo
