// ConvertPICsWholeTree: every supported picture of a tree scaled to an edge
// length and written as a JPEG into the mirrored destination tree.

#include "engine/run/MorePic.h"

#include <limits>
#include <memory>
#include <utility>

#include "engine/metadata/ExifReader.h"
#include "files/FileLists.h"
#include "platform/FileSystem.h"
#include "engine/codecs/Picture.h"
#include "engine/codecs/Thumbnail.h"
#include "files/PathRules.h"
#include "engine/codecs/PictureSize.h"
#include "engine/run/RunHelpers.h"
#include "engine/run/RunSteps.h"
#include "engine/run/Entry.h"
#include "engine/run/Converters.h"

namespace pixtrimmo {

namespace {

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

/// The size the picture is scaled to for the request.
PictureSize TargetFor(const RunRequest& r, int w, int h) {
    const PictureSize size = ComputeTargetSize(r.maxWidth, r.maxHeight, w, h);
    if (r.noEnlarge && (size.width > w || size.height > h))
        return {w, h};
    return size;
}

class EdgeSteps : public FileConverter {
public:
    Made make(const Entry& entry, RunObserver& observer) override;

private:
    /// Scale, stamp, encode, metadata: the file in `made`, none when a step
    /// failed.
    void scaleAndEncode(const Entry& entry, const LoadResult& loaded, Made& made,
                        RunObserver& observer);

    Picture bitmap_; // at most one decoded picture at a time
    ExifReader exif_;
};

Made EdgeSteps::make(const Entry& entry, RunObserver& observer) {
    const RunRequest& r = entry.request;
    const std::string& path = entry.source;
    const std::string& dest = entry.destination;
    Made made;
    const auto needed = [&r](int w, int h) {
        const PictureSize size = TargetFor(r, w, h);
        return r.dctScaling ? PictureSize{std::max(size.width, 1), std::max(size.height, 1)}
                            : PictureSize{};
    };
    // Lanczos-3 reduces the rows as the decoder gives them.
    const LoadResult loaded =
        entry.inHand.load(bitmap_, path, needed, r.scaleFilter == ScaleFilter::Lanczos3, r.toSrgb);
    if (loaded.raised)
        observer.problem({ProblemKind::LoadException, path, loaded.reason});
    else if (!loaded.loaded)
        observer.problem({ProblemKind::NotReadable, path, ReadFailureReason(loaded)});
    if (!loaded.loaded)
        return made;
    if (!loaded.incomplete.empty())
        observer.problem({ProblemKind::Incomplete, path, loaded.incomplete});
    if (const int error = CreateDestinationFolder(dest, observer); error != 0) {
        observer.problem({ProblemKind::FolderNotCreated, dest, FolderPart(dest), error});
        bitmap_.release();
        return made;
    }
    made.end = EntryEnd::Reported;
    const int w = loaded.fullWidth;
    const int h = loaded.fullHeight;
    made.in = {w, h};
    if (w == 0 || h == 0) {
        observer.problem({ProblemKind::Empty, path, {}});
    } else if (w == 1 || h == 1 || !Scalable(TargetFor(r, w, h))) {
        observer.problem({ProblemKind::CannotResize, path, {}});
    } else if (observer.cancelRequested()) {
        made.end = EntryEnd::Stop;
    } else {
        scaleAndEncode(entry, loaded, made, observer);
        // Without a file the entry is not finished, also when an older one
        // is there.
        if (made.file.empty())
            made.end = EntryEnd::Skipped;
    }
    bitmap_.release();
    return made;
}

void EdgeSteps::scaleAndEncode(const Entry& entry, const LoadResult& loaded, Made& made,
                               RunObserver& observer) {
    const RunRequest& r = entry.request;
    const std::string& path = entry.source;
    if (bitmap_.channels() == 1 && bitmap_.decodedBits() == 8 && !bitmap_.toColour())
        observer.problem({ProblemKind::ConvertFailed, path, {}});

    const PictureSize size = TargetFor(r, loaded.fullWidth, loaded.fullHeight);
    bitmap_.resample(size.width, size.height, r.scaleFilter);
    const int newWidth = bitmap_.width();
    const int newHeight = bitmap_.height();
    if (newWidth != size.width || newHeight != size.height) {
        // Never the picture at another size than asked: the line, no file.
        observer.problem({ProblemKind::ResizeMismatch, path,
                          " new Width is " + std::to_string(newWidth) + " Pixel" +
                              " new Height is " + std::to_string(newHeight) + " Pixel"});
        bitmap_.release();
        return;
    }

    StampPicture(bitmap_, r.stampText, r.stampPosition);
    const Thumbnail thumbnail =
        r.thumbnailEdge > 0 ? MakeThumbnail(bitmap_, r.thumbnailEdge) : Thumbnail{};
    std::vector<std::uint8_t> bytes = bitmap_.encodeJpeg(r.quality);
    bitmap_.release();
    if (bytes.empty()) {
        observer.problem(
            {ProblemKind::NotWritten, entry.destination, "the picture could not be encoded"});
        return;
    }
    const bool carried = entry.inHand.readCarriedMetadata(exif_, path);
    if (carried)
        bytes = WithSourceMetadata(exif_, bytes, newWidth, newHeight, r.metadata);
    made.file = std::move(bytes);
    made.thumbnail = TurnedUpright(thumbnail, carried ? exif_.Orientation() : 1);
    made.out = {newWidth, newHeight};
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

std::unique_ptr<FileConverter> MakeEdgeConverter() {
    return std::make_unique<EdgeSteps>();
}

} // namespace pixtrimmo
