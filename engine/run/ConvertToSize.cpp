// ConvertPICsWholeTree2: every supported picture of a tree as a JPEG of at
// most TargetKB kilobytes, and not much less. The picture is decoded once;
// each trial is scaled from it, encoded into memory and measured there; only
// the result is written.

#include "engine/run/MorePic.h"

#include <filesystem>
#include <memory>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/metadata/ExifReader.h"
#include "files/FileLists.h"
#include "platform/FileSystem.h"
#include "engine/codecs/Orientation.h"
#include "engine/codecs/Picture.h"
#include "engine/codecs/Thumbnail.h"
#include "files/PathRules.h"
#include "engine/run/RunHelpers.h"
#include "engine/run/Converters.h"
#include "engine/run/RunSteps.h"
#include "engine/run/SizeSearch.h"
#include "engine/run/Entry.h"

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

/// The search of the width whose file, metadata included, is at or just
/// below the target: samples of the picture's halvings, the full-size file
/// where it may fit, then the trials. Every size compared is that of the file as
/// it is written: the samples count the metadata's length as measured once,
/// each trial and the full size are measured with their metadata merged.
class SizeFit {
public:
    /// `picture`: as loaded; `encoder`: its tables serve every trial;
    /// `carryExif`: the source has metadata to carry over, read by `exif`.
    SizeFit(const Entry& entry, Picture& picture, JpegEncoder& encoder,
            std::vector<std::uint8_t>& trialPixels, const ExifReader& exif, bool carryExif,
            PictureSize whole)
        : entry_(entry), r_(entry.request), fBitmap_(picture), encoder_(encoder),
          trialPixels_(trialPixels), exif_(exif), carryExif_(carryExif),
          orientation_(carryExif ? exif.Orientation() : 1), w_(whole.width), h_(whole.height),
          target_(std::int64_t{r_.targetKB} * 1024), halfSize_(picture.width() < w_),
          pyramid_(picture, halfSize_ ? 1 : 0), writtenSize_(whole) {}

    /// The file; none when the picture in hand, decoded at half size, is too
    /// small for the target.
    std::optional<Made> run(RunObserver& observer);

private:
    bool sample(int halvings);
    void measureMetadata(const std::vector<std::uint8_t>& bytes, std::int64_t width,
                         std::int64_t height);
    bool fullSizeFits();
    Made keepFullSize() { return file(std::move(fullWritten_), turnFor(carryExif_)); }
    /// The orientation a file's pixels are turned by: the source's, when
    /// the file is written without its tag (without metadata, or stripped).
    int turnFor(bool withMetadata) const {
        return withMetadata && !OrientationLeftOut(r_.metadata) ? 1 : orientation_;
    }
    /// The EXIF block is left out of the trials when it would eat up the
    /// room of a small target.
    bool exifInTrials() const {
        return carryExif_ && ExifAllowedInTrial(r_.targetKB, std::max<std::int64_t>(metadata_, 0));
    }
    bool above(const SizePoint& p) const {
        return SizeSearch::Bounds(p.size + (exifInTrials() ? metadata_ : 0), target_);
    }
    bool measuresFullSizeFirst(bool bounded) const;
    SizeSearch startSearch(bool fullFirst, std::int64_t trialMetadata);
    /// The trials until the search ends; the file of the last.
    Made search(SizeSearch& search, bool trialExif, RunObserver& observer);
    std::vector<std::uint8_t> encodeStamped(Picture& picture, int orientation);
    /// Turns and stamps the picture, then encodes it; empty on failure.
    std::vector<std::uint8_t> finished(Picture& picture, int orientation);
    std::vector<std::uint8_t> trialBytes(Picture& level, std::int64_t width, std::int64_t height,
                                         int orientation);
    std::vector<std::uint8_t> withMetadata(const std::vector<std::uint8_t>& bytes, bool carry,
                                           std::int64_t width, std::int64_t height) const;
    Made ended(EntryEnd end) const {
        Made made;
        made.end = end;
        made.trials = trials_;
        return made;
    }
    Made file(std::vector<std::uint8_t> bytes, int orientation) const {
        Made made = ended(EntryEnd::Reported);
        made.file = std::move(bytes);
        made.out = UprightSize(writtenSize_, orientation);
        return made;
    }
    Made notEncoded(RunObserver& observer) const {
        observer.problem(
            {ProblemKind::NotWritten, entry_.destination, "the picture could not be encoded"});
        return ended(EntryEnd::Skipped);
    }

