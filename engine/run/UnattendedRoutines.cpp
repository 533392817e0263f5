// The unattended tree routines: every BMP as a JPEG of quality 90, and every
// JPEG checked, scaled and written with its metadata. Both check each file
// first and announce it before converting it; neither has cancel points.

#include "engine/run/MorePic.h"

#include <memory>
#include <cstdint>
#include <cstring>
#include <exception>
#include <stdexcept>

#include <QFile>
#include <QImage>

#include "engine/metadata/ExifReader.h"
#include "platform/FileSystem.h"
#include "engine/codecs/JpegPicture.h"
#include "files/PathRules.h"
#include "engine/codecs/QtPictureReader.h"
#include "engine/run/Converters.h"
#include "engine/run/RunSteps.h"
#include "platform/TemporaryFile.h"
#include "engine/run/TextStamp.h"
#include "engine/run/Entry.h"

namespace pixtrimmo {

namespace {

/// The longer edge becomes pixelSize (truncating division).
PictureSize LongerEdgeTo(int w, int h, int pixelSize) {
    const auto edge = static_cast<std::uint32_t>(pixelSize);
    return ComputeTargetSize(edge, edge, w, h);
}

/// pixelSize is the width unless the height then exceeds maxHeight.
PictureSize WidthWithinHeight(int w, int h, int pixelSize, int maxHeight) {
    PictureSize size{pixelSize, static_cast<int>(std::int64_t{h} * pixelSize / w)};
    if (size.height > maxHeight)
        size = {static_cast<int>(std::int64_t{w} * maxHeight / h), maxHeight};
    return size;
}

/// A BMP's destination takes the extension "jpg".
std::string JpegDestination(std::string destination) {
    if (LowerExtension(destination) == ".bmp")
        destination = ReplaceExtension(destination, "jpg");
    return destination;
}

/// The bitmap as a JPEG of quality 90, its longer edge scaled to pixelSize.
std::vector<std::uint8_t> BitmapAsJpeg(QImage& bitmap, int pixelSize) {
    const int w = bitmap.width();
    const int h = bitmap.height();
    const bool keepsSize = pixelSize == w || pixelSize == h;
    if (!keepsSize) {
        const PictureSize size = LongerEdgeTo(w, h, pixelSize);
        ScaleBitmap(bitmap, size.width, size.height);
    }
    JpegPicture jpeg;
    jpeg.quality = 90;
    jpeg.progressive = false;
    jpeg.greyscale = false;
    jpeg.assign(bitmap);
    return jpeg.saveToMemory();
}

class BmpSteps : public FileConverter {
public:
    Made make(const Entry& entry, RunObserver& observer) override {
        const std::string& path = entry.source;
        const std::string& destination = entry.destination;
        Made made;
        QImage bitmap;
        QFile file;
        if (OpenForReading(file, path))
            bitmap.load(&file, "BMP");
        if (bitmap.isNull() || bitmap.width() == 0 || bitmap.height() == 0) {
            observer.problem({ProblemKind::Empty, path, {}});
        } else if (bitmap.height() == 1) {
            observer.problem({ProblemKind::CannotResize, path, {}});
        } else if (CreateDestinationFolder(destination, observer) == 0 &&
                   LowerExtension(JpegDestination(destination)) == ".jpg") {
            try {
                made.file = BitmapAsJpeg(bitmap, entry.request.pixelSize);
            } catch (const std::exception&) {
                observer.problem({ProblemKind::ConversionFailed, path, {}});
            }
        }
        return made;
    }
};

class JpegSteps : public FileConverter {
public:
    Made make(const Entry& entry, RunObserver& observer) override {
        const RunRequest& r = entry.request;
        const std::string& path = entry.source;
        Made made;
        JpegPicture jpeg;
        QImage bitmap;
        try {
            jpeg.loadFromFile(path);
        } catch (const std::exception&) {
            observer.problem({ProblemKind::LoadException, path, {}});
        }
        exif_.ReadSourceMetadata(path);
        if (jpeg.empty() || jpeg.width() == 0 || jpeg.height() == 0) {
            observer.problem({ProblemKind::Empty, path, {}});
            return made;
        }
        jpeg.settleColourProfile(r.toSrgb);
        try {
            bitmap = jpeg.toBitmap();
        } catch (const std::exception&) {
            observer.problem({ProblemKind::ConvertFailed, path, {}});
        }
        const int w = jpeg.width();
        const int h = jpeg.height();
        made.in = {w, h};
        const int maxHeight = static_cast<int>(r.maxHeight);
        const PictureSize size = maxHeight == 0 ? LongerEdgeTo(w, h, r.pixelSize)
                                                : WidthWithinHeight(w, h, r.pixelSize, maxHeight);
        if (!ScaleBitmap(bitmap, size.width, size.height) || bitmap.isNull())
            return made;
        if (CreateDestinationFolder(entry.destination, observer) != 0)
            return made;
        DrawTextStamp(bitmap, r.stampText, r.stampPosition);
        jpeg.assign(bitmap);
        // The picture with the metadata just read, its size tags adjusted:
        // the only write of the file, with the source's date on it.
        made.file = exif_.MergeWithMetadata(jpeg.saveToMemory(), jpeg.width(), jpeg.height(), true);
        made.out = {jpeg.width(), jpeg.height()};
        return made;
    }

private:
    ExifReader exif_;
};

} // namespace

bool ScaleBitmap(QImage& bitmap, int newWidth, int newHeight) {
    if (bitmap.isNull() || newWidth < 1 || newHeight < 1)
        return false;
    // Qt's smooth scaling averages the covered source area when shrinking
    // and interpolates bilinearly when enlarging.
    QImage scaled =
        bitmap.scaled(newWidth, newHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (scaled.isNull())
        return false;
    bitmap = scaled.convertToFormat(QImage::Format_RGB888);
    return !bitmap.isNull();
}

bool SaveBitmapAsJpeg(QImage& bitmap, std::string destination, int pixelSize,
                      const std::optional<FileTime>& date) {
    destination = JpegDestination(destination);
    if (LowerExtension(destination) != ".jpg" || bitmap.isNull())
        return false;
    // The file appears whole and with its date, or not at all.
    if (const int error = WriteFileSafely(destination, BitmapAsJpeg(bitmap, pixelSize), date))
        throw FileWriteError(destination, error);
    return true;
}

std::unique_ptr<FileConverter> MakeUnattendedBmpConverter() {
    return std::make_unique<BmpSteps>();
}

std::unique_ptr<FileConverter> MakeUnattendedJpegConverter() {
    return std::make_unique<JpegSteps>();
}

} // namespace pixtrimmo
