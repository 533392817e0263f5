// pixtrimmo-ssim A B: the structural similarity of two pictures of the same
// size, on their luma, over 8 x 8 windows (the mean of the windows).

#include <cstdio>

#include <QGuiApplication>
#include <QImage>

#include "bench/Ssim.h"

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
    std::printf("%.5f\n", pixtrimmo::GreySsim(a, b));
    return 0;
}
