// ConvertPICsWholeTree2: every supported picture of a tree as a JPEG of about
// TargetKB kilobytes. The picture is decoded once; each trial is scaled from
// it, encoded into memory and measured there; only the result is written.

#include "engine/run/MorePic.h"

#include <memory>
#include <algorithm>
#include <cstdint>
#include <string>

#include "engine/metadata/ExifReader.h"
#include "files/FileLists.h"
#include "platform/FileSystem.h"
#include "engine/codecs/FreeImagePicture.h"
#include "files/PathRules.h"
#include "engine/run/RunHelpers.h"
#include "engine/run/RunModes.h"
#include "engine/run/RunSteps.h"
#include "engine/run/SizeSearch.h"
#include "engine/run/TreeRun.h"

namespace {

constexpr int FitBitmap = 1; // FreeImage's standard picture type

class SizeSteps : public FileSteps {
public:
    explicit SizeSteps(const RunRequest& request) : r_(request) {}

    std::string fileMask() const override { return r_.fileMask; }
    std::string destinationOf(const std::string& path) const override {
        return IsSupportedImageFile(path) ? destinationFor(path) : std::string();
    }
    EntryResult convert(const std::string& path, int, int, RunObserver& observer) override;
    void endOfRun(bool cancelled, int, RunObserver& observer) override {
        observer.status({cancelled ? StatusKind::Cancelled : StatusKind::AllResized, r_.mode,
                         cancelled ? std::string() : r_.source});
    }

private:
    /// JPEG sources keep their name, all others take the extension "jpg".
    std::string destinationFor(const std::string& path) const {
        const std::string destination = RelativeDestination(path, r_.source, r_.destination);
        return IsJpegExtension(LowerExtension(path)) ? destination
                                                     : ReplaceExtension(destination, "jpg");
    }
    /// The bytes of a picture, stamped and encoded.
    std::vector<std::uint8_t> encodeStamped(FreeImagePicture& picture);
    EntryEnd keepFullSize(const std::string& path, const std::string& dest,
                          std::vector<std::uint8_t> bytes, RunObserver& observer);
    EntryEnd searchSize(const std::string& path, const std::string& dest, std::int64_t fullSize,
                        RunObserver& observer);
    /// The one write of the destination, with the source's modification time.
    bool write(const std::string& path, const std::string& dest,
               const std::vector<std::uint8_t>& bytes, RunObserver& observer);

