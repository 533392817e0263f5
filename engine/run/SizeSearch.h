#pragma once

#include <cstdint>
#include <string>

// The width search of the file-size run, as pure arithmetic: the caller writes
// and measures each trial, the search says which width to try next.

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

/// True when a trial may carry the EXIF block over: targets above 9 kB whose
/// room is not eaten up by the growth the EXIF block caused before.
bool ExifAllowedInTrial(std::uint32_t targetKB, std::int64_t exifGrowth);

/// The trial status text: name, two blanks, "No n - test Size:  w x h".
std::string TrialStatusText(const std::string& fileName, int trial, std::int64_t width,
                            std::int64_t height);

/// The state of one file's search. All sizes in bytes, 64-bit.
class SizeSearch {
public:
    /// Starts the search for a W x H picture whose full-size file has
    /// `fullSize` bytes (more than the target).
    SizeSearch(std::int64_t width, std::int64_t height, std::uint32_t targetKB,
               std::int64_t fullSize);

    /// The size of the next trial: each side at least one pixel (a rescale to
    /// a side of 0 would leave the picture at full size), never wider than
    /// the picture.
    std::int64_t testWidth() const { return testWidth_; }
    std::int64_t trialWidth() const;
    std::int64_t trialHeight() const;
    /// The number of the next trial, from 1.
    int trial() const { return trial_; }

    /// Takes the measured size of the trial just written and the size the
    /// written picture came out with; false when the search is over.
    bool measured(std::int64_t size, std::int64_t writtenWidth, std::int64_t writtenHeight);

    /// The trials carry no EXIF block from now on: the upper bound goes back
    /// to the full width.
    void exifDropped() { highWidth_ = width_; }

    std::int64_t lowWidth() const { return lowWidth_; }
    std::int64_t highWidth() const { return highWidth_; }
    std::int64_t target() const { return target_; }

    static constexpr int MaxTrials = 20;

private:
    void tooLarge(std::int64_t writtenWidth, std::int64_t writtenHeight);
    void tooSmall(std::int64_t size);

    std::int64_t width_;
    std::int64_t height_;
    std::uint32_t targetKB_;
    std::int64_t target_;
    std::int64_t testWidth_;
    std::int64_t lowWidth_ = 1;
    std::int64_t highWidth_;
    std::int64_t previousWidth_ = 0;
    int trial_ = 1;
    bool done_ = false;
};
