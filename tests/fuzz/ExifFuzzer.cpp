// Reads the input as a source JPEG and merges its metadata into a small new
// stream; then merges with the input as the new stream. Checks that every
// merged file is a sound chain of segments up to the scan.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <QImage>

#include "ExifReader.h"
#include "JpegPicture.h"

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ExifReader reader;
    reader.ReadSourceMetadataFromBytes(data, size);
    CheckChain(reader.MergeWithMetadata(NewStream(), 640, 480, true));
    try {
        CheckChain(reader.MergeWithMetadata(std::vector<std::uint8_t>(data, data + size), 64, 48, true));
    } catch (const JpegStructureError&) {
    }
    return 0;
}
