/*
 * Builds picture files in memory, byte by byte, of two kinds. One kind is little more than a
 * header claiming 60000 x 60000 pixels; the other holds every pixel it claims but is put together
 * from compressed pieces that are made once and used repeatedly. The Put helpers append to a
 * growing buffer, so the order of calls is the layout of the file. Both kinds of PNG go through
 * RgbPng and PngChunk, while the large TIFF goes through DeflateTiledTiff, which asks a callback
 * for each tile.
 */
#include "tests/support/HeaderBombs.h"

#include <algorithm>
#include <stdexcept>

#include <zlib.h>

namespace pixtrimmo {

namespace {

using Bytes = std::vector<std::uint8_t>;

// The casts keep the low 8 bits, so anything above the sixteenth bit of v is dropped. 60000 is
// 0xEA60 and goes out as 60 EA, or as EA 60 with bigEndian.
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
        // 0u - (crc & 1u) is all ones when the low bit is set and 0 otherwise, so the polynomial
        // is mixed in without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

/// A PNG chunk with its length and checksum.
void PngChunk(Bytes& b, const std::string& type, const Bytes& data) {
    // The length counts the data alone, but the checksum covers the type and the data, so start is
    // taken after the length is written. IEND has length 0 and still gets a checksum over its four
    // letters.
    Put32(b, static_cast<std::uint32_t>(data.size()), true);
    const std::size_t start = b.size();
    Put(b, type);
    b.insert(b.end(), data.begin(), data.end());
    Put32(b, Crc32(b.data() + start, b.size() - start), true);
}

// Must stay within 16 bits, because GIF and JPEG store their sizes in two bytes. At three bytes a
// pixel the claim comes to 10.8 billion bytes.
constexpr unsigned kClaim = 60000;

// The size is given twice, for the screen and for the one image on it, and both claim the same.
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
/// An 8-bit RGB PNG with the zlib stream `idat` as its pixels.
Bytes RgbPng(std::uint32_t width, std::uint32_t height, const Bytes& idat) {
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    Put32(ihdr, width, true);
    Put32(ihdr, height, true);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    PngChunk(b, "IHDR", ihdr);
    PngChunk(b, "IDAT", idat);
    PngChunk(b, "IEND", {});
    return b;
}

/// A TIFF directory entry (Intel order): a short value fills the first half.
void TiffEntry(Bytes& b, unsigned tag, unsigned type, std::uint32_t count, std::uint32_t value) {
    Put16(b, tag);
    Put16(b, type);
    Put32(b, count);
    if (type == 3 && count == 1) {
        Put16(b, value);
        Put16(b, 0);
    } else {
        Put32(b, value);
    }
}

// The stream ends in 00 00 00 01, the Adler-32 of no data at all: it is well formed, but not one
// pixel row follows the claim.
Bytes PngBomb() {
    return RgbPng(kClaim, kClaim, {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
}
Bytes BmpBomb() {
    Bytes b;
    Put(b, "BM");
    // 14 bytes of file header, 40 of picture header and 4 of pixels make 58, and the pixels start
    // at 14 + 40 = 54. A change to the fields below has to be carried into these numbers.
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
    // The only pixel data: 4 bytes, where a single row of 60000 pixels at 24 bits would take
    // 180000.
    Put32(b, 0);
    return b;
}
Bytes TiffBomb() {
    Bytes b;
    Put(b, "II");
    Put16(b, 42);
    // The directory follows the 8-byte header directly. The strip offset below is also 8, so it
    // points into the file but at the directory, not at pixels.
    Put32(b, 8);
    Put16(b, 3);                     // entries
    TiffEntry(b, 256, 4, 1, kClaim); // ImageWidth
    TiffEntry(b, 257, 4, 1, kClaim); // ImageLength
    TiffEntry(b, 273, 4, 1, 8);      // StripOffsets
    Put32(b, 0);
    return b;
}
Bytes WebpBomb() {
    Bytes b;
    Put(b, "RIFF");
    // The RIFF size counts what comes after it: 4 for WEBP, 8 for the chunk's name and length, 10
    // for its contents (4 bytes of flags and two 3-byte sizes).
    Put32(b, 4 + 8 + 10);
    Put(b, "WEBPVP8X");
    Put32(b, 10);
    b.insert(b.end(), {0x02, 0, 0, 0}); // an animation: the canvas gives the size
    for (int i = 0; i < 2; ++i) {
        // The canvas is stored as size minus one in 24 bits, low byte first: 59999 is 0xEA5F and
        // becomes 5F EA 00.
        const unsigned v = kClaim - 1;
        b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16)});
    }
    return b;
}
Bytes JpegBomb() {
    // FF D8 and then a stray byte where a marker should be.
    Bytes b = {0xFF, 0xD8, 0x07, 0xFF, 0xC0};
    // The segment length includes its own two bytes: 2 + 1 for the precision + 4 for height and
    // width + 4 for the single component = 11. The scan header below adds up to 8 in the same way,
    // and the end marker follows it with no coded data between.
    Put16(b, 11, true);
    b.push_back(8);
    Put16(b, kClaim, true);
    Put16(b, kClaim, true);
    b.insert(b.end(), {1, 1, 0x11, 0, 0xFF, 0xDA});
    Put16(b, 8, true);
    b.insert(b.end(), {1, 1, 0x00, 0, 63, 0, 0xFF, 0xD9});
    return b;
}

/// Raw Deflate blocks of `bytes` that refer to nothing before them, ended
/// on a byte boundary (`last`: as the final block).
Bytes RawDeflate(const Bytes& bytes, bool last) {
    // The negative window size makes zlib leave out its header and checksum. RampPng needs that,
    // since it joins several results into one stream and writes one header and one checksum around
    // them.
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // Everything has to fit in a single deflate call. deflateBound reckons with a finish, while a
    // full flush adds an empty stored block as its marker, hence the slack.
    Bytes out(deflateBound(&z, bytes.size()) + 16);
    z.next_in = const_cast<Bytef*>(bytes.data());
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int done = deflate(&z, last ? Z_FINISH : Z_FULL_FLUSH);
    out.resize(z.total_out);
    deflateEnd(&z);
    // A finish reports Z_STREAM_END and a flush Z_OK; input left over would mean a cut-off piece.
    // The state is already freed at this point, so throwing leaks nothing.
    if (done != (last ? Z_STREAM_END : Z_OK) || z.avail_in != 0)
        throw std::runtime_error("deflate");
    return out;
}

/// The colour ramp of every row: red rising, green falling, blue halfway.
Bytes RampRow(int width) {
    Bytes row(static_cast<std::size_t>(width) * 3);
    for (int x = 0; x < width; ++x) {
        // The divisor is at least 1, so a width of 1 does not divide by zero. For a width of 3 red
        // is 0, 127, 255 and green 255, 128, 0.
        const auto red = static_cast<std::uint8_t>(x * 255LL / std::max(width - 1, 1));
        row[static_cast<std::size_t>(x) * 3] = red;
        row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<std::uint8_t>(255 - red);
        row[static_cast<std::size_t>(x) * 3 + 2] = 128;
    }
    return row;
}

/// A side x side PNG of ramp rows. Its zlib stream is the first row, then
/// one block of rows that repeat the row above, compressed once and laid
/// down as often as it fits, then the rows left.
Bytes RampPng(int side) {
    const Bytes ramp = RampRow(side);
    // One more than the pixels, because each PNG row starts with its filter byte.
    const std::size_t rowBytes = ramp.size() + 1;
    Bytes first = {0}; // filter: none
    first.insert(first.end(), ramp.begin(), ramp.end());
    Bytes same(rowBytes, 0);
    same[0] = 2; // filter: up, every difference 0
    constexpr int BlockRows = 256;
    // The first row is stored in full, the others as repeats. With side 1000 there are 999
    // repeats: 3 blocks of 256 and a rest of 231.
    const int repeated = side - 1;
    Bytes block;
    for (int i = 0; i < std::min(BlockRows, repeated); ++i)
        block.insert(block.end(), same.begin(), same.end());
    Bytes rest;
    for (int i = 0; i < repeated % BlockRows; ++i)
        rest.insert(rest.end(), same.begin(), same.end());
    const Bytes blockDeflated = RawDeflate(block, false);
    const uLong blockAdler = adler32(1, block.data(), static_cast<uInt>(block.size()));

    Bytes idat = {0x78, 0x9C};
    // Flushed, not finished: a final block here would end the stream after one row.
    const Bytes firstDeflated = RawDeflate(first, false);
    idat.insert(idat.end(), firstDeflated.begin(), firstDeflated.end());
    uLong adler = adler32(1, first.data(), static_cast<uInt>(first.size()));
    for (int i = 0; i < repeated / BlockRows; ++i) {
        idat.insert(idat.end(), blockDeflated.begin(), blockDeflated.end());
        // The checksum is over the uncompressed bytes of the whole stream. Combining takes the
        // length of the second part, so the running value is extended for each copy without
        // reading the block again.
        adler = adler32_combine(adler, blockAdler, static_cast<z_off_t>(block.size()));
    }
    // Needed even when no rows are left, as with side 257, because only this piece carries the
    // final block that ends the stream.
    const Bytes restDeflated = RawDeflate(rest, true);
    idat.insert(idat.end(), restDeflated.begin(), restDeflated.end());
    adler = adler32_combine(adler, adler32(1, rest.data(), static_cast<uInt>(rest.size())),
                            static_cast<z_off_t>(rest.size()));
    Put32(idat, static_cast<std::uint32_t>(adler), true);
    return RgbPng(static_cast<std::uint32_t>(side), static_cast<std::uint32_t>(side), idat);
}

/// A side x side TIFF of ramp rows in 256 x 256 tiles: the tiles of one
/// column are alike, each column's compressed once.
Bytes RampTiff(int side) {
    constexpr int Tile = 256;
    const Bytes ramp = RampRow(side);
    const int columns = (side + Tile - 1) / Tile;
    std::vector<Bytes> stored(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c) {
        Bytes row(Tile * 3, 0);
        const int from = c * Tile;
        // The last column may be narrower than its tile. Side 600 gives 3 columns, and the last
        // takes 600 - 512 = 88 pixels; the rest of the tile's row stays 0.
        const int n = std::min(Tile, side - from);
        std::copy_n(ramp.begin() + from * 3, n * 3, row.begin());
        Bytes tile;
        for (int y = 0; y < Tile; ++y)
            tile.insert(tile.end(), row.begin(), row.end());
        stored[static_cast<std::size_t>(c)] = Deflated(tile);
    }
    // Capturing by reference is enough, since DeflateTiledTiff calls the function only before it
    // returns. The tile's row is ignored because tiles differ by column alone.
    return DeflateTiledTiff(side, side, Tile, Tile, [&stored](int column, int) {
        return stored[static_cast<std::size_t>(column)];
    });
}

} // namespace

