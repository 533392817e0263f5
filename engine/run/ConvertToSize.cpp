// ConvertPICsWholeTree2: every supported picture of a tree as a JPEG of about
// TargetKB kilobytes. The picture is decoded once; each trial is scaled from
// it, encoded into memory and measured there; only the result is written.

#include "engine/run/MorePic.h"

#include <filesystem>
#include <memory>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "engine/metadata/ExifReader.h"
#include "files/FileLists.h"
#include "platform/FileSystem.h"
#include "engine/codecs/Picture.h"
#include "engine/codecs/Thumbnail.h"
#include "files/PathRules.h"
#include "engine/run/RunHelpers.h"
#include "engine/run/RunModes.h"
#include "engine/run/RunSteps.h"
#include "engine/run/SizeSearch.h"
#include "engine/run/TreeRun.h"

namespace pixtrimmo {

namespace {

/// The picture at full size and halved a few times: every trial is scaled
/// from the smallest of them that is at least as wide as the trial. A
/// picture decoded at half its size starts one halving down.
class Pyramid {
public:
    static constexpr int Levels = 4; // full size, 1/2, 1/4, 1/8

    Pyramid(Picture& decoded, int halvings) : first_(halvings) {
        levels_[first_] = &decoded;
        for (int i = first_ + 1; i < Levels; ++i) {
            halves_[i - 1] = levels_[i - 1]->halved();
            if (!halves_[i - 1].isValid())
                break;
            levels_[i] = &halves_[i - 1];
        }
    }
    /// The picture halved `halvings` times; null when it is too small or
    /// was not decoded.
    Picture* level(int halvings) { return levels_[halvings]; }
    Picture& coveringWidth(std::int64_t width) {
        for (int i = Levels - 1; i > first_; --i)
            if (levels_[i] && levels_[i]->width() >= width)
                return *levels_[i];
        return *levels_[first_];
    }

private:
    int first_;
    Picture* levels_[Levels] = {};
    Picture halves_[Levels - 1];
};

/// A JPEG is decoded at half its size first when the target is small
/// against its file: then the picture at half the width is nearly always
/// larger than the target, and so every trial narrower.
bool HalfSizeLikely(std::int64_t fileBytes, std::uint32_t targetKB) {
    return std::int64_t{targetKB} * 1024 * 25 < fileBytes;
}

class SizeSteps : public FileConverter {
public:
    explicit SizeSteps(const RunRequest& request) : FileConverter(request) {}

    EntryResult convert(const std::string& path, int, int, RunObserver& observer) override;

private:
    /// The bytes of a picture, stamped and encoded.
    std::vector<std::uint8_t> encodeStamped(Picture& picture);
    /// The bytes of a trial: `level` scaled to width x height, stamped and
    /// encoded; empty on failure.
    std::vector<std::uint8_t> trialBytes(Picture& level, std::int64_t width, std::int64_t height);
    /// The file as it is written: with the source's metadata when carried.
    std::vector<std::uint8_t> withMetadata(const std::vector<std::uint8_t>& bytes, bool carry,
                                           std::int64_t width, std::int64_t height) const;
    /// Finds the width for the W x H source; sets `wantsFullPicture_` and
    /// ends at once when the picture in hand is too small for the target.
    EntryEnd fit(const std::string& path, const std::string& dest, std::int64_t w, std::int64_t h,
                 RunObserver& observer);
    /// The size a picture wider than any trial that can end its search is
    /// reduced to as its rows are decoded; 0 x 0 when it is not.
    PictureSize widestTrial(const std::string& path);
    /// The one write of the destination, with the source's modification time.
    bool write(const std::string& path, const std::string& dest,
               const std::vector<std::uint8_t>& bytes, RunObserver& observer);

