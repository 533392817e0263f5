/*
 * Builds little-endian TIFF and EXIF blocks byte by byte in one growing vector. BuildTiff writes
 * the header and first directory, then optionally a second directory and its thumbnail, going back
 * with Put16 and Put32 to fill in offsets once they are known. Both overwrite bytes that must
 * already exist, so space is resized first.
 */
#include "tests/engine/TiffBuilder.h"

#include <algorithm>

namespace pixtrimmo {

Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

void Put16(Bytes& b, std::size_t at, unsigned v) {
    b[at] = v & 0xFF;
    b[at + 1] = (v >> 8) & 0xFF;
}
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = (v >> (8 * i)) & 0xFF;
}

Bytes BuildTiff(const std::vector<TiffEntry>& ifd0, std::size_t thumbnailSize) {
    Bytes t = {'I', 'I', 42, 0, 8, 0, 0, 0};
    // Writes a directory with its long values; returns where it starts.
    auto writeIfd = [&t](const std::vector<TiffEntry>& entries) {
        const std::size_t start = t.size();
        // Directory space is taken before any long value is appended, so the entries stay
        // contiguous. The last four bytes link to the next directory, 0 meaning none.
        t.resize(start + 2 + 12 * entries.size() + 4, 0);
        Put16(t, start, unsigned(entries.size()));
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const std::size_t e = start + 2 + 12 * i;
            const TiffEntry& entry = entries[i];
            Put16(t, e, entry.tag);
            Put16(t, e + 2, entry.type);
            const bool counted = entry.type == 2 || entry.type == 7;
            Put32(t, e + 4, counted ? std::uint32_t(entry.value.size()) : 1);
            if (entry.value.size() <= 4) {
                std::copy(entry.value.begin(), entry.value.end(), t.begin() + e + 8);
            } else {
                // Read before the insert, so the offset names the value's first byte: with one
                // entry that is 8 + 2 + 12 + 4 = 26.
                Put32(t, e + 8, std::uint32_t(t.size()));
                t.insert(t.end(), entry.value.begin(), entry.value.end());
                if (t.size() & 1)
                    t.push_back(0);
            }
        }
        return start;
    };
    writeIfd(ifd0);
    if (thumbnailSize != 0) {
        Put32(t, 8 + 2 + 12 * ifd0.size(), std::uint32_t(t.size()));
        const Bytes zero4(4, 0);
        const std::size_t ifd1 =
            writeIfd({{0x0103, 3, {6, 0}}, {0x0201, 4, zero4}, {0x0202, 4, zero4}});
        // Entries 1 and 2 held zeros until now, because the JPEG's offset is known only after the
        // directory is in place.
        Put32(t, ifd1 + 2 + 12 + 8, std::uint32_t(t.size()));
        Put32(t, ifd1 + 2 + 24 + 8, std::uint32_t(thumbnailSize));
        Bytes jpeg(thumbnailSize, 0x55);
        // SOI and the start of a marker, as readers check; EOI at the end
        jpeg[0] = 0xFF, jpeg[1] = 0xD8, jpeg[2] = 0xFF, jpeg[3] = 0xDB;
        jpeg[thumbnailSize - 2] = 0xFF, jpeg[thumbnailSize - 1] = 0xD9;
        t.insert(t.end(), jpeg.begin(), jpeg.end());
    }
    return t;
}

Bytes ExifData(const Bytes& tiff) {
    // The explicit length keeps the two zero bytes, which a plain C string would lose.
    return Concat({Text(std::string("Exif\0\0", 6)), tiff});
}

Bytes Ascii(std::size_t length, char c) {
    Bytes b(length, std::uint8_t(c));
    // The closing zero counts towards length, which must be at least 1.
    b.back() = 0;
    return b;
}

} // namespace pixtrimmo
