#include "engine/run/SizeSearch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Nearest integer to n / d (d > 0), halves to even, in 128 bits so that
// width * height * kilobytes cannot overflow.
std::int64_t RoundedQuotient128(__int128 n, __int128 d) {
    __int128 q = n / d;
    __int128 r = n % d;
    if (r < 0) { // floor division for negative numerators
        q -= 1;
        r += d;
    }
    __int128 twice = 2 * r;
    if (twice > d || (twice == d && (q & 1) != 0))
        q += 1;
    return static_cast<std::int64_t>(q);
}

} // namespace

std::int64_t RoundHalfEven(double x) {
    double whole = std::floor(x);
    double fraction = x - whole;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0))
        whole += 1.0;
    return static_cast<std::int64_t>(whole);
}

std::int64_t RoundedQuotient(std::int64_t numerator, std::int64_t denominator) {
    return RoundedQuotient128(numerator, denominator);
}

std::int64_t SizeTolerance(std::int64_t size) {
    std::int64_t hundredth = size / 100;
    return hundredth > 1024 ? hundredth : 1024;
}

bool WithinTolerance(std::int64_t size, std::int64_t target) {
    return std::llabs(size - target) < SizeTolerance(size);
}

bool ExifAllowedInTrial(std::uint32_t targetKB, std::int64_t exifGrowth) {
    return targetKB > 9 && exifGrowth / 1024 + 9 < static_cast<std::int64_t>(targetKB);
}

std::string TrialStatusText(const std::string& fileName, int trial, std::int64_t width,
                            std::int64_t height) {
    return fileName + "  " + "No " + std::to_string(trial) +
           " - test Size:  " + std::to_string(width) + " x " + std::to_string(height);
}

SizeSearch::SizeSearch(std::int64_t width, std::int64_t height, std::uint32_t targetKB,
                       std::int64_t fullSize)
    : width_(width), height_(height), targetKB_(targetKB),
      target_(static_cast<std::int64_t>(targetKB) * 1024),
      testWidth_(std::min<std::int64_t>(
          RoundedQuotient128(static_cast<__int128>(width) * height * targetKB, fullSize), width)),
      highWidth_(width) {}

std::int64_t SizeSearch::trialWidth() const {
    return std::clamp<std::int64_t>(testWidth_, 1, std::max<std::int64_t>(width_, 1));
}

std::int64_t SizeSearch::trialHeight() const {
    return std::max<std::int64_t>(
        RoundedQuotient128(static_cast<__int128>(height_) * trialWidth(), width_), 1);
}

bool SizeSearch::measured(std::int64_t size, std::int64_t writtenWidth,
                          std::int64_t writtenHeight) {
    if (done_)
        return false;
    ++trial_;
    if (trial_ > MaxTrials)
        done_ = true;

    // The search repeats itself: nudge the width and widen the bounds.
    if (testWidth_ == previousWidth_) {
        if (size / 1024 > static_cast<std::int64_t>(targetKB_)) {
            testWidth_ -= 1;
            lowWidth_ += 2;
        }
        if (size / 1024 < static_cast<std::int64_t>(targetKB_)) {
            testWidth_ += 1;
            highWidth_ += 2;
        }
    }
    previousWidth_ = testWidth_;

    if (WithinTolerance(size, target_))
        done_ = true;
    if (done_)
        return false;

    if (size > target_)
        tooLarge(writtenWidth, writtenHeight);
    else
        tooSmall(size);
    return !done_;
}

void SizeSearch::tooLarge(std::int64_t writtenWidth, std::int64_t writtenHeight) {
    highWidth_ = testWidth_;
    if (writtenWidth == 1 || writtenHeight == 1) {
        done_ = true;
        return;
    }
    // Root mean square of the bounds, kept below the upper bound.
    double high = static_cast<double>(highWidth_);
    double low = static_cast<double>(lowWidth_);
    testWidth_ = RoundHalfEven(std::sqrt((high * high + low * low) * 0.5));
    if (testWidth_ >= highWidth_)
        testWidth_ = highWidth_;
    if (lowWidth_ >= testWidth_)
        testWidth_ = (highWidth_ + lowWidth_) / 2;
}

void SizeSearch::tooSmall(std::int64_t size) {
    lowWidth_ = testWidth_;
    std::int64_t ratio = RoundedQuotient128(static_cast<__int128>(size) * 100, target_);
    if (target_ - size < 2048) {
        testWidth_ += std::max<std::int64_t>(RoundedQuotient(testWidth_, 25), 1);
    } else if (ratio == 0) {
        // Less than half a per cent of the target: the area rule has nothing
        // to go on, so take the mid-point towards the upper bound.
        testWidth_ = RoundHalfEven(static_cast<double>(highWidth_ + lowWidth_) * 0.5);
    } else {
        // Area grows with the square of the width; aim one per cent beyond.
        double grown = static_cast<double>(testWidth_) * 1.01;
        testWidth_ = RoundHalfEven(std::sqrt(grown * grown / (static_cast<double>(ratio) / 100.0)));
    }
    if (testWidth_ >= highWidth_)
        testWidth_ = RoundHalfEven(static_cast<double>(highWidth_ + lowWidth_) * 0.5);
}
