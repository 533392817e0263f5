#include "engine/run/SizeSearch.h"

#include <vector>

#include <gtest/gtest.h>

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

TEST(SizeSearchArithmetic, FirstTrialOfALargePhoto) {
    // 4000 x 3000, full-size file 3.5 MiB, target 500 kB.
    SizeSearch search(4000, 3000, 500, 3670016);
    EXPECT_EQ(search.trial(), 1);
    EXPECT_EQ(search.trialWidth(), 1635);
    EXPECT_EQ(search.trialHeight(), 1226);
    EXPECT_EQ(TrialStatusText("a.jpg", search.trial(), search.trialWidth(), search.trialHeight()),
              "a.jpg  No 1 - test Size:  1635 x 1226");
}

TEST(SizeSearchArithmetic, FirstTrialDoesNotOverflowOnHugeTargets) {
    // width * height * kilobytes is beyond 64 bits here; the trial stays
    // within the picture.
    SizeSearch search(60000, 60000, 4000000000u, 4000000000000ll);
    EXPECT_EQ(search.trialWidth(), 60000);
}

TEST(SizeSearchArithmetic, NoTrialIsWiderThanThePicture) {
    // Files whose size grows with the area, at targets far beyond what the
    // first full-size file suggests (a damaged tall strip, a camera photo).
    struct Case {
        std::int64_t w, h;
        std::uint32_t targetKB;
        std::int64_t fullSize;
    } cases[] = {
        {193, 31237, 1500, 40000}, {3000, 4000, 1500, 2000000}, {3000, 4000, 500, 3000000}};
    for (const Case& c : cases) {
        SizeSearch search(c.w, c.h, c.targetKB, c.fullSize);
        for (;;) {
            ASSERT_LE(search.trialWidth(), c.w) << c.w << " x " << c.h;
            ASSERT_LE(search.trialHeight(), c.h) << c.w << " x " << c.h;
            const std::int64_t size =
                c.fullSize * search.trialWidth() * search.trialHeight() / (c.w * c.h) / 2;
            if (!search.measured(size, search.trialWidth(), search.trialHeight()))
                break;
        }
    }
}

TEST(SizeSearchArithmetic, DroppingTheExifBlockOpensTheFullWidthAgain) {
    SizeSearch search(4000, 3000, 20, 3000000);
    ASSERT_TRUE(search.measured(60 * 1024, search.trialWidth(), search.trialHeight()));
    EXPECT_LT(search.highWidth(), 4000);
    search.exifDropped();
    EXPECT_EQ(search.highWidth(), 4000);
}

TEST(SizeSearchArithmetic, Tolerance) {
    struct Case {
        std::uint32_t targetKB;
        std::int64_t over; // bytes above (or below) the target
        bool ends;
    };
    for (const Case& c :
         std::vector<Case>{{200, 1200, true},   // one hundredth of the size, about 2 kB
                           {200, -2000, true},  // 202800 / 100 = 2028
                           {200, -2100, false}, // 202700 / 100 = 2027
                           {50, 1000, true},    // the minimum of 1024 bytes
                           {50, 1100, false},
                           {50, -1023, true},
                           {50, -1024, false}}) {
        std::int64_t target = std::int64_t{c.targetKB} * 1024;
        EXPECT_EQ(WithinTolerance(target + c.over, target), c.ends) << c.targetKB << " " << c.over;
        // The search ends on it (a trial close to the target) or goes on.
        SizeSearch search(4000, 3000, c.targetKB, 20 * target);
        std::int64_t w = search.trialWidth();
        EXPECT_EQ(search.measured(target + c.over, w, search.trialHeight()), !c.ends);
    }
    EXPECT_EQ(SizeTolerance(102400), 1024);
    EXPECT_EQ(SizeTolerance(102499), 1024);
    EXPECT_EQ(SizeTolerance(102500), 1025);
}

TEST(SizeSearchArithmetic, ExifOnlyForTargetsAboveNineKilobytes) {
    EXPECT_FALSE(ExifAllowedInTrial(5, 0));
    EXPECT_FALSE(ExifAllowedInTrial(9, 0));
    EXPECT_TRUE(ExifAllowedInTrial(10, 0));
    EXPECT_TRUE(ExifAllowedInTrial(20, 10 * 1024 + 1023)); // 10 + 9 < 20
    EXPECT_FALSE(ExifAllowedInTrial(20, 11 * 1024));       // 11 + 9 = 20
}

// Drives a search with measured sizes; returns the widths tried.
std::vector<std::int64_t> Trace(SizeSearch& search, const std::vector<std::int64_t>& sizes) {
    std::vector<std::int64_t> widths;
    for (std::int64_t size : sizes) {
        widths.push_back(search.trialWidth());
        if (!search.measured(size, search.trialWidth(), search.trialHeight()))
            break;
    }
    return widths;
}

