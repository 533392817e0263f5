#include "engine/run/SizeSearch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/codecs/Picture.h"

namespace pixtrimmo {

namespace {

TEST(SizeSearchArithmetic, RoundsHalvesToEven) {
    struct Case {
        double x;
        std::int64_t expected;
    };
    for (const Case& c : std::vector<Case>{{0.5, 0},
                                           {1.5, 2},
                                           {2.5, 2},
                                           {3.5, 4},
                                           {2.4999, 2},
                                           {2.5001, 3},
                                           {1634.87, 1635},
                                           {-0.5, 0},
                                           {-1.5, -2},
                                           {7.0, 7}})
        EXPECT_EQ(RoundHalfEven(c.x), c.expected) << c.x;

    struct Quotient {
        std::int64_t n, d, expected;
    };
    for (const Quotient& q : std::vector<Quotient>{
             {5, 2, 2}, {7, 2, 4}, {1, 3, 0}, {2, 3, 1}, {12, 25, 0}, {13, 25, 1}, {50, 25, 2}})
        EXPECT_EQ(RoundedQuotient(q.n, q.d), q.expected) << q.n << "/" << q.d;
}

TEST(SizeSearchArithmetic, FirstTrialStaysWithinHugePictures) {
    // width * height * kilobytes is beyond 64 bits here.
    SizeSearch search(60000, 60000, 4000000000u, 4000000000000ll);
    EXPECT_GE(search.trialWidth(), 1);
    EXPECT_LT(search.trialWidth(), 60000);
}

TEST(SizeSearchArithmetic, Tolerance) {
    struct Case {
        std::uint32_t targetKB;
        std::int64_t over; // bytes above (or below) the target
        bool close;        // within the tolerance on either side
        bool ends;         // and at or below the target: the search ends on it
    };
    for (const Case& c :
         std::vector<Case>{{200, 1200, true, false}, // one hundredth of the size, about 2 kB
                           {200, 1, true, false},    // the target is a limit
                           {200, 0, true, true},
                           {200, -2000, true, true},   // 202800 / 100 = 2028
                           {200, -2100, false, false}, // 202700 / 100 = 2027
                           {50, 1000, true, false},    // the minimum of 1024 bytes
                           {50, 1100, false, false},
                           {50, -1023, true, true},
                           {50, -1024, false, false}}) {
        std::int64_t target = std::int64_t{c.targetKB} * 1024;
        EXPECT_EQ(WithinTolerance(target + c.over, target), c.close) << c.targetKB << " " << c.over;
        EXPECT_EQ(WithinLimit(target + c.over, target), c.ends) << c.targetKB << " " << c.over;
        // The search ends on it (a trial close below the target) or goes on.
        SizeSearch search(4000, 3000, c.targetKB, 20 * target);
        std::int64_t w = search.trialWidth();
        EXPECT_EQ(search.measured(target + c.over, w, search.trialHeight()), !c.ends);
    }
    // The search steers for the middle of the sizes that end it.
    EXPECT_EQ(AimedSize(50 * 1024), 50 * 1024 - 512);
    EXPECT_EQ(AimedSize(200 * 1024), 200 * 1024 - 1024);
    EXPECT_EQ(SizeTolerance(102400), 1024);
    EXPECT_EQ(SizeTolerance(102499), 1024);
    EXPECT_EQ(SizeTolerance(102500), 1025);
}

// The widest trial that can end a search: the last width whose pixels a
// file within the tolerance above the target can hold; a picture no larger
// comes back whole.
TEST(SizeSearchArithmetic, WidestUsefulWidthIsTheLastWhosePixelsAFileCanHold) {
    struct Case {
        std::int64_t width, height;
        std::uint32_t kb;
        bool colour;
        std::int64_t widest;
    };
    // 20 kB: files of up to 21504 bytes, 3670016 pixels of colour or
    // 5505024 of grey; 500 kB: 517172 bytes, 88264021 pixels of colour.
    for (const Case& c : {Case{23000, 23000, 20, true, 1915}, Case{23000, 23000, 20, false, 2346},
                          Case{800, 600, 20, true, 800}, Case{16000, 12000, 500, true, 10848},
                          // 193325 x 18.5 rounds to 18 rows, 193326 to 19.
                          Case{209000, 20, 20, true, 193325}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const std::int64_t widest = WidestUsefulWidth(c.width, c.height, c.kb, c.colour);
        EXPECT_EQ(widest, c.widest);
        const std::int64_t pixels = MostJpegPixels(
            c.kb * 1024 + std::max<std::int64_t>(1024, c.kb * 1024 / 99 + 1), c.colour);
        const auto area = [&c](std::int64_t w) {
            return w * std::max<std::int64_t>(RoundedQuotient(c.height * w, c.width), 1);
        };
        EXPECT_LE(area(widest), pixels);
        if (widest < c.width) {
            EXPECT_GT(area(widest + 1), pixels);
        }
    }
}

// Flat pictures cost a JPEG the fewest bytes: even they have no more pixels
// than their files' bytes allow, whatever the quality, baseline or
// progressive.
TEST(SizeSearchArithmetic, NoJpegOfTheRunHasMorePixelsThanItsBytesAllow) {
    for (const unsigned bpp : {8u, 24u})
        for (const int quality : {1, 75, 100})
            for (const bool progressive : {false, true}) {
                SCOPED_TRACE(std::to_string(bpp) + " bits, quality " + std::to_string(quality) +
                             (progressive ? ", progressive" : ""));
                Picture flat;
                ASSERT_TRUE(flat.allocate(2001, 1499, static_cast<int>(bpp / 8)));
                for (int y = 0; y < flat.height(); ++y)
                    std::fill_n(flat.row(y), flat.width() * static_cast<int>(bpp / 8),
                                std::uint8_t{90});
                const std::int64_t bytes = static_cast<std::int64_t>(
                    flat.encodeJpeg(quality, nullptr, progressive).size());
                ASSERT_GT(bytes, 0);
                EXPECT_GE(MostJpegPixels(bytes, bpp == 24), 2001 * 1499) << bytes;
            }
}

TEST(SizeSearchArithmetic, ExifOnlyForTargetsAboveNineKilobytes) {
    EXPECT_FALSE(ExifAllowedInTrial(5, 0));
    EXPECT_FALSE(ExifAllowedInTrial(9, 0));
    EXPECT_TRUE(ExifAllowedInTrial(10, 0));
    EXPECT_TRUE(ExifAllowedInTrial(20, 10 * 1024 + 1023)); // 10 + 9 < 20
    EXPECT_FALSE(ExifAllowedInTrial(20, 11 * 1024));       // 11 + 9 = 20
}

using Curve = std::function<std::int64_t(std::int64_t width)>;

/// A file size that grows as width^power, `size` bytes at `width`.
Curve Power(double power, std::int64_t width, std::int64_t size, std::int64_t overhead = 0) {
    return [=](std::int64_t w) {
        return overhead +
               static_cast<std::int64_t>(static_cast<double>(size) *
                                         std::pow(static_cast<double>(w) / width, power));
    };
}

/// A curve with a fixed ripple of up to `share` of the size from one width
/// to the next, as block boundaries give it.
Curve Noisy(Curve curve, double share) {
    return [=](std::int64_t w) {
        const std::uint64_t hash = static_cast<std::uint64_t>(w) * 2654435761u % 1000;
        return static_cast<std::int64_t>(static_cast<double>(curve(w)) *
                                         (1.0 + share * (static_cast<double>(hash) / 500.0 - 1.0)));
    };
}

/// A curve through measured files, straight between them on log size
/// against log width (and beyond the ends along the last piece).
Curve Recorded(std::vector<std::pair<double, double>> points) {
    return [points](std::int64_t w) {
        const double x = std::log(static_cast<double>(w));
        std::size_t i = 1;
        while (i + 1 < points.size() && x > std::log(points[i].first))
            ++i;
        const double x0 = std::log(points[i - 1].first), y0 = std::log(points[i - 1].second);
        const double x1 = std::log(points[i].first), y1 = std::log(points[i].second);
        return static_cast<std::int64_t>(std::exp(y0 + (y1 - y0) * (x - x0) / (x1 - x0)));
    };
}

// Sizes measured on two noisy 24- and 12-megapixel camera photos: the
// curve steepens towards the full width, where less noise is averaged out.
const Curve Photo24 = Recorded({{750, 34771},
                                {907, 50916},
                                {1500, 101475},
                                {1810, 148183},
                                {3032, 474068},
                                {3120, 508901},
                                {4038, 1019964},
                                {4489, 1370046},
                                {6000, 3245775}});
const Curve Photo12 = Recorded({{375, 9340},
                                {750, 31286},
                                {900, 50142},
                                {978, 61577},
                                {1657, 244566},
                                {2144, 509777},
                                {2531, 823582},
                                {3000, 1350000}});

struct Outcome {
    int trials = 0;         // 0: the full-size file stays
    std::int64_t size = 0;  // of the result
    std::int64_t width = 0; // of the result
    bool smallestTooLarge = false;
    std::vector<std::int64_t> widths;
};

/// The run's use of the search: samples at an eighth and a quarter of the
/// width, and at half the width when the quarter is below the target; the full-size file measured
/// first when it may fit, else when a trial is small enough; the last trial is the result.
Outcome Search(const Curve& curve, std::int64_t w, std::int64_t h, std::uint32_t targetKB) {
    const std::int64_t target = std::int64_t{targetKB} * 1024;
    Outcome out;
    std::vector<SizePoint> samples{{w / 8, curve(w / 8)}, {w / 4, curve(w / 4)}};
    if (samples.back().size < target)
        samples.push_back({w / 2, curve(w / 2)});
    SizeSearch search = SizeSearch::FromSamples(w, h, targetKB, samples);
    for (;;) {
        const std::int64_t width = search.trialWidth();
        const std::int64_t height = search.trialHeight();
        EXPECT_GE(width, 1);
        EXPECT_LE(width, w);
        const std::int64_t size = curve(width);
        if (!search.fullSizeKnown() && size <= target) {
            if (curve(w) <= target)
                return {out.trials, curve(w), w, false, out.widths};
            search.fullSizeMeasured(curve(w));
        }
        ++out.trials;
        out.widths.push_back(width);
        out.size = size;
        out.width = width;
        if (!search.measured(size, width, height))
            break;
    }
    out.smallestTooLarge = search.smallestTooLarge();
    return out;
}

std::string Widths(const Outcome& o) {
    std::string text;
    for (std::int64_t w : o.widths)
        text += std::to_string(w) + " ";
    return text;
}

// Recorded shapes of camera photos and scans: size against width.
TEST(SizeSearchCurves, TrialsAndResultOnRecordedCurves) {
    struct Case {
        const char* name;
        Curve curve;
        std::int64_t w, h;
        std::uint32_t targetKB;
        int maxTrials;
        bool fits; // else: the smallest trial is too large
    };
    const Case cases[] = {
        {"photo 500 kB", Photo24, 6000, 4000, 500, 3, true},
        {"photo 200 kB", Photo24, 6000, 4000, 200, 3, true},
        {"photo 50 kB", Photo24, 6000, 4000, 50, 3, true},
        {"photo 12 MP", Photo12, 3000, 4000, 500, 3, true},
        {"photo 12 MP", Photo12, 3000, 4000, 50, 3, true},
        // Steep: sensor noise that survives the scaling (width^2.9).
        {"steep", Power(2.9, 3000, 1400000), 3000, 4000, 500, 4, true},
        // Flat: a large metadata block dominates the file.
        {"flat", Power(0.3, 4000, 50000, 30000), 4000, 3000, 50, 20, true},
        // Noisy: two per cent ripple from one width to the next.
        {"noisy", Noisy(Power(1.8, 4000, 2500000), 0.02), 4000, 3000, 200, 8, true},
        // The full size already fits: no trial.
        {"fits", Power(1.8, 640, 60000), 640, 480, 200, 0, true},
        // Even one pixel is larger than the target (a large colour profile).
        {"too large", Power(1.0, 4000, 4000, 30000), 4000, 3000, 20, 20, false},
    };
    for (const Case& c : cases) {
        const Outcome o = Search(c.curve, c.w, c.h, c.targetKB);
        const std::int64_t target = std::int64_t{c.targetKB} * 1024;
        std::printf("%-14s %2d trials: %s-> %lld bytes at %lld\n", c.name, o.trials,
                    Widths(o).c_str(), static_cast<long long>(o.size),
                    static_cast<long long>(o.width));
        EXPECT_LE(o.trials, c.maxTrials) << c.name << ": " << Widths(o);
        EXPECT_LE(o.trials, SizeSearch::MaxTrials) << c.name;
        EXPECT_EQ(o.smallestTooLarge, !c.fits) << c.name << ": " << Widths(o);
        // At or below the target, and within the tolerance unless one pixel
        // wider is already too large.
        if (c.fits)
            EXPECT_TRUE(o.trials == 0 ? o.size <= target
                                      : o.size <= target && (WithinLimit(o.size, target) ||
                                                             c.curve(o.width + 1) > target))
                << c.name << ": " << o.size << " at " << o.width << " after " << Widths(o);
        else
            EXPECT_EQ(o.width, 1) << c.name;
    }
}

TEST(SizeSearchSteps, TheFullSizeMeasuredDuringATrialLeavesThatTrialsWidth) {
    // The first trial comes out below the target, so the full size is
    // measured before the trial is taken: the trial still counts at the
    // width it was made at.
    const std::vector<SizePoint> samples{{500, 9000}, {1000, 30000}};
    SizeSearch search = SizeSearch::FromSamples(4000, 3000, 100, samples);
    const std::int64_t made = search.trialWidth();
    search.fullSizeMeasured(2500000);
    ASSERT_TRUE(search.measured(90000, made, made * 3 / 4));
    EXPECT_EQ(search.lowWidth(), made);
    EXPECT_GT(search.trialWidth(), made);
}

TEST(SizeSearchSteps, ASampleAboveTheTargetBoundsTheTrialsAndTheFullSize) {
    const std::int64_t target = 200 * 1024;
    const std::vector<SizePoint> samples{{500, 60000}, {1000, 150000}, {2000, 500000}};
    SizeSearch search = SizeSearch::FromSamples(4000, 3000, 200, samples);
    EXPECT_TRUE(search.fullSizeKnown()); // never measured: larger than the sample
    EXPECT_EQ(search.highWidth(), 2000);
    // However steep the guess, no trial reaches the sample's width.
    for (std::int64_t size : {1000, 2000, 4000, 8000}) {
        EXPECT_LT(search.trialWidth(), 2000);
        EXPECT_GT(search.trialWidth(), 1000 - 1);
        if (!search.measured(target / 4000 * size / 10, search.trialWidth(), 1))
            break;
    }
}

TEST(SizeSearchSteps, ASampleJustAboveTheTargetBoundsNothing) {
    // The sample is made the cheap way: a trial of its width may well come
    // out below the target, so it must stay open.
    const std::vector<SizePoint> samples{{500, 60000}, {1000, 150000}, {2000, 215000}};
    const SizeSearch search = SizeSearch::FromSamples(4000, 3000, 200, samples);
    EXPECT_FALSE(search.fullSizeKnown());
    EXPECT_EQ(search.highWidth(), 4000);
}

TEST(SizeSearchSteps, ClosedBracketEndsWithTheWidestTrialBelow) {
    // Below 700 pixels 5000 bytes short, from 700 on 5000 over: no width is
    // within the tolerance. The last trial repeats the widest one below.
    const std::int64_t target = 102400;
    const Curve gap = [&](std::int64_t w) { return w < 700 ? target - 5000 : target + 5000; };
    const Outcome o = Search(gap, 2000, 1500, 100);
    EXPECT_LE(o.trials, SizeSearch::MaxTrials) << Widths(o);
    EXPECT_EQ(o.width, 699) << Widths(o);
    EXPECT_EQ(o.size, target - 5000);
    ASSERT_GE(o.widths.size(), 2u);
    EXPECT_EQ(o.widths.back(), 699);
}

TEST(SizeSearchSteps, TwentyTrialsAtMostAndNeverAboveTheTarget) {
    // A ripple of ten per cent: many widths jump over the tolerance.
    for (std::uint32_t kb : {20u, 50u, 200u, 500u}) {
        const Outcome o = Search(Noisy(Power(1.8, 4000, 2500000), 0.10), 4000, 3000, kb);
        const std::int64_t target = std::int64_t{kb} * 1024;
        EXPECT_LE(o.trials, SizeSearch::MaxTrials) << kb;
        EXPECT_LE(o.size, target) << kb << ": " << Widths(o);
    }
}

TEST(SizeSearchSteps, StopsAtTheFirstTooLargeOnePixelTrial) {
    SizeSearch wide(1, 3000, 5, 20000);
    EXPECT_EQ(wide.trialWidth(), 1);
    EXPECT_EQ(wide.trialHeight(), 3000);
    EXPECT_FALSE(wide.measured(20000, 1, 3000));
    EXPECT_TRUE(wide.smallestTooLarge());

    SizeSearch high(3000, 2, 5, 10000);
    EXPECT_FALSE(high.measured(10000, high.trialWidth(), 1));
    EXPECT_TRUE(high.smallestTooLarge());
}

TEST(SizeSearchSteps, NeverBelowOnePixelPerSide) {
    SizeSearch search(4000, 3, 5, 10000000);
    EXPECT_GE(search.trialWidth(), 1);
    EXPECT_EQ(search.trialHeight(), 1);
}

} // namespace

} // namespace pixtrimmo