    Picture fBitmap_;                       // the picture as loaded
    JpegEncoder encoder_;                   // its tables serve every trial
    std::vector<std::uint8_t> trialPixels_; // the pixels of the trials, one after another
    ExifReader exif_;
    bool carryExif_ = false; // a JPEG source with an EXIF block
    bool written_ = false;
    bool wantsFullPicture_ = false; // decoded at half size, the target needs more
    PictureSize writtenSize_;       // of the picture written
    int trials_ = 0;
};

EntryResult SizeSteps::convert(const std::string& path, int, int, RunObserver& observer) {
    EntryResult result;
    result.destination = policy_.destinationFor(path);
    const std::string& dest = result.destination;
    if (!StartPictureEntry(path, r_, result, observer))
        return result;
    // A JPEG whose target is small against its file is decoded at half its
    // size; when the samples show that the target needs more, in full.
    std::error_code error;
    const auto fileBytes = static_cast<std::int64_t>(std::filesystem::file_size(path, error));
    // A picture wider than any trial that can end its search comes reduced
    // to that width, and is searched as the whole picture.
    const PictureSize widest = widestTrial(path);
    const bool reduce = widest.width > 0;
    bool half = !reduce && r_.dctScaling && !error && HalfSizeLikely(fileBytes, r_.targetKB);
    const auto needed = [&half, widest](int w, int h) {
        if (widest.width > 0)
            return widest;
        return half && w >= 64 && h >= 64 ? PictureSize{(w + 1) / 2, (h + 1) / 2} : PictureSize{};
    };
    LoadResult loaded;
    const auto load = [&] {
        loaded = source_.load(fBitmap_, path, needed, reduce);
        if (loaded.raised)
            observer.problem({ProblemKind::LoadException, path, loaded.reason});
        else if (!loaded.loaded)
            observer.problem({ProblemKind::LoadFailed, path, loaded.reason});
        if (!loaded.loaded) {
            observer.problem({ProblemKind::NotValid, path, loaded.reason});
            return false;
        }
        // 16-bit samples come down to 8 bits; pictures decoded from fewer
        // than 8 bits per pixel, and colour with alpha, are written in colour.
        fBitmap_.toEightBits();
        if (fBitmap_.decodedBits() < 8 || fBitmap_.channels() == 4)
            fBitmap_.toColour();
        return true;
    };
    if (!load())
        return result;
    if (!loaded.incomplete.empty())
        observer.problem({ProblemKind::Incomplete, path, loaded.incomplete});

    result.end = EntryEnd::Reported;
    result.widthIn = loaded.fullWidth;
    result.heightIn = loaded.fullHeight;
    const std::string folder = FolderPart(dest);
    if (const int error = CreateDestinationFolder(dest, observer); error != 0) {
        observer.problem(
            {ProblemKind::FolderNotCreated, folder.substr(0, folder.size() - 1), folder, error});
        result.end = EntryEnd::Skipped;
    } else if (fBitmap_.width() == 0 || fBitmap_.height() == 0) {
        observer.problem({ProblemKind::Empty, path, {}});
    } else if (loaded.fullHeight == 1) {
        observer.problem({ProblemKind::CannotResize, path, {}});
    } else if (observer.cancelRequested()) {
        result.end = EntryEnd::Stop;
    } else {
        const PictureSize whole =
            reduce ? widest : PictureSize{loaded.fullWidth, loaded.fullHeight};
        written_ = false;
        trials_ = 1; // the full size
        writtenSize_ = whole;
        carryExif_ = source_.readCarriedMetadata(exif_, path);
        result.end = fit(path, dest, whole.width, whole.height, observer);
        if (wantsFullPicture_) {
            half = false;
            result.end =
                load() ? fit(path, dest, whole.width, whole.height, observer) : EntryEnd::Reported;
        }
        result.written = written_;
        result.widthOut = writtenSize_.width;
        result.heightOut = writtenSize_.height;
        result.trials = trials_;
        if (written_ && r_.thumbnailEdge > 0)
            result.thumbnail = TurnedUpright(MakeThumbnail(fBitmap_, r_.thumbnailEdge),
                                             carryExif_ ? exif_.Orientation() : 1);
    }
    fBitmap_.release();
    trialPixels_ = {};
    return result;
}

std::vector<std::uint8_t> SizeSteps::encodeStamped(Picture& picture) {
    if (r_.stampText.empty())
        return picture.encodeJpeg(r_.quality, &encoder_);
    Picture stamped = picture.clone();
    StampPicture(stamped, r_.stampText, r_.stampPosition);
    return stamped.encodeJpeg(r_.quality, &encoder_);
}

std::vector<std::uint8_t> SizeSteps::trialBytes(Picture& level, std::int64_t width,
                                                std::int64_t height) {
    const PixelPlane from = level.plane();
    if (!r_.stampText.empty() || r_.scaleFilter != ScaleFilter::Lanczos3 || !from.data ||
        !level.plainForJpeg()) {
        Picture trial =
            level.scaled(static_cast<int>(width), static_cast<int>(height), r_.scaleFilter);
        if (trial.width() != width || trial.height() != height)
            return {};
        StampPicture(trial, r_.stampText, r_.stampPosition); // a copy of its own
        return trial.encodeJpeg(r_.quality, &encoder_);
    }
    // Scaled into one buffer that every trial of the picture reuses, and
    // encoded from there: the same pixels and bytes as a scaled copy.
    const std::size_t bytes = static_cast<std::size_t>(width) * from.channels;
    const std::size_t needed = bytes * static_cast<std::size_t>(height);
    if (trialPixels_.size() < needed)
        trialPixels_.resize(needed);
    const PixelPlane to{trialPixels_.data(), static_cast<int>(width), static_cast<int>(height),
                        from.channels, bytes};
    if (!ResampleLanczos3(from, to, true) ||
        !encoder_.encode(level.jpegRows(to), level.jpegSettings(r_.quality)))
        return {};
    const std::span<const std::uint8_t> encoded = encoder_.bytes();
    return {encoded.begin(), encoded.end()};
}

std::vector<std::uint8_t> SizeSteps::withMetadata(const std::vector<std::uint8_t>& bytes,
                                                  bool carry, std::int64_t width,
                                                  std::int64_t height) const {
    return carry ? WithSourceMetadata(exif_, bytes, static_cast<int>(width),
                                      static_cast<int>(height), r_.metadata)
                 : bytes;
}

// Every size compared is that of the file as it is written, metadata
// included: the metadata is merged once, and its length added to each trial.
EntryEnd SizeSteps::fit(const std::string& path, const std::string& dest, std::int64_t w,
                        std::int64_t h, RunObserver& observer) {
    const std::int64_t target = std::int64_t{r_.targetKB} * 1024;
    wantsFullPicture_ = false;
    const bool halfSize = fBitmap_.width() < w;
    Pyramid pyramid(fBitmap_, halfSize ? 1 : 0);
    // Samples, an eighth and a quarter of the width, tell how the size grows
    // with the width; a third one at half the width where the target lies
    // beyond the quarter, as the size grows faster towards the full width.
    std::vector<SizePoint> samples;
    std::vector<std::uint8_t> sampleBytes; // of the last sample
    const auto sample = [&](int halvings) {
        Picture* level = pyramid.level(halvings);
        if (!level)
            return false;
        sampleBytes = level->encodeJpeg(r_.quality, &encoder_);
        if (sampleBytes.empty())
            return false;
        samples.push_back({level->width(), static_cast<std::int64_t>(sampleBytes.size())});
        return true;
    };
    const bool sampled = sample(Pyramid::Levels - 1) && sample(Pyramid::Levels - 2);
    std::vector<std::uint8_t> full;
    std::int64_t metadata = 0; // what the metadata adds to a file
    const auto measureMetadata = [&](const std::vector<std::uint8_t>& bytes, std::int64_t width,
                                     std::int64_t height) {
        metadata =
            static_cast<std::int64_t>(withMetadata(bytes, carryExif_, width, height).size()) -
            static_cast<std::int64_t>(bytes.size());
    };
    // The full-size file stays when it is small enough, with its metadata
    // and the source's date.
    const auto fullSizeFits = [&]() {
        full = encodeStamped(fBitmap_);
        if (full.empty())
            return false;
        if (!sampled)
            measureMetadata(full, w, h);
        return static_cast<std::int64_t>(full.size()) + metadata <= target;
    };
    const auto keepFullSize = [&]() {
        const bool done = write(path, dest, withMetadata(full, carryExif_, w, h), observer);
        return done ? EntryEnd::Reported : EntryEnd::Skipped;
    };

    // The EXIF block is left out of the trials when it would eat up the
    // room of a small target.
    const auto exifInTrials = [&] {
        return carryExif_ && ExifAllowedInTrial(r_.targetKB, std::max<std::int64_t>(metadata, 0));
    };
    const auto above = [&](const SizePoint& p) {
        return SizeSearch::Bounds(p.size + (exifInTrials() ? metadata : 0), target);
    };
    if (sampled) {
        measureMetadata(sampleBytes, samples[1].width, RoundedQuotient(h * samples[1].width, w));
        if (!above(samples[1]))
            sample(Pyramid::Levels - 3);
    }
    // Without samples, or when the full size may come near the target, the
    // full-size file is measured first; else only when a trial is small
    // enough. The size grows at least with the area here.
    const SizePoint widest = sampled ? samples.back() : SizePoint{};
    const SizePoint next = sampled ? samples[samples.size() - 2] : SizePoint{};
    const double power =
        sampled
            ? std::max(
                  std::log(static_cast<double>(widest.size) / static_cast<double>(next.size)) /
                      std::log(static_cast<double>(widest.width) / static_cast<double>(next.width)),
                  2.0)
            : 0;
    // A sample well above the target bounds every trial below its width, and
    // the full size is larger still. A picture decoded at half size serves
    // only then.
    const bool bounded = sampled && std::any_of(samples.begin(), samples.end(), above);
    if (halfSize && !bounded) {
        wantsFullPicture_ = true;
        return EntryEnd::Reported;
    }
    const bool fullFirst =
        !sampled ||
        (!bounded &&
         static_cast<double>(widest.size + metadata) *
                 std::pow(static_cast<double>(w) / static_cast<double>(widest.width), power) <
             1.5 * static_cast<double>(target));
    if (fullFirst && fullSizeFits())
        return keepFullSize();
    if (fullFirst && full.empty()) {
        observer.problem({ProblemKind::NotWritten, dest, "the picture could not be encoded"});
        return EntryEnd::Skipped;
    }
    const bool trialExif = exifInTrials();
    const std::int64_t trialMetadata = trialExif ? metadata : 0;
    const auto withTrialMetadata = [&](SizePoint p) {
        return SizePoint{p.width, p.size + trialMetadata};
    };
    for (SizePoint& p : samples)
        p = withTrialMetadata(p);
    SizeSearch search =
        sampled
            ? SizeSearch::FromSamples(w, h, r_.targetKB, samples)
            : SizeSearch(w, h, r_.targetKB, static_cast<std::int64_t>(full.size()) + trialMetadata);
    if (sampled && fullFirst)
        search.fullSizeMeasured(static_cast<std::int64_t>(full.size()) + trialMetadata);
    full.clear();

    std::vector<std::uint8_t> result;
    const std::string name = FileNamePart(dest);
    for (;;) {
        const std::int64_t trialWidth = search.trialWidth();
        const std::int64_t trialHeight = search.trialHeight();
        observer.status(
            {StatusKind::Trial, r_.mode, name, search.trial(), trialWidth, trialHeight});
        std::vector<std::uint8_t> bytes =
            trialBytes(pyramid.coveringWidth(trialWidth), trialWidth, trialHeight);
        if (observer.cancelRequested())
            return EntryEnd::Stop; // a trial is no result: nothing is written
        if (bytes.empty())
            break;
        const std::int64_t size = static_cast<std::int64_t>(bytes.size()) + trialMetadata;
        // A trial at or below the target: the full size may fit as well.
        if (!search.fullSizeKnown() && size <= target) {
            if (fullSizeFits())
                return keepFullSize();
            search.fullSizeMeasured(static_cast<std::int64_t>(full.size()) + trialMetadata);
            full.clear();
        }
        result = std::move(bytes);
        trials_ = search.trial();
        writtenSize_ = {static_cast<int>(trialWidth), static_cast<int>(trialHeight)};
        if (!search.measured(size, trialWidth, trialHeight))
            break;
    }
    if (result.empty()) {
        observer.problem({ProblemKind::NotWritten, dest, "the picture could not be encoded"});
        return EntryEnd::Skipped;
    }
    result = withMetadata(result, trialExif, writtenSize_.width, writtenSize_.height);
    if (search.smallestTooLarge())
        observer.problem({ProblemKind::AboveTarget, path,
                          std::to_string(writtenSize_.width) + " x " +
                              std::to_string(writtenSize_.height) + " pixels it has " +
                              std::to_string(result.size()) + " bytes"});
    return write(path, dest, result, observer) ? EntryEnd::Reported : EntryEnd::Skipped;
}

PictureSize SizeSteps::widestTrial(const std::string& path) {
    // Only where the rows arrive one by one and are reduced as the trials
    // are scaled, with Lanczos-3.
    if (!r_.dctScaling || r_.scaleFilter != ScaleFilter::Lanczos3)
        return {};
    const SourceHeader& header = source_.header(path);
    const PictureSize size = header.size;
    if (!header.rowByRow || !header.refusal.empty() || size.width < 1 || size.height < 1)
        return {};
    // Below 24 bits a picture may be written in grey, whose blocks cost less.
    const std::int64_t width =
        WidestUsefulWidth(size.width, size.height, r_.targetKB, header.bits >= 24);
    if (width >= size.width)
        return {};
    const std::int64_t height =
        std::max<std::int64_t>(RoundedQuotient(std::int64_t{size.height} * width, size.width), 1);
    return {static_cast<int>(width), static_cast<int>(height)};
}

bool SizeSteps::write(const std::string& path, const std::string& dest,
                      const std::vector<std::uint8_t>& bytes, RunObserver& observer) {
    CopySourceDate date;
    date.readFrom(path);
    written_ = WriteDestination(dest, bytes, date.time(), observer);
    return written_;
}

} // namespace

std::unique_ptr<FileConverter> MakeSizeConverter(const RunRequest& request) {
    return std::make_unique<SizeSteps>(request);
}

} // namespace pixtrimmo
