#include "engine/run/RunSteps.h"

#include <cstring>
#include <exception>
#include <stdexcept>

#include <QImage>

#include "engine/metadata/ExifReader.h"
#include "platform/FileSystem.h"
#include "engine/codecs/FreeImagePicture.h"
#include "files/PathRules.h"
#include "engine/run/RunSafety.h"
#include "platform/TemporaryFile.h"
#include "engine/run/TextStamp.h"

bool IsJpegExtension(const std::string& lowerExtension) {
    return lowerExtension == ".jpg" || lowerExtension == ".jpeg";
}

bool ReadCarriedMetadata(ExifReader& exif, const std::string& path) {
    const std::string ext = LowerExtension(path);
    if (IsJpegExtension(ext))
        return exif.ReadSourceMetadata(path) && exif.HasExifBlock();
    // Phone pictures: their colour profile comes along also without EXIF.
    return (ext == ".heic" || ext == ".heif" || ext == ".hif" || ext == ".avif") &&
           exif.ReadSourceMetadata(path);
}

namespace {
std::uint64_t pictureBudget = 0;
// Decoding, scaling and encoding hold about this much per source pixel.
constexpr std::uint64_t kBytesPerPixel = 8;
} // namespace

void SetPictureMemoryBudget(std::uint64_t bytes) {
    pictureBudget = bytes;
}

std::string MemoryRefusal(int width, int height) {
    if (pictureBudget == 0 || width <= 0 || height <= 0)
        return {};
    const std::uint64_t need =
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * kBytesPerPixel;
    if (need <= pictureBudget)
        return {};
    return "needs more than " + std::to_string(pictureBudget >> 20) + " MiB";
}

PictureSize SourcePictureSize(const std::string& path) {
    // A worker asks for the size of the file in hand twice: for its time
    // limit, then for its memory budget.
    static std::string lastPath;
    static PictureSize lastSize;
    if (path == lastPath)
        return lastSize;
    if (LooksLikeJpeg(path)) {
        lastSize = JpegFrameSize(path);
    } else {
        const auto [width, height] = FreeImagePicture::headerSize(path);
        lastSize = {width, height};
    }
    lastPath = path;
    return lastSize;
}

LoadResult LoadSourcePicture(FreeImagePicture& picture, const std::string& path,
                             const std::function<PictureSize(int, int)>& needed) {
    LoadResult result;
    picture.release();
    result.reason = UnreadableReason(path);
    if (!result.reason.empty())
        return result;
    if (pictureBudget != 0) {
        PictureSize size = SourcePictureSize(path);
        // A JPEG is decoded at its DCT scale: a fraction of its pixels.
        const PictureSize need = LooksLikeJpeg(path) && needed && size.width > 0 && size.height > 0
                                     ? needed(size.width, size.height)
                                     : PictureSize{};
        if (need.width > 0 && need.height > 0) {
            const int eighths = DctScaleEighths(size.width, size.height, need);
            size = {(size.width * eighths + 7) / 8, (size.height * eighths + 7) / 8};
        }
        result.reason = MemoryRefusal(size.width, size.height);
        if (!result.reason.empty())
            return result;
    }
    if (LooksLikeJpeg(path)) {
        const JpegDecodeResult decoded = DecodeJpegSource(path, picture, needed);
        result.loaded = decoded.ok;
        result.reason = decoded.reason;
        result.fullWidth = decoded.fullWidth;
        result.fullHeight = decoded.fullHeight;
        return result;
    }
    try {
        result.loaded = picture.load(path) && picture.isValid();
        if (!result.loaded)
            result.reason = picture.lastError();
        picture.clearMetadata();
    } catch (const std::exception& e) {
        result.raised = true;
        result.reason = e.what();
        picture.release();
    }
    result.fullWidth = static_cast<int>(picture.width());
    result.fullHeight = static_cast<int>(picture.height());
    return result;
}

std::string ReadFailureReason(const LoadResult& loaded) {
    return loaded.reason.empty() ? "no decoder could read it" : loaded.reason;
}

void StampPicture(FreeImagePicture& picture, const std::string& text, std::uint8_t position) {
    if (text.empty() || !picture.isValid())
        return;
    QImage bitmap = picture.toBitmap();
    if (bitmap.isNull() && picture.convertTo24Bits())
        bitmap = picture.toBitmap();
    if (bitmap.isNull())
        return;
    DrawTextStamp(bitmap, text, position);
    picture.takePixels(bitmap);
}

std::vector<std::uint8_t> WithSourceMetadata(const ExifReader& exif,
                                             const std::vector<std::uint8_t>& jpeg, int width,
                                             int height) {
    if (jpeg.empty())
        return jpeg;
    try {
        return exif.MergeWithMetadata(jpeg, width, height, true);
    } catch (const std::exception&) {
        return jpeg; // best effort: the picture without its metadata
    }
}

namespace {
void TellNotWritten(const std::string& path, int error, RunObserver& observer) {
    observer.problem({ProblemKind::NotWritten, path, std::strerror(error), error});
}
} // namespace

bool WriteDestination(const std::string& path, const std::vector<std::uint8_t>& bytes,
                      const std::optional<FileTime>& modified, RunObserver& observer) {
    const int error = WriteFileSafely(path, bytes, modified);
    if (error != 0)
        TellNotWritten(path, error, observer);
    return error == 0;
}

bool CreateDestinationFolder(const std::string& destination, RunObserver& observer) {
    const int error = CreateFolders(FolderPart(destination));
    if (error != 0)
        TellNotWritten(destination, error, observer);
    return error == 0;
}