    const Entry& entry_;
    const RunRequest& r_;
    Picture& fBitmap_;
    JpegEncoder& encoder_;
    std::vector<std::uint8_t>& trialPixels_; // the pixels of the trials, one after another
    const ExifReader& exif_;
    const bool carryExif_;
    const int orientation_; // the source's EXIF orientation, 1 without one
    const std::int64_t w_;
    const std::int64_t h_;
    const std::int64_t target_;
    const bool halfSize_; // the picture in hand is decoded at half its size
    Pyramid pyramid_;
    std::vector<SizePoint> samples_;
    std::vector<std::uint8_t> sampleBytes_; // of the last sample
    bool sampled_ = false;
    std::vector<std::uint8_t> full_;        // the full-size file, without metadata
    std::vector<std::uint8_t> fullWritten_; // and with it
    std::int64_t metadata_ = 0;             // what the metadata adds to a file
    PictureSize writtenSize_;               // of the file's picture
    int trials_ = 1;                        // the full size
};

std::optional<Made> SizeFit::run(RunObserver& observer) {
    // Samples, an eighth and a quarter of the width, tell how the size grows
    // with the width; a third one at half the width where the target lies
    // beyond the quarter, as the size grows faster towards the full width.
    sampled_ = sample(Pyramid::Levels - 1) && sample(Pyramid::Levels - 2);
    if (sampled_) {
        measureMetadata(sampleBytes_, samples_[1].width,
                        RoundedQuotient(h_ * samples_[1].width, w_));
        if (!above(samples_[1]))
            sample(Pyramid::Levels - 3);
    }
    // A sample well above the target bounds every trial below its width, and
    // the full size is larger still. A picture decoded at half size serves
    // only then.
    const bool bounded = sampled_ && std::any_of(samples_.begin(), samples_.end(),
                                                 [this](const SizePoint& p) { return above(p); });
    if (halfSize_ && !bounded)
        return std::nullopt;
    const bool fullFirst = measuresFullSizeFirst(bounded);
    if (fullFirst && fullSizeFits())
        return keepFullSize();
    if (fullFirst && full_.empty())
        return notEncoded(observer);
    const bool trialExif = exifInTrials();
    SizeSearch sizes = startSearch(fullFirst, trialExif ? metadata_ : 0);
    return search(sizes, trialExif, observer);
}

bool SizeFit::sample(int halvings) {
    Picture* level = pyramid_.level(halvings);
    if (!level)
        return false;
    sampleBytes_ = level->encodeJpeg(r_.quality, &encoder_, r_.progressive);
    if (sampleBytes_.empty())
        return false;
    samples_.push_back({level->width(), static_cast<std::int64_t>(sampleBytes_.size())});
    return true;
}

void SizeFit::measureMetadata(const std::vector<std::uint8_t>& bytes, std::int64_t width,
                              std::int64_t height) {
    metadata_ = static_cast<std::int64_t>(withMetadata(bytes, carryExif_, width, height).size()) -
                static_cast<std::int64_t>(bytes.size());
}

// The full-size file stays when it is small enough, with its metadata and
// the source's date.
bool SizeFit::fullSizeFits() {
    full_ = encodeStamped(fBitmap_, turnFor(carryExif_));
    if (full_.empty())
        return false;
    fullWritten_ = withMetadata(full_, carryExif_, w_, h_);
    if (!sampled_)
        metadata_ = static_cast<std::int64_t>(fullWritten_.size()) -
                    static_cast<std::int64_t>(full_.size());
    if (static_cast<std::int64_t>(fullWritten_.size()) <= target_)
        return true;
    fullWritten_ = {};
    return false;
}

// Without samples, or when the full size may come near the target, the
// full-size file is measured first; else only when a trial is small enough.
// The size grows at least with the area here.
bool SizeFit::measuresFullSizeFirst(bool bounded) const {
    if (!sampled_)
        return true;
    if (bounded)
        return false;
    const SizePoint& widest = samples_.back();
    const SizePoint& next = samples_[samples_.size() - 2];
    const double power =
        std::max(std::log(static_cast<double>(widest.size) / static_cast<double>(next.size)) /
                     std::log(static_cast<double>(widest.width) / static_cast<double>(next.width)),
                 2.0);
    return static_cast<double>(widest.size + metadata_) *
               std::pow(static_cast<double>(w_) / static_cast<double>(widest.width), power) <
           1.5 * static_cast<double>(target_);
}

