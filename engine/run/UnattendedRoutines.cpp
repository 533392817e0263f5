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
#include "engine/codecs/FileChecks.h"
#include "platform/FileSystem.h"
#include "engine/codecs/JpegPicture.h"
#include "files/PathRules.h"
#include "engine/codecs/QtPictureReader.h"
#include "engine/run/RunHelpers.h"
#include "engine/run/RunModes.h"
#include "engine/run/RunSafety.h"
#include "engine/run/RunSteps.h"
#include "platform/TemporaryFile.h"
#include "engine/run/TextStamp.h"
#include "engine/run/TreeRun.h"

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

/// The steps both routines share: the check, the announcement and the
/// destination that is kept when it exists.
class UnattendedSteps : public FileConverter {
public:
    explicit UnattendedSteps(const RunRequest& request) : FileConverter(request) {}

protected:
    /// Checks the file and announces it; false when it is not valid.
    bool checkAndAnnounce(const std::string& path, int index, int total, RunObserver& observer) {
        if (const std::string reason = UnreadableReason(path); !reason.empty()) {
            observer.problem({ProblemKind::NotReadable, path, reason});
            return false;
        }
        ValidationInfoStruct info;
        try {
            CheckFileTypes(path, info);
        } catch (const std::runtime_error& e) {
            observer.problem({ProblemKind::NotValid, path, e.what()});
            return false;
        }
        for (const std::string& message : info.Messages)
            observer.problem({ProblemKind::CheckMessage, path, message});
        if (!info.IsValid) {
            observer.problem({ProblemKind::NotValid, path, {}});
            return false;
        }
        observer.currentFile(path);
        observer.progress(index + 1, total);
        return true;
    }

    /// The check and the announcement, then the destination, which must not
    /// be the source and is kept when it exists. True when the entry goes on.
    bool startEntry(const std::string& path, int index, int total, EntryResult& result,
                    RunObserver& observer) {
        if (!checkAndAnnounce(path, index, total, observer))
            return false;
        result.destination = policy_.destinationFor(path);
        return MayWriteDestination(path, r_, result, observer);
    }
};

class BmpSteps : public UnattendedSteps {
public:
    using UnattendedSteps::UnattendedSteps;
    EntryResult convert(const std::string& path, int index, int total,
                        RunObserver& observer) override {
        EntryResult result;
        if (!startEntry(path, index, total, result, observer))
            return result;
        const std::string& destination = result.destination;
        QImage bitmap;
        QFile file;
        if (OpenForReading(file, path))
            bitmap.load(&file, "BMP");
        if (bitmap.isNull() || bitmap.width() == 0 || bitmap.height() == 0) {
            observer.problem({ProblemKind::Empty, path, {}});
        } else if (bitmap.height() == 1) {
            observer.problem({ProblemKind::CannotResize, path, {}});
        } else if (CreateDestinationFolder(destination, observer) == 0) {
            CopySourceDate date;
            date.readFrom(path);
            try {
                result.written = SaveBitmapAsJpeg(bitmap, destination, r_.pixelSize, date.time());
            } catch (const FileWriteError& e) {
                observer.problem(
                    {ProblemKind::NotWritten, e.path(), std::strerror(e.error()), e.error()});
            } catch (const std::exception&) {
                observer.problem({ProblemKind::ConversionFailed, path, {}});
            }
        }
        return result;
    }
};

class JpegSteps : public UnattendedSteps {
public:
    using UnattendedSteps::UnattendedSteps;
    EntryResult convert(const std::string& path, int index, int total,
                        RunObserver& observer) override {
        EntryResult result;
        if (!startEntry(path, index, total, result, observer))
            return result;
        const std::string& destination = result.destination;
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
            return result;
        }
        try {
            bitmap = jpeg.toBitmap();
        } catch (const std::exception&) {
            observer.problem({ProblemKind::ConvertFailed, path, {}});
        }
        const int w = jpeg.width();
        const int h = jpeg.height();
        result.widthIn = w;
        result.heightIn = h;
        const int maxHeight = static_cast<int>(r_.maxHeight);
        const PictureSize size = maxHeight == 0 ? LongerEdgeTo(w, h, r_.pixelSize)
                                                : WidthWithinHeight(w, h, r_.pixelSize, maxHeight);
        if (!ScaleBitmap(bitmap, size.width, size.height) || bitmap.isNull())
            return result;
        if (CreateDestinationFolder(destination, observer) != 0)
            return result;
        CopySourceDate date;
        date.readFrom(path);
        DrawTextStamp(bitmap, r_.stampText, r_.stampPosition);
        jpeg.assign(bitmap);
        // The picture with the metadata just read, its size tags adjusted:
        // the only write of the file, with the source's date on it.
        const std::vector<std::uint8_t> bytes =
            exif_.MergeWithMetadata(jpeg.saveToMemory(), jpeg.width(), jpeg.height(), true);
        result.written = WriteDestination(destination, bytes, date.time(), observer);
        result.widthOut = jpeg.width();
        result.heightOut = jpeg.height();
        return result;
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
    if (LowerExtension(destination) == ".bmp")
        destination = ReplaceExtension(destination, "jpg");
    if (LowerExtension(destination) != ".jpg")
        return false;
    const int w = bitmap.width();
    const int h = bitmap.height();
    const bool keepsSize = pixelSize == w || pixelSize == h;
    if (bitmap.isNull())
        return false;
    if (!keepsSize) {
        const PictureSize size = LongerEdgeTo(w, h, pixelSize);
        ScaleBitmap(bitmap, size.width, size.height);
    }
    JpegPicture jpeg;
    jpeg.quality = 90;
    jpeg.progressive = false;
    jpeg.greyscale = false;
    jpeg.assign(bitmap);
    // The file appears whole and with its date, or not at all.
    if (const int error = WriteFileSafely(destination, jpeg.saveToMemory(), date))
        throw FileWriteError(destination, error);
    return true;
}

std::unique_ptr<FileConverter> MakeUnattendedBmpConverter(const RunRequest& request) {
    return std::make_unique<BmpSteps>(request);
}

std::unique_ptr<FileConverter> MakeUnattendedJpegConverter(const RunRequest& request) {
    return std::make_unique<JpegSteps>(request);
}

} // namespace pixtrimmo
