// ConvertPICsWholeTree: every supported picture of a tree scaled to an edge
// length and written as a JPEG into the mirrored destination tree.

#include "engine/run/MorePic.h"

#include <memory>
#include <limits>

#include "platform/Clock.h"
#include "engine/metadata/ExifReader.h"
#include "files/FileLists.h"
#include "platform/FileSystem.h"
#include "engine/codecs/Picture.h"
#include "engine/codecs/Thumbnail.h"
#include "files/PathRules.h"
#include "engine/codecs/PictureSize.h"
#include "engine/run/RunHelpers.h"
#include "engine/run/RunSteps.h"
#include "engine/run/TreeRun.h"
#include "engine/run/RunModes.h"

namespace pixtrimmo {

namespace {

constexpr int RefusedEdgeRun = -26001;

int ScaledSide(std::int64_t side, std::int64_t limit, std::int64_t otherSide) {
    // 64-bit products: the same results as 32-bit arithmetic wherever that
    // does not overflow, and no overflow for large limits. A side that would
    // scale below one pixel keeps one.
    std::int64_t value = side * limit / otherSide;
    if (value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    return static_cast<int>(std::max<std::int64_t>(value, 1));
}

/// The largest side a JPEG can hold.
constexpr int kJpegMaxSide = 65500;

/// True when a picture of this size can be made and written as a JPEG.
bool Scalable(const PictureSize& size) {
    return size.width >= 1 && size.height >= 1 && size.width <= kJpegMaxSide &&
           size.height <= kJpegMaxSide &&
           std::uint64_t(size.width) * std::uint64_t(size.height) <= MaxSourcePixels;
}

class EdgeSteps : public FileConverter {
public:
    explicit EdgeSteps(const RunRequest& request) : FileConverter(request) {}

    EntryResult convert(const std::string& path, int, int, RunObserver& observer) override;

private:
    PictureSize targetFor(int w, int h) const {
        const PictureSize size = ComputeTargetSize(r_.maxWidth, r_.maxHeight, w, h);
        if (r_.noEnlarge && (size.width > w || size.height > h))
            return {w, h};
        return size;
    }
    /// Scale, stamp, encode, metadata, write, date. False when the run is to stop.
    bool scaleAndWrite(const std::string& path, const std::string& dest, const LoadResult& loaded,
                       EntryResult& result, RunObserver& observer);

    Picture bitmap_; // at most one decoded picture at a time
    ExifReader exif_;
    bool written_ = false;
};

EntryResult EdgeSteps::convert(const std::string& path, int, int, RunObserver& observer) {
    EntryResult result;
    result.destination = policy_.destinationFor(path);
    const std::string& dest = result.destination;
    if (!StartPictureEntry(path, r_, result, observer))
        return result;
    const auto needed = [this](int w, int h) {
        const PictureSize size = targetFor(w, h);
        return r_.dctScaling ? PictureSize{std::max(size.width, 1), std::max(size.height, 1)}
                             : PictureSize{};
    };
    // Lanczos-3 reduces the rows as the decoder gives them.
    const LoadResult loaded =
        source_.load(bitmap_, path, needed, r_.scaleFilter == ScaleFilter::Lanczos3);
    if (loaded.raised)
        observer.problem({ProblemKind::LoadException, path, loaded.reason});
    else if (!loaded.loaded)
        observer.problem({ProblemKind::NotReadable, path, ReadFailureReason(loaded)});
    if (!loaded.loaded)
        return result;
    if (!loaded.incomplete.empty())
        observer.problem({ProblemKind::Incomplete, path, loaded.incomplete});
    if (const int error = CreateDestinationFolder(dest, observer); error != 0) {
        observer.problem({ProblemKind::FolderNotCreated, dest, FolderPart(dest), error});
        bitmap_.release();
        return result;
    }
    result.end = EntryEnd::Reported;
    const int w = loaded.fullWidth;
    const int h = loaded.fullHeight;
    result.widthIn = w;
    result.heightIn = h;
    if (w == 0 || h == 0) {
        observer.problem({ProblemKind::Empty, path, {}});
    } else if (w == 1 || h == 1 || !Scalable(targetFor(w, h))) {
        observer.problem({ProblemKind::CannotResize, path, {}});
    } else {
        written_ = false;
        const bool stop =
            observer.cancelRequested() || !scaleAndWrite(path, dest, loaded, result, observer);
        // A file that was not written now is not finished, also when an
        // older one is there.
        result.end = stop ? EntryEnd::Stop : written_ ? EntryEnd::Reported : EntryEnd::Skipped;
        result.written = written_;
    }
    bitmap_.release();
    return result;
}

bool EdgeSteps::scaleAndWrite(const std::string& path, const std::string& dest,
                              const LoadResult& loaded, EntryResult& result,
                              RunObserver& observer) {
    if (bitmap_.channels() == 1 && bitmap_.decodedBits() == 8 && !bitmap_.toColour())
        observer.problem({ProblemKind::ConvertFailed, path, {}});

    const PictureSize size = targetFor(loaded.fullWidth, loaded.fullHeight);
    bitmap_.resample(size.width, size.height, r_.scaleFilter);
    const int newWidth = bitmap_.width();
    const int newHeight = bitmap_.height();
    if (newWidth != size.width || newHeight != size.height) {
        // Never the picture at another size than asked: the line, no file.
        observer.problem({ProblemKind::ResizeMismatch, path,
                          " new Width is " + std::to_string(newWidth) + " Pixel" +
                              " new Height is " + std::to_string(newHeight) + " Pixel"});
        bitmap_.release();
        return true;
    }

    CopySourceDate date;
    date.readFrom(path);
    StampPicture(bitmap_, r_.stampText, r_.stampPosition);
    const Thumbnail thumbnail =
        r_.thumbnailEdge > 0 ? MakeThumbnail(bitmap_, r_.thumbnailEdge) : Thumbnail{};
    std::vector<std::uint8_t> bytes = bitmap_.encodeJpeg(r_.quality);
    bitmap_.release();
    if (bytes.empty()) {
        observer.problem({ProblemKind::NotWritten, dest, "the picture could not be encoded"});
        return true;
    }
    const bool carried = source_.readCarriedMetadata(exif_, path);
    if (carried)
        bytes = WithSourceMetadata(exif_, bytes, newWidth, newHeight, r_.metadata);
    written_ = WriteDestination(dest, bytes, date.time(), observer);
    if (!written_)
        return true;
    result.thumbnail = TurnedUpright(thumbnail, carried ? exif_.Orientation() : 1);
    result.widthOut = newWidth;
    result.heightOut = newHeight;
    // A cancel that came while the file was made: the file is finished, the
    // run ends here.
    return !observer.cancelRequested();
}

} // namespace

PictureSize ComputeTargetSize(std::uint32_t maxWidth, std::uint32_t maxHeight, int w, int h) {
    const std::int64_t mw = maxWidth;
    const std::int64_t mh = maxHeight;
    if (mw == mh) {
        if (w >= h)
            return {static_cast<int>(mw), ScaledSide(h, mw, w)};
        return {ScaledSide(w, mh, h), static_cast<int>(mh)};
    }
    if (mh == 0)
        return {static_cast<int>(mw), ScaledSide(h, mw, w)};
    if (mw == 0)
        return {ScaledSide(w, mh, h), static_cast<int>(mh)};
    return {w, h}; // both limits set and different: refused before any picture
}

std::unique_ptr<FileConverter> MakeEdgeConverter(const RunRequest& request) {
    return std::make_unique<EdgeSteps>(request);
}

} // namespace pixtrimmo