SizeSearch SizeFit::startSearch(bool fullFirst, std::int64_t trialMetadata) {
    for (SizePoint& p : samples_)
        p.size += trialMetadata;
    const std::int64_t fullSize = static_cast<std::int64_t>(full_.size()) + trialMetadata;
    SizeSearch search = sampled_ ? SizeSearch::FromSamples(w_, h_, r_.targetKB, samples_)
                                 : SizeSearch(w_, h_, r_.targetKB, fullSize);
    if (sampled_ && fullFirst)
        search.fullSizeMeasured(fullSize);
    full_.clear();
    return search;
}

Made SizeFit::search(SizeSearch& search, bool trialExif, RunObserver& observer) {
    const std::int64_t trialMetadata = trialExif ? metadata_ : 0;
    const int orientation = turnFor(trialExif);
    std::vector<std::uint8_t> result;
    const std::string name = FileNamePart(entry_.destination);
    for (;;) {
        const std::int64_t trialWidth = search.trialWidth();
        const std::int64_t trialHeight = search.trialHeight();
        observer.status(
            {StatusKind::Trial, r_.mode, name, search.trial(), trialWidth, trialHeight});
        std::vector<std::uint8_t> bytes =
            trialBytes(pyramid_.coveringWidth(trialWidth), trialWidth, trialHeight, orientation);
        if (observer.cancelRequested())
            return ended(EntryEnd::Stop); // a trial is no result: nothing is written
        if (bytes.empty())
            break;
        // Measured as it would be written: the metadata's size changes a
        // little with the picture's (its dimensions are written as text too).
        bytes = withMetadata(bytes, trialExif, trialWidth, trialHeight);
        const auto size = static_cast<std::int64_t>(bytes.size());
        // A trial at or below the target: the full size may fit as well.
        if (!search.fullSizeKnown() && size <= target_) {
            if (fullSizeFits())
                return keepFullSize();
            search.fullSizeMeasured(static_cast<std::int64_t>(full_.size()) + trialMetadata);
            full_.clear();
        }
        result = std::move(bytes);
        trials_ = search.trial();
        writtenSize_ = {static_cast<int>(trialWidth), static_cast<int>(trialHeight)};
        if (!search.measured(size, trialWidth, trialHeight))
            break;
    }
    if (result.empty())
        return notEncoded(observer);
    if (search.smallestTooLarge())
        observer.problem({ProblemKind::AboveTarget, entry_.source,
                          std::to_string(writtenSize_.width) + " x " +
                              std::to_string(writtenSize_.height) + " pixels it has " +
                              std::to_string(result.size()) + " bytes"});
    return file(std::move(result), orientation);
}

// The picture's own pixels, or a copy turned upright and stamped.
std::vector<std::uint8_t> SizeFit::encodeStamped(Picture& picture, int orientation) {
    if (r_.stampText.empty() && orientation == 1)
        return picture.encodeJpeg(r_.quality, &encoder_, r_.progressive);
    Picture copy = picture.clone();
    return finished(copy, orientation);
}

std::vector<std::uint8_t> SizeFit::finished(Picture& picture, int orientation) {
    if (!picture.turnUpright(orientation))
        return {};
    StampPicture(picture, r_.stampText, r_.stampPosition);
    return picture.encodeJpeg(r_.quality, &encoder_, r_.progressive);
}

std::vector<std::uint8_t> SizeFit::trialBytes(Picture& level, std::int64_t width,
                                              std::int64_t height, int orientation) {
    const PixelPlane from = level.plane();
    if (!r_.stampText.empty() || orientation != 1 || r_.scaleFilter != ScaleFilter::Lanczos3 ||
        !from.data || !level.plainForJpeg()) {
        Picture trial =
            level.scaled(static_cast<int>(width), static_cast<int>(height), r_.scaleFilter);
        if (trial.width() != width || trial.height() != height)
            return {};
        return finished(trial, orientation); // a copy of its own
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
        !encoder_.encode(level.jpegRows(to), level.jpegSettings(r_.quality, r_.progressive)))
        return {};
    const std::span<const std::uint8_t> encoded = encoder_.bytes();
    return {encoded.begin(), encoded.end()};
}

std::vector<std::uint8_t> SizeFit::withMetadata(const std::vector<std::uint8_t>& bytes, bool carry,
                                                std::int64_t width, std::int64_t height) const {
    return carry ? WithSourceMetadata(exif_, bytes, static_cast<int>(width),
                                      static_cast<int>(height), r_.metadata)
                 : bytes;
}

