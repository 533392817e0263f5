#include "engine/run/SizeSearch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace pixtrimmo {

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

bool WithinLimit(std::int64_t size, std::int64_t target) {
    return size <= target && WithinTolerance(size, target);
}

std::int64_t AimedSize(std::int64_t target) {
    return target - SizeTolerance(target) / 2;
}

bool ExifAllowedInTrial(std::uint32_t targetKB, std::int64_t exifGrowth) {
    return targetKB > 9 && exifGrowth / 1024 + 9 < static_cast<std::int64_t>(targetKB);
}

std::int64_t MostJpegPixels(std::int64_t bytes, bool colour) {
    return colour ? bytes * 8 * 256 / 12 : bytes * 8 * 64 / 2;
}

std::int64_t WidestUsefulWidth(std::int64_t width, std::int64_t height, std::uint32_t targetKB,
                               bool colour) {
    const std::int64_t target = std::int64_t{targetKB} * 1024;
    // The largest file within the tolerance above the target.
    const std::int64_t largest = target + std::max<std::int64_t>(1024, target / 99 + 1);
    const std::int64_t pixels = MostJpegPixels(largest, colour);
    const auto area = [&](std::int64_t w) {
        return w * std::max<std::int64_t>(RoundedQuotient(height * w, width), 1);
    };
    if (width < 1 || height < 1 || area(width) <= pixels)
        return width;
    auto w = std::clamp<std::int64_t>(
        static_cast<std::int64_t>(std::sqrt(static_cast<double>(pixels) * width / height)), 1,
        width);
    while (w < width && area(w + 1) <= pixels)
        ++w;
    while (w > 1 && area(w) > pixels)
        --w;
    return w;
}

namespace {

// The powers of the width that a secant may assume; flatter curves are
// searched by halving the width, steeper ones are taken as this steep.
constexpr double FlattestPower = 0.8;
constexpr double SteepestPower = 3.0;

double Deviation(std::int64_t size, std::int64_t target) {
    return std::log(static_cast<double>(std::max<std::int64_t>(size, 1)) /
                    static_cast<double>(target));
}

double LogWidth(std::int64_t width) {
    return std::log(static_cast<double>(std::max<std::int64_t>(width, 1)));
}

} // namespace

SizeSearch::SizeSearch(std::int64_t width, std::int64_t height, std::uint32_t targetKB)
    : width_(std::max<std::int64_t>(width, 1)), height_(std::max<std::int64_t>(height, 1)),
      target_(std::max<std::int64_t>(std::int64_t{targetKB} * 1024, 1)),
      aim_(std::max<std::int64_t>(AimedSize(target_), 1)), highWidth_(width_) {}

SizeSearch::SizeSearch(std::int64_t width, std::int64_t height, std::uint32_t targetKB,
                       std::int64_t fullSize)
    : SizeSearch(width, height, targetKB) {
    remember({width_, fullSize});
    testWidth_ = firstWidth();
}

SizeSearch SizeSearch::FromSamples(std::int64_t width, std::int64_t height, std::uint32_t targetKB,
                                   std::span<const SizePoint> samples) {
    SizeSearch search(width, height, targetKB);
    search.fullSizeKnown_ = false;
    for (const SizePoint& sample : samples) {
        search.remember(sample);
        // A sample above the target bounds the widths; the full size, wider
        // still, is above the target as well.
        if (Bounds(sample.size, search.target_) && sample.width < search.highWidth_) {
            search.highWidth_ = std::max<std::int64_t>(sample.width, 1);
            search.fullSizeKnown_ = true;
        }
    }
    search.testWidth_ = search.firstWidth();
    return search;
}

void SizeSearch::remember(SizePoint point) {
    earlier_ = before_;
    before_ = last_;
    last_ = {std::max<std::int64_t>(point.width, 1), std::max<std::int64_t>(point.size, 1)};
    ++points_;
}

std::int64_t SizeSearch::firstWidth() const {
    return std::clamp<std::int64_t>(nextWidth(), 1, std::max<std::int64_t>(highWidth_ - 1, 1));
}

