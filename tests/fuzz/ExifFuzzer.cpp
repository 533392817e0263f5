// Reads the input as a source JPEG and merges its metadata into a small new
// stream; then merges with the input as the new stream. Checks that every
// merged file is a sound chain of segments up to the scan. Then patches the
// input as an EXIF block (a TIFF structure) and checks the result.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include <QImage>

#include "engine/metadata/ExifPatch.h"
#include "engine/metadata/ExifReader.h"
#include "engine/codecs/JpegPicture.h"

namespace pixtrimmo {

namespace {

const std::vector<std::uint8_t>& NewStream() {
    static const std::vector<std::uint8_t> stream = [] {
        QImage image(16, 8, QImage::Format_RGB888);
        image.fill(Qt::darkCyan);
        JpegPicture picture;
        picture.assign(image);
        return picture.saveToMemory();
    }();
    return stream;
}

/// SOI, then whole segments with lengths that fit, then the scan.
void CheckChain(const std::vector<std::uint8_t>& jpeg) {
    if (jpeg.size() < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
        std::abort();
    std::size_t p = 2;
    while (p < jpeg.size()) {
        if (p + 4 > jpeg.size() || jpeg[p] != 0xFF)
            std::abort();
        if (jpeg[p + 1] == 0xDA)
            return;
        const std::size_t length = (jpeg[p + 2] << 8) | jpeg[p + 3];
        if (length < 2 || p + 2 + length > jpeg.size())
            std::abort();
        p += 2 + length;
    }
    std::abort(); // no scan
}

using Bytes = std::vector<std::uint8_t>;

std::uint32_t Number(const Bytes& b, std::size_t at, int width, bool bigEndian) {
    std::uint32_t v = 0;
    for (int i = 0; i < width; ++i)
        v = (v << 8) | b[at + std::size_t(bigEndian ? i : width - 1 - i)];
    return v;
}

/// The directory at `offset` (count, entries, link) as raw bytes; it must lie
/// inside the block, and every entry must have a known format and a value
/// inside the block.
Bytes Directory(const Bytes& tiff, std::size_t offset, bool bigEndian) {
    if (offset + 2 > tiff.size())
        std::abort();
    const std::size_t end = offset + 2 + 12 * Number(tiff, offset, 2, bigEndian) + 4;
    if (end > tiff.size())
        std::abort();
    static const unsigned sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    for (std::size_t e = offset + 2; e + 4 < end; e += 12) {
        const unsigned type = Number(tiff, e + 2, 2, bigEndian);
        const unsigned typeSize = type == 129 ? 1 : type < 14 ? sizes[type] : 0;
        if (typeSize == 0)
            std::abort();
        const std::uint64_t size = std::uint64_t(typeSize) * Number(tiff, e + 4, 4, bigEndian);
        if (size > 4 && Number(tiff, e + 8, 4, bigEndian) + size > tiff.size())
            std::abort();
    }
    return Bytes(tiff.begin() + std::ptrdiff_t(offset), tiff.begin() + std::ptrdiff_t(end));
}

/// The source's bytes but for the IFD0 offset; a word-aligned IFD0 behind
/// them, and IFD1 if it links to one, whose entries all read inside the block;
/// patched again, the same IFD0.
void CheckPatch(const Bytes& tiff) {
    const std::optional<Bytes> patched = PatchTiffBlock(tiff, PictureSize{640, 480});
    if (!patched)
        return;
    const Bytes& p = *patched;
    if (p.size() <= tiff.size() || !std::equal(tiff.begin(), tiff.begin() + 4, p.begin()) ||
        !std::equal(tiff.begin() + 8, tiff.end(), p.begin() + 8))
        std::abort();
    const bool bigEndian = p[0] == 'M';
    const std::size_t ifd0 = Number(p, 4, 4, bigEndian);
    if (ifd0 < tiff.size() || ifd0 % 2 != 0)
        std::abort();
    const Bytes entries = Directory(p, ifd0, bigEndian);
    const std::size_t ifd1 = Number(entries, entries.size() - 4, 4, bigEndian);
    if (ifd1 != 0) {
        const Bytes thumbnailDirectory = Directory(p, ifd1, bigEndian);
        const std::size_t next =
            Number(thumbnailDirectory, thumbnailDirectory.size() - 4, 4, bigEndian);
        if (next == ifd0 || next == ifd1)
            std::abort();
    }
    const std::optional<Bytes> again = PatchTiffBlock(p, PictureSize{640, 480});
    if (!again || Directory(*again, Number(*again, 4, 4, bigEndian), bigEndian) != entries)
        std::abort();
}

} // namespace

} // namespace pixtrimmo

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pixtrimmo;
    ExifReader reader;
    reader.ReadSourceMetadataFromBytes(data, size);
    CheckChain(reader.MergeWithMetadata(NewStream(), 640, 480, true));
    try {
        CheckChain(
            reader.MergeWithMetadata(std::vector<std::uint8_t>(data, data + size), 64, 48, true));
    } catch (const JpegStructureError&) {
    }
    CheckPatch(std::vector<std::uint8_t>(data, data + size));
    return 0;
}
