#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace pixtrimmo {

// The width search of the file-size run, as pure arithmetic: the caller
// encodes and measures each trial, the search says which width to try next.

/// The integer nearest to x; halves go to the even neighbour.
std::int64_t RoundHalfEven(double x);
/// The integer nearest to numerator / denominator (denominator > 0), halves
/// to the even neighbour; exact for all 64-bit operands.
std::int64_t RoundedQuotient(std::int64_t numerator, std::int64_t denominator);

/// The allowed distance from the target for a file of `size` bytes: one
/// hundredth of the size, at least 1024 bytes.
std::int64_t SizeTolerance(std::int64_t size);
/// True when a file of `size` bytes is close enough to `target` bytes.
bool WithinTolerance(std::int64_t size, std::int64_t target);
/// True when a file of `size` bytes may end a search for `target` bytes: the
/// target is a limit, so at or below it and within the tolerance.
bool WithinLimit(std::int64_t size, std::int64_t target);
/// The size a search steers for: half the tolerance below the target, the
/// middle of the sizes that may end it.
std::int64_t AimedSize(std::int64_t target);

/// True when the trials may carry the EXIF block over: targets above 9 kB
/// whose room is not eaten up by the block's `exifGrowth` of the file.
bool ExifAllowedInTrial(std::uint32_t targetKB, std::int64_t exifGrowth);

/// The most pixels a JPEG file of `bytes` bytes can have as the run's
/// encoder writes it (Huffman tables made for the picture, baseline or
/// progressive): every 8 x 8 block costs at least 2 bits, a one-bit code for
/// its DC difference and one for its end (progressive: the DC scan's code
/// and its refinement bit); 16 x 16 pixels of colour (four luma blocks and
/// two chroma blocks at 4:2:0) at least 12 bits.
std::int64_t MostJpegPixels(std::int64_t bytes, bool colour);

/// The widest trial of a W x H picture that can end a search for
/// `targetKB`: the widest whose file can still be within the tolerance
/// above the target (its height as a trial's); W when that is the picture.
std::int64_t WidestUsefulWidth(std::int64_t width, std::int64_t height, std::uint32_t targetKB,
                               bool colour);

/// A measured file: the width of its picture and its size in bytes.
struct SizePoint {
    std::int64_t width = 0;
    std::int64_t size = 0;
};

/// The search of one file, for a file at or below the target and within the
/// tolerance of it. Log size against log width is taken to be a
/// smooth curve, and the search steers for the aimed size just below the
/// target: each width follows from the last three files measured
/// (samples, the full-size file before the first trial, and trials) as the
/// root of the parabola through them, or of the secant through the last two
/// where that fails, or with a typical power from a single file. Each width lies strictly
/// between the widest trial found too small and the narrowest found too
/// large; where the secant leaves that bracket, or three trials in a row
/// fall on one side, the bracket is halved. When the bracket closes
/// without a trial within the tolerance, or the twentieth trial is due,
/// the widest trial below the target is made once more, so that the last
/// trial is the result. All sizes in bytes, 64-bit.
class SizeSearch {
public:
    /// Starts the search for a W x H picture whose full-size file has
    /// `fullSize` bytes (more than the target).
    SizeSearch(std::int64_t width, std::int64_t height, std::uint32_t targetKB,
               std::int64_t fullSize);
    /// True when a sample of `size` bytes lies so far above the target that
    /// a trial of its width would too (the sample is scaled the cheap way,
    /// so its size may differ from a trial's by a few per cent).
    static bool Bounds(std::int64_t size, std::int64_t target) {
        return size > target + target / 10;
    }
    /// Starts the search from samples instead (two or three, narrowest
    /// first): the picture made smaller the cheap way. A sample that
    /// `Bounds` the target keeps the trials below its width, and the full
    /// size is then known to be above the target too. Else the full-size file is
    /// measured only when a trial comes out at or below the target
    /// (`fullSizeMeasured`, before that trial's `measured`).
    static SizeSearch FromSamples(std::int64_t width, std::int64_t height, std::uint32_t targetKB,
                                  std::span<const SizePoint> samples);

    bool fullSizeKnown() const { return fullSizeKnown_; }
    /// The size of the full-size file, more than the target. Before the
    /// first trial it guides the first width as well.
    void fullSizeMeasured(std::int64_t size);

    /// The size of the next trial: each side at least one pixel, never wider
    /// than the picture.
    std::int64_t trialWidth() const { return testWidth_; }
    std::int64_t trialHeight() const;
    /// The number of the next trial, from 1.
    int trial() const { return trial_; }

    /// Takes the measured size of the trial just made and the size the
    /// picture came out with; false when the search is over and that trial
    /// is the result: within the limit, the widest trial below the target
    /// made once more, or one pixel still too large.
    bool measured(std::int64_t size, std::int64_t writtenWidth, std::int64_t writtenHeight);

    /// The search ended on a trial one pixel wide or high that is still
    /// larger than the target: nothing smaller can be tried.
    bool smallestTooLarge() const { return smallestTooLarge_; }

    std::int64_t lowWidth() const { return lowWidth_; }
    std::int64_t highWidth() const { return highWidth_; }
    std::int64_t target() const { return target_; }

    static constexpr int MaxTrials = 20;
    /// The power of the width assumed without samples.
    static constexpr double FirstPower = 1.7;

private:
    /// The picture and the target, nothing measured yet.
    SizeSearch(std::int64_t width, std::int64_t height, std::uint32_t targetKB);
    std::int64_t nextWidth() const;
    void settle(); // what the next trial is, or that the search is over
    void remember(SizePoint point);
    std::int64_t firstWidth() const;

    std::int64_t width_;
    std::int64_t height_;
    std::int64_t target_;
    std::int64_t aim_; // what the widths are guessed for
    std::int64_t testWidth_ = 1;
    std::int64_t lowWidth_ = 0; // widest trial below the target (0: none)
    std::int64_t highWidth_;    // narrowest width above the target
    SizePoint last_;            // the latest file measured
    SizePoint before_;          // the one before it
    SizePoint earlier_;         // and the one before that
    int points_ = 0;            // files measured
    int measuredTrials_ = 0;
    int sameSide_ = 0; // trials in a row on the same side of the target
    bool lastAbove_ = true;
    int trial_ = 1;
    bool done_ = false;
    bool closing_ = false; // the widest trial below is made once more
    bool smallestTooLarge_ = false;
    bool fullSizeKnown_ = true;
};

} // namespace pixtrimmo
