/*
 * Compares brightness, contrast and structure window by window, in two passes over the pixels: the
 * first finds the means, the second the variances and the covariance around them.
 */
#pragma once

// The structural similarity of two grey pictures of the same size, over
// 8 x 8 windows every 4 pixels (the mean of the windows); 1 when equal.

#include <QImage>

namespace pixtrimmo {

// Both pictures must hold one byte per pixel, and `b` must be at least as large as `a`, whose size
// alone bounds the loops.
inline double GreySsim(const QImage& a, const QImage& b) {
    // c1 and c2 keep the quotient defined for flat black windows, where every other term is 0.
    constexpr double c1 = (0.01 * 255) * (0.01 * 255);
    constexpr double c2 = (0.03 * 255) * (0.03 * 255);
    double sum = 0;
    long windows = 0;
    for (int y0 = 0; y0 + 8 <= a.height(); y0 += 4) {
        // At width 18 the windows start at 0, 4 and 8; the last two columns are not counted.
        for (int x0 = 0; x0 + 8 <= a.width(); x0 += 4) {
            double ma = 0, mb = 0, va = 0, vb = 0, cov = 0;
            for (int y = y0; y < y0 + 8; ++y) {
                const uchar* ra = a.constScanLine(y);
                const uchar* rb = b.constScanLine(y);
                for (int x = x0; x < x0 + 8; ++x) {
                    ma += ra[x];
                    mb += rb[x];
                }
            }
            ma /= 64;
            mb /= 64;
            for (int y = y0; y < y0 + 8; ++y) {
                const uchar* ra = a.constScanLine(y);
                const uchar* rb = b.constScanLine(y);
                for (int x = x0; x < x0 + 8; ++x) {
                    va += (ra[x] - ma) * (ra[x] - ma);
                    vb += (rb[x] - mb) * (rb[x] - mb);
                    cov += (ra[x] - ma) * (rb[x] - mb);
                }
            }
            // 64 pixels less one: the sample variance.
            va /= 63;
            vb /= 63;
            cov /= 63;
            sum +=
                ((2 * ma * mb + c1) * (2 * cov + c2)) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
            ++windows;
        }
    }
    return windows ? sum / static_cast<double>(windows) : 1.0;
}

} // namespace pixtrimmo