Bytes Deflated(const Bytes& bytes) {
    // Goes in as the room available and comes back as the length used, to which the buffer is then
    // cut.
    uLongf size = compressBound(bytes.size());
    Bytes out(size);
    if (compress2(out.data(), &size, bytes.data(), bytes.size(), 9) != Z_OK)
        throw std::runtime_error("compress2");
    out.resize(size);
    return out;
}

Bytes DeflateTiledTiff(int width, int height, int tileWidth, int tileHeight,
                       const std::function<Bytes(int column, int row)>& tile) {
    Bytes b;
    Put(b, "II");
    Put16(b, 42);
    Put32(b, 0); // the directory's offset, once known
    const int columns = (width + tileWidth - 1) / tileWidth;
    const int rows = (height + tileHeight - 1) / tileHeight;
    std::vector<std::uint32_t> offsets, counts;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const Bytes stored = tile(c, r);
            offsets.push_back(static_cast<std::uint32_t>(b.size()));
            counts.push_back(static_cast<std::uint32_t>(stored.size()));
            b.insert(b.end(), stored.begin(), stored.end());
        }
    // TIFF wants the directory at an even offset. The long values and the three shorts that come
    // in between have even lengths, so one padding byte here settles it.
    if (b.size() & 1)
        b.push_back(0);
    // The long values, then the directory.
    const auto longs = [&b](const std::vector<std::uint32_t>& values) {
        const auto at = static_cast<std::uint32_t>(b.size());
        for (const std::uint32_t v : values)
            Put32(b, v);
        return at;
    };
    const std::uint32_t offsetsAt = longs(offsets);
    const std::uint32_t countsAt = longs(counts);
    // Three shorts take 6 bytes and do not fit in the 4-byte value of an entry, so the entry holds
    // their offset.
    const auto bitsAt = static_cast<std::uint32_t>(b.size());
    for (int i = 0; i < 3; ++i)
        Put16(b, 8);
    const auto directory = static_cast<std::uint32_t>(b.size());
    // Fills in the offset left as 0 at the start, low byte first, now that the tiles and value
    // lists before the directory have their final length.
    b[4] = static_cast<std::uint8_t>(directory);
    b[5] = static_cast<std::uint8_t>(directory >> 8);
    b[6] = static_cast<std::uint8_t>(directory >> 16);
    b[7] = static_cast<std::uint8_t>(directory >> 24);
    const auto entry = [&b](unsigned tag, unsigned type, std::uint32_t count, std::uint32_t value) {
        TiffEntry(b, tag, type, count, value);
    };
    const auto n = static_cast<std::uint32_t>(offsets.size());
    // Must equal the number of entries below, and their tags must stay in ascending order, as TIFF
    // requires.
    Put16(b, 11);
    entry(256, 4, 1, static_cast<std::uint32_t>(width));
    entry(257, 4, 1, static_cast<std::uint32_t>(height));
    entry(258, 3, 3, bitsAt);
    entry(259, 3, 1, 8); // Deflate
    entry(262, 3, 1, 2); // RGB
    entry(277, 3, 1, 3);
    entry(284, 3, 1, 1); // samples side by side
    entry(322, 4, 1, static_cast<std::uint32_t>(tileWidth));
    entry(323, 4, 1, static_cast<std::uint32_t>(tileHeight));
    // A single long fits in the entry and has to stand there itself; from two tiles on the entry
    // gives the offset of the list.
    entry(324, 4, n, n == 1 ? offsets[0] : offsetsAt);
    entry(325, 4, n, n == 1 ? counts[0] : countsAt);
    Put32(b, 0);
    return b;
}

std::vector<HeaderBomb> PixelBombs(int side) {
    const std::string size = std::to_string(side) + "x" + std::to_string(side);
    return {{"ramp_" + size + ".png", RampPng(side)},
            {"ramp_" + size + "_tiled.tif", RampTiff(side)}};
}

std::vector<HeaderBomb> HeaderBombs() {
    return {{"a.gif", GifBomb()},  {"b.png", PngBomb()},   {"c.bmp", BmpBomb()},
            {"d.tif", TiffBomb()}, {"e.webp", WebpBomb()}, {"f.jpg", JpegBomb()}};
}

} // namespace pixtrimmo
