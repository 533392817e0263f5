#include "engine/codecs/QtPictureReader.h"

#include <climits>
#include <cstdlib>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QImageReader>

#include "engine/codecs/BmpHeader.h"
#include "engine/codecs/BmpRunLength.h"
#include "engine/codecs/LibraryMessages.h"

namespace pixtrimmo {

namespace {

constexpr int kAllocationLimitMB = 4096;

/// A reader over the bytes, without copying them.
class BytesReader {
public:
    BytesReader(std::span<const std::uint8_t> bytes, const std::string& format)
        : data_(QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                        static_cast<qsizetype>(bytes.size()))),
          buffer_(&data_) {
        // Sizes are checked from the header before: Qt's own cap (128 MB)
        // would refuse a 50-megapixel picture that fits the worker.
        if (QImageReader::allocationLimit() < kAllocationLimitMB)
            QImageReader::setAllocationLimit(kAllocationLimitMB);
        buffer_.open(QIODevice::ReadOnly);
        reader_.setDevice(&buffer_);
        reader_.setFormat(QByteArray::fromStdString(format));
        reader_.setAutoTransform(false);
    }
    QImageReader& operator*() { return reader_; }
    QImageReader* operator->() { return &reader_; }

private:
    QByteArray data_;
    QBuffer buffer_;
    QImageReader reader_;
};

std::uint32_t Le32(std::span<const std::uint8_t> b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}

/// A BMP's pixel data as the reader is given it, and what is wrong with it.
struct BmpData {
    std::vector<std::uint8_t> mended; // the data up to a code past the picture
    std::string incomplete;
};

const std::string CutShortText = "the file ends before its picture";

/// Plain rows are counted from the header; RLE data is walked to its
/// end-of-picture code. Data that draws past the picture is cut before the
/// code that does, so what follows it is missing rather than drawn in the
/// wrong place.
BmpData CheckBmpData(std::span<const std::uint8_t> b) {
    BmpData data;
    if (b.size() < 34) {
        data.incomplete = CutShortText;
        return data;
    }
    const std::uint32_t offset = Le32(b, 10);
    const auto width = static_cast<std::int32_t>(Le32(b, 18));
    const std::int64_t height = std::abs(std::int64_t{static_cast<std::int32_t>(Le32(b, 22))});
    const unsigned bits = b[28] | (b[29] << 8);
    const std::uint32_t compression = Le32(b, 30);
    // The old OS/2 header (12 bytes) has no compression field.
    if (Le32(b, 14) >= 40 && (compression == 1 || compression == 2)) { // RLE8, RLE4
        const BmpRunLengthWalk walk = WalkBmpRunLength(b, offset, width, height, compression == 2);
        if (walk.end == BmpRunLengthWalk::End::CutShort)
            data.incomplete = CutShortText;
        if (walk.end == BmpRunLengthWalk::End::PastPicture) {
            data.incomplete = RunPastPictureText;
            data.mended.assign(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(walk.at));
            data.mended.insert(data.mended.end(), {0, 1}); // end of the picture
        }
        return data;
    }
    const std::uint64_t row = (std::uint64_t(std::abs(std::int64_t{width})) * bits + 31) / 32 * 4;
    const std::uint64_t need = offset + row * std::uint64_t(height);
    if (b.size() < need)
        data.incomplete = CutShortText;
    return data;
}

std::uint16_t Le16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

/// The size a BMP or GIF header claims, also where Qt's reader refuses to
/// tell it (it rejects large claims without naming them).
std::optional<SourceHeader> ClaimedSize(std::span<const std::uint8_t> b,
                                        const std::string& format) {
    SourceHeader header;
    if (format == "gif" && b.size() >= 10) {
        header.size = {Le16(b, 6), Le16(b, 8)};
        header.bits = 8;
    } else if (format == "bmp" && b.size() >= 26) {
        const std::uint32_t infoSize = Le32(b, 14);
        if (infoSize == 12) { // the old OS/2 header
            header.size = {Le16(b, 18), Le16(b, 20)};
            header.bits = Le16(b, 24);
        } else if (b.size() >= 30) {
            const auto height = static_cast<std::int32_t>(Le32(b, 22));
            header.size = {static_cast<int>(static_cast<std::int32_t>(Le32(b, 18))),
                           height == INT32_MIN ? 0 : static_cast<int>(std::abs(height))};
            header.bits = Le16(b, 28);
        }
    } else {
        return std::nullopt;
    }
    header.refusal = SizeRefusal(header.size.width, header.size.height);
    if (header.refusal.empty() && format == "bmp" && BmpTopDownRunLength(b))
        header.refusal = TopDownRunLengthText;
    return header;
}

/// The size of the picture the reader makes. Qt's BMP reader tells the
/// height of a top-down picture as stored, negative.
QSize PictureSizeOf(QImageReader& reader) {
    const QSize size = reader.size();
    if (size.height() < 0 && size.height() != INT_MIN)
        return {size.width(), -size.height()};
    return size;
}

} // namespace

