// pixtrimmo-ssim A B: the structural similarity of two pictures of the same
// size, on their luma, over 8 x 8 windows (the mean of the windows).

#include <cstdio>

#include <QGuiApplication>
#include <QImage>

namespace {

double Ssim(const QImage& a, const QImage& b) {
    constexpr double c1 = (0.01 * 255) * (0.01 * 255);
    constexpr double c2 = (0.03 * 255) * (0.03 * 255);
    double sum = 0;
    long windows = 0;
    for (int y0 = 0; y0 + 8 <= a.height(); y0 += 4) {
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

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pixtrimmo-ssim A B\n");
        return 2;
    }
    const QImage a =
        QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_Grayscale8);
    const QImage b =
        QImage(QString::fromLocal8Bit(argv[2])).convertToFormat(QImage::Format_Grayscale8);
    if (a.isNull() || b.isNull() || a.size() != b.size()) {
        std::fprintf(stderr, "pixtrimmo-ssim: cannot compare %s and %s\n", argv[1], argv[2]);
        return 2;
    }
    std::printf("%.5f\n", Ssim(a, b));
    return 0;
}