void SizeSearch::fullSizeMeasured(std::int64_t size) {
    fullSizeKnown_ = true;
    if (measuredTrials_ > 0)
        return;
    remember({width_, size});
    testWidth_ = firstWidth();
}

std::int64_t SizeSearch::trialHeight() const {
    return std::max<std::int64_t>(
        RoundedQuotient128(static_cast<__int128>(height_) * testWidth_, width_), 1);
}

bool SizeSearch::measured(std::int64_t size, std::int64_t writtenWidth,
                          std::int64_t writtenHeight) {
    if (done_)
        return false;
    ++trial_;
    ++measuredTrials_;
    // The width made, not the next one: the full size measured during the
    // trial may have moved that.
    const std::int64_t width = std::max<std::int64_t>(writtenWidth, 1);
    remember({width, size});
    if (closing_ || WithinLimit(size, target_)) {
        done_ = true;
        return false;
    }
    const bool above = size > target_;
    if (above) {
        if (writtenWidth <= 1 || writtenHeight <= 1) {
            smallestTooLarge_ = true; // nothing narrower to try
            done_ = true;
            return false;
        }
        highWidth_ = std::min(highWidth_, width);
    } else {
        lowWidth_ = std::max(lowWidth_, width);
    }
    sameSide_ = above == lastAbove_ ? sameSide_ + 1 : 1;
    lastAbove_ = above;
    settle();
    return !done_;
}

void SizeSearch::settle() {
    // The bracket is closed, or the last trial is due: the widest trial below
    // the target ends the search; without one, the narrowest picture.
    if (highWidth_ - lowWidth_ <= 1 || trial_ >= MaxTrials) {
        if (lowWidth_ > 0 && last_.width != lowWidth_) {
            testWidth_ = lowWidth_;
            closing_ = true;
        } else if (lowWidth_ == 0 && trial_ <= MaxTrials && last_.width > 1) {
            testWidth_ = 1;
        } else {
            done_ = true;
        }
        return;
    }
    const std::int64_t next = nextWidth();
    testWidth_ = next > lowWidth_ && next < highWidth_ ? next : (lowWidth_ + highWidth_) / 2;
}

std::int64_t SizeSearch::nextWidth() const {
    const auto halved = [this] {
        return lowWidth_ > 0 ? (lowWidth_ + highWidth_) / 2 : last_.width / 2;
    };
    if (sameSide_ >= 3)
        return halved();
    const double x2 = LogWidth(last_.width);
    const double y2 = Deviation(last_.size, aim_);
    double step = 0; // in log width from the last file
    bool found = false;
    if (points_ >= 2) {
        const double x1 = LogWidth(before_.width);
        const double y1 = Deviation(before_.size, aim_);
        const double slope12 = x2 != x1 ? (y2 - y1) / (x2 - x1) : 0;
        if (points_ >= 3) {
            // The parabola through the last three files; its root nearest the last.
            const double x0 = LogWidth(earlier_.width);
            const double y0 = Deviation(earlier_.size, aim_);
            if (x1 != x0 && x2 != x0) {
                const double curve = (slope12 - (y1 - y0) / (x1 - x0)) / (x2 - x0);
                const double slope = slope12 + curve * (x2 - x1); // at the last file
                const double disc = slope * slope - 4 * curve * y2;
                if (std::fabs(curve) > 1e-9 && disc >= 0) {
                    const double root = std::sqrt(disc);
                    const double a = (-slope + root) / (2 * curve);
                    const double b = (-slope - root) / (2 * curve);
                    step = std::fabs(a) < std::fabs(b) ? a : b;
                    const double power = slope + 2 * curve * step; // at the root
                    found = power >= FlattestPower && power <= SteepestPower;
                }
            }
        }
        if (!found) {
            if (!(slope12 >= FlattestPower))
                return halved(); // flat: halve, so that one pixel is near
            step = -y2 / std::min(slope12, SteepestPower);
            found = true;
        }
    }
    if (!found)
        step = -y2 / FirstPower;
    return RoundHalfEven(std::exp(x2 + step));
}

} // namespace pixtrimmo