    const RunRequest& r_;
    FreeImagePicture fBitmap_; // the picture as loaded
    ExifReader exif_;
    bool carryExif_ = false; // a JPEG source with an EXIF block
    bool written_ = false;
    TargetSize writtenSize_; // of the picture written
    int trials_ = 0;
};

EntryResult SizeSteps::convert(const std::string& path, int, int, RunObserver& observer) {
    EntryResult result;
    result.destination = destinationFor(path);
    const std::string& dest = result.destination;
    if (!StartPictureEntry(path, r_, result, observer))
        return result;
    const LoadResult loaded = LoadSourcePicture(fBitmap_, path, {});
    if (loaded.raised)
        observer.problem({ProblemKind::LoadException, path, loaded.reason});
    else if (!loaded.loaded)
        observer.problem({ProblemKind::LoadFailed, path, loaded.reason});
    if (!loaded.loaded) {
        observer.problem({ProblemKind::NotValid, path, loaded.reason});
        return result;
    }
    if (!loaded.incomplete.empty())
        observer.problem({ProblemKind::Incomplete, path, loaded.incomplete});

    // Pictures below 8 or above 24 bits per pixel are written from a 24-bit
    // form; 16-bit grey and floating-point pictures are scaled to 8 bits per
    // sample first, since JPEG takes none of them.
    if (fBitmap_.bpp() < 8 || fBitmap_.bpp() > 24)
        fBitmap_.convertTo24Bits();
    if (fBitmap_.imageType() != FitBitmap)
        fBitmap_.convertToStandardType();

    result.end = EntryEnd::Reported;
    result.widthIn = loaded.fullWidth;
    result.heightIn = loaded.fullHeight;
    const std::string folder = FolderPart(dest);
    if (!CreateDestinationFolder(dest, observer)) {
        observer.problem(
            {ProblemKind::FolderNotCreated, folder.substr(0, folder.size() - 1), folder});
        result.end = EntryEnd::Skipped;
    } else if (fBitmap_.width() == 0 || fBitmap_.height() == 0) {
        observer.problem({ProblemKind::Empty, path, {}});
    } else if (fBitmap_.height() == 1) {
        observer.problem({ProblemKind::CannotResize, path, {}});
    } else if (observer.cancelRequested()) {
        result.end = EntryEnd::Stop;
    } else {
        written_ = false;
        trials_ = 1; // the full size
        writtenSize_ = {static_cast<int>(fBitmap_.width()), static_cast<int>(fBitmap_.height())};
        carryExif_ = ReadCarriedMetadata(exif_, path);
        std::vector<std::uint8_t> full = fBitmap_.encodeJpeg(r_.quality);
        const std::int64_t fullSize = static_cast<std::int64_t>(full.size());
        if (fullSize < 1) {
            observer.problem({ProblemKind::NotWritten, dest, {}});
            result.end = EntryEnd::NextEntry;
        } else if (std::int64_t{r_.targetKB} * 1024 >= fullSize) {
            result.end = keepFullSize(path, dest, std::move(full), observer);
        } else {
            full.clear();
            full.shrink_to_fit();
            result.end = searchSize(path, dest, fullSize, observer);
        }
        result.written = written_;
        result.widthOut = writtenSize_.width;
        result.heightOut = writtenSize_.height;
        result.trials = trials_;
    }
    fBitmap_.release();
    return result;
}

std::vector<std::uint8_t> SizeSteps::encodeStamped(FreeImagePicture& picture) {
    StampPicture(picture, r_.stampText, r_.stampPosition);
    return picture.encodeJpeg(r_.quality);
}

// The full-size picture is small enough: it stays, stamped and with its
// metadata and the source's date.
EntryEnd SizeSteps::keepFullSize(const std::string& path, const std::string& dest,
                                 std::vector<std::uint8_t> bytes, RunObserver& observer) {
    if (!r_.stampText.empty())
        bytes = encodeStamped(fBitmap_);
    if (carryExif_)
        bytes = WithSourceMetadata(exif_, bytes, static_cast<int>(fBitmap_.width()),
                                   static_cast<int>(fBitmap_.height()), r_.metadata);
    return write(path, dest, bytes, observer) ? EntryEnd::Reported : EntryEnd::Skipped;
}

EntryEnd SizeSteps::searchSize(const std::string& path, const std::string& dest,
                               std::int64_t fullSize, RunObserver& observer) {
    SizeSearch search(fBitmap_.width(), fBitmap_.height(), r_.targetKB, fullSize);
    std::int64_t exifGrowth = 0;
    bool exifCarried = false;
    std::vector<std::uint8_t> result;
    const std::string name = FileNamePart(dest);
    for (;;) {
        const std::int64_t trialWidth = search.trialWidth();
        const std::int64_t trialHeight = search.trialHeight();
        observer.status(
            {StatusKind::Trial, r_.mode, name, search.trial(), trialWidth, trialHeight});

        FreeImagePicture trial = fBitmap_.clone();
        trial.rescale(static_cast<unsigned>(trialWidth), static_cast<unsigned>(trialHeight));
        const std::int64_t writtenWidth = trial.width();
        const std::int64_t writtenHeight = trial.height();
        // The EXIF block is left out when its growth of the file would eat up
        // the room of a small target.
        const bool withExif = carryExif_ && ExifAllowedInTrial(r_.targetKB, exifGrowth);
        std::vector<std::uint8_t> bytes = encodeStamped(trial);
        trial.release();
        if (withExif) {
            std::vector<std::uint8_t> merged =
                WithSourceMetadata(exif_, bytes, static_cast<int>(writtenWidth),
                                   static_cast<int>(writtenHeight), r_.metadata);
            exifGrowth = std::max<std::int64_t>(static_cast<std::int64_t>(merged.size()) -
                                                    static_cast<std::int64_t>(bytes.size()),
                                                0);
            bytes = std::move(merged);
            exifCarried = true;
        } else if (exifCarried) {
            // Without the block the picture has more room: widths up to the
            // full width are open again.
            search.exifDropped();
            exifCarried = false;
        }
        if (observer.cancelRequested())
            return EntryEnd::Stop; // a trial is no result: nothing is written
        if (bytes.empty())
            break;
        result = std::move(bytes);
        trials_ = search.trial();
        writtenSize_ = {static_cast<int>(writtenWidth), static_cast<int>(writtenHeight)};
        if (!search.measured(static_cast<std::int64_t>(result.size()), writtenWidth, writtenHeight))
            break;
    }
    if (result.empty())
        observer.problem({ProblemKind::NotWritten, dest, "the picture could not be encoded"});
    const bool done = !result.empty() && write(path, dest, result, observer);
    return done ? EntryEnd::Reported : EntryEnd::Skipped;
}

bool SizeSteps::write(const std::string& path, const std::string& dest,
                      const std::vector<std::uint8_t>& bytes, RunObserver& observer) {
    CopySourceDate date;
    date.readFrom(path);
    written_ = WriteDestination(dest, bytes, date.time(), observer);
    return written_;
}

} // namespace

std::unique_ptr<FileSteps> SizeFileSteps(const RunRequest& request) {
    return std::make_unique<SizeSteps>(request);
}
