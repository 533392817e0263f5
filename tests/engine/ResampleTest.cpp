/*
 * Checks the resampling of 8-bit pictures by feeding made-up pixels to the Lanczos-3 filter, to
 * its row-by-row form and to the filter that halves a picture. The results are held against known
 * values, against a slow floating-point version of the filter, or against one another. Noise comes
 * from fixed seeds, so a failure can be repeated. The test sizes each output picture beforehand,
 * and the filters write into it and return whether they could.
 */
#include "engine/codecs/Resample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "engine/run/RunTypes.h"

namespace pixtrimmo {

namespace {

// A picture that owns its bytes, with a plane that points into them. Rows are packed without
// padding, so whole buffers can be compared. A move keeps the plane valid because the vector hands
// over its buffer, but the plane of a copy would still point at the first picture's bytes.
struct Pixels {
    std::vector<std::uint8_t> bytes;
    PixelPlane plane;
    Pixels(int w, int h, int c) : bytes(static_cast<std::size_t>(w) * h * c) {
        plane = {bytes.data(), w, h, c, static_cast<std::size_t>(w) * c};
    }
    // The coordinates are not checked, so callers must stay inside the plane.
    std::uint8_t& at(int x, int y, int c = 0) {
        return bytes[static_cast<std::size_t>(y) * plane.stride +
                     static_cast<std::size_t>(x) * plane.channels + c];
    }
};

TEST(Resample, FlatPicturesStayFlatForEveryChannelCountAndSize) {
    struct Case {
        int w, h, c, tw, th;
    };
    for (const Case& s :
         {Case{100, 80, 1, 37, 29}, Case{100, 80, 3, 64, 80}, Case{64, 48, 4, 64, 11},
          Case{40, 30, 3, 97, 71}, Case{5, 3, 2, 1, 1}, Case{1, 1, 3, 3, 2}}) {
        Pixels in(s.w, s.h, s.c);
        // With packed rows, the byte index modulo the channel count is the channel, so the levels
        // are 40, 90, 140 and 190. Different levels show up mixed channels, and weights that do
        // not add up to one would shift them.
        for (std::size_t i = 0; i < in.bytes.size(); ++i)
            in.bytes[i] = static_cast<std::uint8_t>(40 + 50 * (i % s.c));
        Pixels out(s.tw, s.th, s.c);
        ASSERT_TRUE(ResampleLanczos3(in.plane, out.plane)) << s.w << " -> " << s.tw;
        for (int y = 0; y < s.th; ++y)
            for (int x = 0; x < s.tw; ++x)
                for (int c = 0; c < s.c; ++c)
                    ASSERT_EQ(out.at(x, y, c), 40 + 50 * c) << x << "," << y << " of " << s.tw;
    }
}

TEST(Resample, ARampStaysWhereItWas) {
    // A ramp of one level per pixel, scaled 5:3 and 3:5: away from the
    // edges each output pixel has the value at its centre in the source,
    // so the picture does not shift.
    for (const int target : {120, 333}) {
        Pixels in(200, 4, 1);
        // The levels run from 20 to 219, so none wraps in 8 bits.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 200; ++x)
                in.at(x, y) = static_cast<std::uint8_t>(x + 20);
        Pixels out(target, 4, 1);
        ASSERT_TRUE(ResampleLanczos3(in.plane, out.plane));
        const double scale = 200.0 / target;
        // The half-pixel terms convert between indexes and pixel centres: for 120 pixels, x = 12
        // lies at 12.5 * 5/3 - 0.5 = 20.33 in the source, where the ramp has the level 40.33. The
        // tenth left out at each side is 20 source pixels, more than the 5 that the widened filter
        // reaches, so cut-off edges play no part. The tolerance leaves room for rounding to whole
        // levels.
        for (int x = target / 10; x < target - target / 10; ++x)
            EXPECT_NEAR(out.at(x, 2), (x + 0.5) * scale - 0.5 + 20, 0.6) << x << " of " << target;
    }
}

// Lanczos-3 in floating point, two passes each rounded to 8 bits.
std::vector<double> ReferenceWeights(int in, int out, int x, int& first) {
    const double scale = static_cast<double>(in) / out;
    // When shrinking, the kernel widens with the scale so that no source pixels are skipped; when
    // enlarging, it keeps its reach of three source pixels.
    const double stretch = std::max(scale, 1.0);
    const double centre = (x + 0.5) * scale;
    // The window is cut at the picture's edges. For 61 to 23 pixels and x = 0, the centre is 1.33
    // and the reach 7.96, so first is raised from -7 to 0 and last is 9, which gives nine weights
    // for pixels 0 to 8.
    first = std::max(static_cast<int>(std::floor(centre - 3 * stretch + 0.5)), 0);
    const int last = std::min(static_cast<int>(std::floor(centre + 3 * stretch + 0.5)), in);
    std::vector<double> w;
    double sum = 0;
    for (int i = first; i < last; ++i) {
        const double t = std::fabs((i + 0.5 - centre) / stretch) * M_PI;
        // The centre needs a case of its own, since the formula would divide zero by zero there.
        w.push_back(t < 1e-9        ? 1.0
                    : t >= 3 * M_PI ? 0.0
                                    : 3 * std::sin(t) * std::sin(t / 3) / (t * t));
        sum += w.back();
    }
    // Dividing by the sum makes the weights add up to one even where the edge cut some off, so
    // flat areas keep their level.
    for (double& v : w)
        v /= sum;
    return w;
}

TEST(Resample, NoiseMatchesAFloatingPointReferenceForEveryChannelCount) {
    struct Case {
        int w, h, c, tw, th;
    };
    for (const Case& s : {Case{61, 47, 1, 23, 31}, Case{61, 47, 2, 40, 47}, Case{61, 47, 3, 61, 20},
                          Case{61, 47, 4, 35, 12}, Case{30, 20, 3, 47, 33},
                          // Large reductions: wide filters that reach the right edge.
                          Case{301, 9, 3, 7, 3}, Case{300, 9, 4, 11, 2}}) {
        Pixels in(s.w, s.h, s.c);
        std::srand(7);
        for (std::uint8_t& b : in.bytes)
            b = static_cast<std::uint8_t>(std::rand() % 256);
        Pixels out(s.tw, s.th, s.c);
        ASSERT_TRUE(ResampleLanczos3(in.plane, out.plane));
        // Rounds to the nearest level and clamps, since the filter's negative weights can push a
        // sum below 0 or above 255.
        const auto level = [](double v) { return std::clamp(std::floor(v + 0.5), 0.0, 255.0); };
        // The result of the vertical pass: already the new height, still the source's width. It is
        // rounded before the horizontal pass reads it, so swapping the passes could change the
        // levels.
        std::vector<double> middle(static_cast<std::size_t>(s.w) * s.th * s.c);
        for (int y = 0; y < s.th; ++y) {
            int first = 0;
            // An unchanged height takes a single weight of 1 on the row itself, which copies it;
            // the horizontal pass does the same for an unchanged width.
            const std::vector<double> w =
                s.th == s.h ? std::vector<double>{1.0} : ReferenceWeights(s.h, s.th, y, first);
            if (s.th == s.h)
                first = y;
            for (int x = 0; x < s.w; ++x)
                for (int c = 0; c < s.c; ++c) {
                    double v = 0;
                    for (std::size_t k = 0; k < w.size(); ++k)
                        v += w[k] * in.at(x, first + static_cast<int>(k), c);
                    middle[(static_cast<std::size_t>(y) * s.w + x) * s.c + c] = level(v);
                }
        }
        for (int y = 0; y < s.th; ++y)
            for (int x = 0; x < s.tw; ++x) {
                int first = 0;
                const std::vector<double> w =
                    s.tw == s.w ? std::vector<double>{1.0} : ReferenceWeights(s.w, s.tw, x, first);
                if (s.tw == s.w)
                    first = x;
                for (int c = 0; c < s.c; ++c) {
                    double v = 0;
                    for (std::size_t k = 0; k < w.size(); ++k)
                        v += w[k] *
                             middle[(static_cast<std::size_t>(y) * s.w + first + k) * s.c + c];
                    ASSERT_NEAR(out.at(x, y, c), level(v), 1.0)
                        << x << "," << y << "," << c << " of " << s.w << "x" << s.h << "x" << s.c
                        << " -> " << s.tw << "x" << s.th;
                }
            }
    }
}

TEST(Resample, RowsReducedAsTheyComeEqualTheWholePicturesReduction) {
    // The rows arrive from the top; the filter counts them from the top or
    // from the bottom, as the whole plane's reduction does.
    struct Case {
        int w, h, c, tw, th;
    };
    // Besides reductions of both sides, the sizes cover an unchanged height, an unchanged width, a
    // single row and an enlargement.
    for (const Case& s : {Case{400, 300, 3, 102, 77}, Case{300, 400, 4, 77, 102},
                          Case{61, 47, 1, 23, 31}, Case{90, 47, 3, 33, 47}, Case{64, 60, 3, 64, 17},
                          Case{301, 9, 3, 7, 3}, Case{50, 1, 3, 20, 1}, Case{30, 20, 3, 47, 33}}) {
        for (const bool fromBottom : {false, true}) {
            Pixels in(s.w, s.h, s.c);
            std::srand(s.w + s.th);
            for (std::uint8_t& b : in.bytes)
                b = static_cast<std::uint8_t>(std::rand() % 256);
            Pixels whole(s.tw, s.th, s.c);
            ASSERT_TRUE(ResampleLanczos3(in.plane, whole.plane, fromBottom));
            Pixels rows(s.tw, s.th, s.c);
            RowsReducedLanczos3 reducer;
            ASSERT_TRUE(reducer.start(s.w, s.h, s.c, rows.plane, fromBottom));
            const std::size_t bytes = in.plane.stride;
            // Rows go in from the top for both directions. The bytes are copied after row(y) has
            // returned, so the last row can only be used by finish(), which must therefore come
            // before the comparison.
            for (int y = 0; y < s.h; ++y)
                std::copy_n(in.bytes.begin() + static_cast<std::ptrdiff_t>(y * bytes), bytes,
                            reducer.row(y));
            reducer.finish();
            ASSERT_EQ(rows.bytes, whole.bytes)
                << s.w << "x" << s.h << "x" << s.c << " -> " << s.tw << "x" << s.th
                << (fromBottom ? " from the bottom" : " from the top");
        }
    }
}

namespace {

/// The rows in the opposite order.
Pixels UpsideDown(const Pixels& p) {
    Pixels turned(p.plane.width, p.plane.height, p.plane.channels);
    // Row y lands at height - 1 - y, so a second turn restores the picture.
    for (int y = 0; y < p.plane.height; ++y)
        std::copy_n(p.bytes.begin() + static_cast<std::ptrdiff_t>(y * p.plane.stride),
                    p.plane.stride,
                    turned.bytes.begin() +
                        static_cast<std::ptrdiff_t>((p.plane.height - 1 - y) * p.plane.stride));
    return turned;
}

} // namespace

// Counting from the bottom gives the very bytes that the filter gives on
// the picture turned upside down, turned back: the bytes of pictures that
// were kept bottom row first stay as they were.
TEST(Resample, CountingFromTheBottomIsTheFilterOnThePictureUpsideDown) {
    struct Case {
        int w, h, c, tw, th;
    };
    for (const Case& s :
         {Case{400, 301, 3, 102, 77}, Case{61, 47, 1, 23, 31}, Case{90, 47, 4, 33, 47},
          Case{31, 21, 3, 47, 33}, Case{37, 9, 3, 18, 4}}) {
        Pixels in(s.w, s.h, s.c);
        std::srand(s.h + s.tw);
        for (std::uint8_t& b : in.bytes)
            b = static_cast<std::uint8_t>(std::rand() % 256);
        const Pixels turned = UpsideDown(in);
        Pixels fromBottom(s.tw, s.th, s.c), ofTurned(s.tw, s.th, s.c);
        ASSERT_TRUE(ResampleLanczos3(in.plane, fromBottom.plane, true));
        ASSERT_TRUE(ResampleLanczos3(turned.plane, ofTurned.plane));
        EXPECT_EQ(fromBottom.bytes, UpsideDown(ofTurned).bytes) << s.w << "x" << s.h;
        // The heights are all odd, so the direction decides which row is left out: of 9 rows,
        // counting from the bottom pairs rows 8 and 7 down to 2 and 1 and drops row 0, while
        // counting from the top drops row 8.
        Pixels half(s.w / 2, s.h / 2, s.c), halfOfTurned(s.w / 2, s.h / 2, s.c);
        ASSERT_TRUE(HalvePlane(in.plane, half.plane, true));
        ASSERT_TRUE(HalvePlane(turned.plane, halfOfTurned.plane));
        EXPECT_EQ(half.bytes, UpsideDown(halfOfTurned).bytes) << s.w << "x" << s.h;
    }
}

TEST(Resample, HalvingAveragesFourPixels) {
    // The 99s fill the last column and row, which halving 5x3 to 2x1 must not read. The added 2
    // rounds to nearest: the first pixel is 15 / 4 = 3 and the second 59 / 4 = 14.
    Pixels in(5, 3, 1);
    const std::uint8_t values[] = {0, 10, 20, 30, 99, 1, 2, 3, 4, 99, 99, 99, 99, 99, 99};
    std::copy(std::begin(values), std::end(values), in.bytes.begin());
    Pixels out(2, 1, 1);
    ASSERT_TRUE(HalvePlane(in.plane, out.plane));
    EXPECT_EQ(out.at(0, 0), (0 + 10 + 1 + 2 + 2) / 4);
    EXPECT_EQ(out.at(1, 0), (20 + 30 + 3 + 4 + 2) / 4);
    // Half of 5 is rounded down to 2, so an output 3 pixels wide is refused.
    Pixels wrong(3, 1, 1);
    EXPECT_FALSE(HalvePlane(in.plane, wrong.plane));
}

TEST(Resample, HalvingKeepsEveryChannelApart) {
    for (int c = 1; c <= 4; ++c) {
        Pixels in(37, 9, c); // odd sizes: the last column and row are left out
        std::srand(c);
        for (std::uint8_t& b : in.bytes)
            b = static_cast<std::uint8_t>(std::rand() % 256);
        Pixels out(18, 4, c);
        ASSERT_TRUE(HalvePlane(in.plane, out.plane));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 18; ++x)
                for (int i = 0; i < c; ++i)
                    ASSERT_EQ(out.at(x, y, i),
                              (in.at(2 * x, 2 * y, i) + in.at(2 * x + 1, 2 * y, i) +
                               in.at(2 * x, 2 * y + 1, i) + in.at(2 * x + 1, 2 * y + 1, i) + 2) /
                                  4)
                        << x << "," << y << "," << i << " of " << c;
    }
}

// The box filter's name is taken with a small or a capital first letter; the other names tried
// here select Lanczos-3.
TEST(Resample, TheSettingNamesTheBoxFilter) {
    EXPECT_EQ(ScaleFilterNamed("box"), ScaleFilter::Box);
    EXPECT_EQ(ScaleFilterNamed("Box"), ScaleFilter::Box);
    EXPECT_EQ(ScaleFilterNamed(""), ScaleFilter::Lanczos3);
    EXPECT_EQ(ScaleFilterNamed("lanczos3"), ScaleFilter::Lanczos3);
}

} // namespace

} // namespace pixtrimmo