/// The size a picture wider than any trial that can end its search is
/// reduced to as its rows are decoded; 0 x 0 when it is not.
PictureSize WidestTrial(const Entry& entry) {
    const RunRequest& r = entry.request;
    // Only where the rows arrive one by one and are reduced as the trials
    // are scaled, with Lanczos-3.
    if (!r.dctScaling || r.scaleFilter != ScaleFilter::Lanczos3)
        return {};
    const SourceHeader& header = entry.inHand.header(entry.source);
    const PictureSize size = header.size;
    if (!header.rowByRow || !header.refusal.empty() || size.width < 1 || size.height < 1)
        return {};
    // Below 24 bits a picture may be written in grey, whose blocks cost less.
    const std::int64_t width =
        WidestUsefulWidth(size.width, size.height, r.targetKB, header.bits >= 24);
    if (width >= size.width)
        return {};
    const std::int64_t height =
        std::max<std::int64_t>(RoundedQuotient(std::int64_t{size.height} * width, size.width), 1);
    return {static_cast<int>(width), static_cast<int>(height)};
}

class SizeSteps : public FileConverter {
public:
    Made make(const Entry& entry, RunObserver& observer) override;

private:
    Picture fBitmap_;                       // the picture as loaded
    JpegEncoder encoder_;                   // its tables serve every trial
    std::vector<std::uint8_t> trialPixels_; // the pixels of the trials, one after another
    ExifReader exif_;
};

Made SizeSteps::make(const Entry& entry, RunObserver& observer) {
    const RunRequest& r = entry.request;
    const std::string& path = entry.source;
    Made made;
    // A JPEG whose target is small against its file is decoded at half its
    // size; when the samples show that the target needs more, in full.
    std::error_code error;
    const auto fileBytes = static_cast<std::int64_t>(std::filesystem::file_size(path, error));
    // A picture wider than any trial that can end its search comes reduced
    // to that width, and is searched as the whole picture.
    const PictureSize widest = WidestTrial(entry);
    const bool reduce = widest.width > 0;
    bool half = !reduce && r.dctScaling && !error && HalfSizeLikely(fileBytes, r.targetKB);
    const auto needed = [&half, widest](int w, int h) {
        if (widest.width > 0)
            return widest;
        return half && w >= 64 && h >= 64 ? PictureSize{(w + 1) / 2, (h + 1) / 2} : PictureSize{};
    };
    LoadResult loaded;
    const auto load = [&] {
        loaded = entry.inHand.load(fBitmap_, path, needed, reduce, entry.request.toSrgb);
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
        return made;
    if (!loaded.incomplete.empty())
        observer.problem({ProblemKind::Incomplete, path, loaded.incomplete});

    made.end = EntryEnd::Reported;
    made.in = {loaded.fullWidth, loaded.fullHeight};
    const std::string& dest = entry.destination;
    const std::string folder = FolderPart(dest);
    if (const int error = CreateDestinationFolder(dest, observer); error != 0) {
        observer.problem(
            {ProblemKind::FolderNotCreated, folder.substr(0, folder.size() - 1), folder, error});
        made.end = EntryEnd::Skipped;
    } else if (fBitmap_.width() == 0 || fBitmap_.height() == 0) {
        observer.problem({ProblemKind::Empty, path, {}});
    } else if (loaded.fullHeight == 1) {
        observer.problem({ProblemKind::CannotResize, path, {}});
    } else if (observer.cancelRequested()) {
        made.end = EntryEnd::Stop;
    } else {
        const PictureSize whole =
            reduce ? widest : PictureSize{loaded.fullWidth, loaded.fullHeight};
        const bool carryExif = entry.inHand.readCarriedMetadata(exif_, path);
        const auto fit = [&] {
            return SizeFit(entry, fBitmap_, encoder_, trialPixels_, exif_, carryExif, whole)
                .run(observer);
        };
        std::optional<Made> fitted = fit();
        if (!fitted) {
            half = false;
            if (load())
                fitted = fit();
        }
        const PictureSize in = made.in;
        made = fitted ? std::move(*fitted) : Made{EntryEnd::Reported, {}, {}, {}, 1, {}};
        made.in = in;
        if (!made.file.empty() && r.thumbnailEdge > 0)
            made.thumbnail = TurnedUpright(MakeThumbnail(fBitmap_, r.thumbnailEdge),
                                           carryExif ? exif_.Orientation() : 1);
    }
    fBitmap_.release();
    trialPixels_ = {};
    return made;
}

} // namespace

std::unique_ptr<FileConverter> MakeSizeConverter() {
    return std::make_unique<SizeSteps>();
}

} // namespace pixtrimmo