bool OpenForReading(QFile& file, const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return true;
    ::close(fd);
    return false;
}

bool QtCanRead(std::span<const std::uint8_t> bytes, const std::string& format) {
    BytesReader reader(bytes, format);
    return reader->canRead();
}

SourceHeader QtHeader(std::span<const std::uint8_t> bytes, const std::string& format) {
    if (const std::optional<SourceHeader> claimed = ClaimedSize(bytes, format);
        claimed && !claimed->refusal.empty())
        return *claimed;
    SourceHeader header;
    BytesReader reader(bytes, format);
    if (!reader->canRead()) {
        header.refusal = "not a readable " + format + " file";
        return header;
    }
    const QSize size = PictureSizeOf(*reader);
    if (!size.isValid() || size.isEmpty()) {
        header.refusal = NoHeaderSizeText;
        return header;
    }
    header.size = {size.width(), size.height()};
    header.bits = QImage::toPixelFormat(reader->imageFormat()).bitsPerPixel();
    header.refusal = SizeRefusal(size.width(), size.height());
    return header;
}

DecodeOutcome DecodeWithQt(std::span<const std::uint8_t> bytes, const std::string& format,
                           const PixelSink& sink) {
    DecodeOutcome outcome;
    // What Qt will not say: the picture ended before its data did.
    BmpData checked;
    if (format == "bmp")
        checked = CheckBmpData(bytes);
    else if (format == "gif" && (bytes.empty() || bytes.back() != 0x3B))
        checked.incomplete = CutShortText;
    if (!checked.mended.empty())
        bytes = checked.mended;
    BytesReader reader(bytes, format);
    const QSize size = PictureSizeOf(*reader);
    const QImage::Format stored = reader->imageFormat();
    QImage image;
    // A picture of the size and format the reader will make is taken as it
    // is: what the file leaves out keeps this grey.
    if (size.isValid() && stored != QImage::Format_Invalid) {
        image = QImage(size, stored);
        image.fill(image.depth() <= 8 ? 0u
                                      : qRgb(MissingRowsGrey, MissingRowsGrey, MissingRowsGrey));
    }
    if (!reader->read(&image) || image.isNull()) {
        outcome.reason = reader->errorString().toStdString();
        ReportLibraryMessage(LibraryMessageLevel::Error, "Qt", outcome.reason);
        return outcome;
    }
    outcome.incomplete = checked.incomplete;
    const QByteArray icc = image.colorSpace().iccProfile();
    outcome.icc.assign(icc.begin(), icc.end());
    PixelRows rows;
    if (image.hasAlphaChannel()) {
        image.convertTo(QImage::Format_RGBA8888);
        rows.channels = 4;
    } else if (image.isGrayscale()) {
        image.convertTo(QImage::Format_Grayscale8);
        rows.channels = 1;
    } else {
        image.convertTo(QImage::Format_RGB888);
        rows.channels = 3;
    }
    if (image.isNull()) {
        outcome.reason = NoMemoryText;
        return outcome;
    }
    rows.width = image.width();
    rows.height = image.height();
    rows.data = image.constBits();
    rows.stride = std::size_t(image.bytesPerLine());
    outcome.ok = sink(rows);
    if (!outcome.ok)
        outcome.reason = NoMemoryText;
    return outcome;
}

} // namespace pixtrimmo