TEST(SizeSearchSteps, TooSmallUsesTheAreaRuleAndTooLargeTheRootMeanSquare) {
    SizeSearch search(4000, 3000, 500, 3670016);
    // 400000 bytes: ratio 78, sqrt((1635 * 1.01)^2 / 0.78) = 1869.8.
    // 530000 bytes: upper bound 1870, sqrt((1870^2 + 1635^2) / 2) = 1756.4.
    // 515000 bytes: within 5150 of 512000.
    EXPECT_EQ(Trace(search, {400000, 530000, 515000, 0}),
              (std::vector<std::int64_t>{1635, 1870, 1756}));
    EXPECT_EQ(search.lowWidth(), 1635);
    EXPECT_EQ(search.highWidth(), 1870);
}

TEST(SizeSearchSteps, SmallShortfallStepsOneTwentyFifth) {
    struct Case {
        std::int64_t width, next;
    };
    // Target 100 kB, 1400 bytes short: less than 2048 missing, outside 1024.
    for (const Case& c : std::vector<Case>{{1000, 1040}, {10, 11}, {12, 13}, {50, 52}, {38, 40}}) {
        // The first width is width * 1000 * 100 / fullSize.
        SizeSearch search(2 * c.width, 1000, 100, 200000);
        ASSERT_EQ(search.trialWidth(), c.width);
        EXPECT_TRUE(search.measured(102400 - 1400, c.width, 500));
        EXPECT_EQ(search.trialWidth(), c.next) << c.width;
    }
}

TEST(SizeSearchSteps, NewWidthAtTheUpperBoundFallsBackToTheMidPoint) {
    SizeSearch search(2000, 1500, 500, 1000000); // first width 1500
    ASSERT_EQ(search.trialWidth(), 1500);
    // 50 % of the target would ask for sqrt(2) * 1.01 * 1500 = 2142 > 2000.
    EXPECT_TRUE(search.measured(256000, 1500, 1125));
    EXPECT_EQ(search.trialWidth(), 1750);
}

TEST(SizeSearchSteps, FarTooSmallGrowsTowardsTheUpperBound) {
    // A trial below half a per cent of the target (ratio 0).
    SizeSearch search(2000, 1500, 500, 1000000);
    EXPECT_TRUE(search.measured(2000, 1500, 1125));
    EXPECT_EQ(search.trialWidth(), 1750);
    EXPECT_EQ(search.lowWidth(), 1500);
    EXPECT_TRUE(search.measured(2000, 1750, 1313));
    EXPECT_EQ(search.trialWidth(), 1875);
}

TEST(SizeSearchSteps, StopsAtTheFirstTooLargeOnePixelTrial) {
    SizeSearch wide(1, 3000, 5, 20000); // first width rounded(3000 * 5 / 20000) = 1
    EXPECT_EQ(wide.trialWidth(), 1);
    EXPECT_EQ(wide.trialHeight(), 3000);
    EXPECT_FALSE(wide.measured(20000, 1, 3000));

    SizeSearch high(3000, 2, 5, 10000);
    EXPECT_FALSE(high.measured(10000, high.trialWidth(), 1));

    // Too small at one pixel goes on.
    SizeSearch small(1, 3000, 50, 60000);
    EXPECT_TRUE(small.measured(20000, 1, 3000));
}

TEST(SizeSearchSteps, NeverBelowOnePixelPerSide) {
    SizeSearch search(4000, 3, 5, 10000000); // rounded(60000 * 5 / 1e7) = 0
    EXPECT_EQ(search.testWidth(), 0);
    EXPECT_EQ(search.trialWidth(), 1);
    EXPECT_EQ(search.trialHeight(), 1);
}

TEST(SizeSearchSteps, StopsAfterTwentyTrialsWhenTheTargetFallsInAGap) {
    // Files below 250 pixels come out 5000 bytes short, from 250 on 5000 over.
    SizeSearch search(2000, 1500, 100, 1000000);
    const std::int64_t target = 102400;
    std::vector<std::int64_t> widths;
    do {
        widths.push_back(search.trialWidth());
    } while (search.measured(search.trialWidth() < 250 ? target - 5000 : target + 5000,
                             search.trialWidth(), search.trialHeight()));
    // Includes the repeats that nudge the width by one and widen the bounds.
    EXPECT_EQ(widths,
              (std::vector<std::int64_t>{300, 212, 220, 228, 236, 245, 254, 250, 248, 249,
                                         250, 250, 250, 250, 251, 252, 252, 253, 254, 254}));
    EXPECT_EQ(search.trial(), 21);
    EXPECT_FALSE(search.measured(target, 254, 191)); // over stays over
}

} // namespace
