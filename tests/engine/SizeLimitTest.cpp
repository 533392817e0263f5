// The file-size run over a corpus of camera photos and photo-like pictures:
// the target is a limit that every file keeps, landing just below it.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QImage>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPolygon>

#include "engine/ConversionRun.h"
#include "engine/run/RunModes.h"
#include "engine/run/SizeSearch.h"
#include "files/FileLists.h"
#include "tests/support/RecordingObserver.h"
#include "tests/support/TestSupport.h"

namespace pixtrimmo {

namespace fs = std::filesystem;

namespace {

/// A small generator of its own, so that the pictures stay the same.
class Random {
public:
    explicit Random(std::uint32_t seed) : state_(seed * 2654435761u + 1) {}
    std::uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
    QColor colour() { return QColor(below(256), below(256), below(256)); }

private:
    std::uint32_t state_;
};

/// A photo-like picture: a sky-like gradient, hard-edged shapes and sensor
/// noise of a strength of its own, in one of the usual shapes of photos.
QImage PhotoLike(int index) {
    Random random(static_cast<std::uint32_t>(index) + 1);
    static const int aspects[][2] = {{3, 2}, {4, 3}, {1, 1}, {2, 3}, {16, 9}, {3, 4}, {21, 9}};
    const auto& aspect = aspects[index % 7];
    const int width = 480 + random.below(1520);
    const int height = std::max(width * aspect[1] / aspect[0], 16);
    QImage image(width, height, QImage::Format_RGB888);
    QPainter painter(&image);
    QLinearGradient sky(random.below(width), 0, random.below(width), height);
    sky.setColorAt(0, random.colour());
    sky.setColorAt(1, random.colour());
    painter.fillRect(image.rect(), sky);
    painter.setPen(Qt::NoPen);
    for (int shape = 4 + random.below(24); shape > 0; --shape) {
        painter.setBrush(random.colour());
        const QRect box(random.below(width), random.below(height), 8 + random.below(width / 2),
                        8 + random.below(height / 2));
        switch (shape % 3) {
        case 0:
            painter.drawRect(box);
            break;
        case 1:
            painter.drawEllipse(box);
            break;
        default:
            painter.drawPolygon(QPolygon({box.topLeft(), box.bottomRight(), box.bottomLeft()}));
        }
    }
    painter.end();
    const int noise = 6 + (index * 7) % 34;
    for (int y = 0; y < height; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < 3 * width; ++x) {
            const int v = line[x] + random.below(2 * noise + 1) - noise;
            line[x] = static_cast<uchar>(std::clamp(v, 0, 255));
        }
    }
    return image;
}

/// The width of each halving of a picture `width` wide, also of one decoded
/// at half its size: where samples may bound a search.
std::set<std::int64_t> Halvings(std::int64_t width) {
    std::set<std::int64_t> found;
    for (std::int64_t w : {width, (width + 1) / 2})
        for (; w > 0; w /= 2)
            found.insert(w);
    return found;
}

TEST(SizeLimit, EveryFileAtOrJustBelowTheTarget) {
    TempDir dir;
    const std::string src = dir / "Fotos/";
    fs::create_directories(src);
    const char* cameras[] = {"panasonic_dmc_lc40_motorola_no_thumb.jpg",
                             "canon_powershot_a40_intel_thumb_interop.jpg",
                             "canon_eos_rebel_t3i_motorola_jfif_thumb.jpg",
                             "sony_dsc_hx5v_bad_ifd0_entry.jpg",
                             "sony_dcr_pc110_oldstyle_thumbnail.jpg",
                             "casio_ex_s1_motorola_thumb.jpg",
                             "nikon_d1x_intel_iptc_no_thumb.jpg",
                             "samsung_gt_i9000_intel_gps_orient6.jpg",
                             "olympus_e420_motorola_icc.jpg",
                             "fujifilm_s2pro_intel_gps_iptc_xmp_icc.jpg",
                             "fujifilm_finepix40i_motorola.jpg",
                             "canon_powershot_s330_motorola_com.jpg"};
    std::vector<std::string> names(std::begin(cameras), std::end(cameras));
    for (const std::string& camera : names)
        fs::copy_file(FixturePath(camera), src + camera);
    for (int i = 0; i < 30; ++i) {
        const std::string name = "photo" + std::to_string(i) + ".jpg";
        ASSERT_TRUE(PhotoLike(i).save(QString::fromStdString(src + name), "JPEG", 92));
        names.push_back(name);
    }

    int searched = 0;     // files that needed trials
    std::size_t made = 0; // their trials
    for (const std::uint32_t kb : {20u, 50u, 200u}) {
        RunRequest request = TreeRequest(RunMode::TargetKB, src, "", "", 3, false, false);
        request.targetKB = kb;
        ErrorLogLines log;
        RecordingObserver observer(request, log);
        ASSERT_EQ(RunConversion(request, observer).result, 0);
        EXPECT_TRUE(log.empty()) << kb << " kB: " << log.front();
        std::map<std::string, std::vector<std::int64_t>> trials; // widths, by file
        for (const RunStatus& s : observer.statuses())
            if (s.kind == StatusKind::Trial)
                trials[s.name].push_back(s.width);

        const std::int64_t target = std::int64_t{kb} * 1024;
        const std::string out = dir.path() + "Fotos_SIZE" + std::to_string(kb) + " kB/";
        int closed = 0; // searches without a width within the tolerance
        for (const std::string& name : names) {
            const std::int64_t size = GetFileSizeByName(out + name);
            const QSize written = QImageReader(QString::fromStdString(out + name)).size();
            const QSize source = QImageReader(QString::fromStdString(src + name)).size();
            const std::vector<std::int64_t>& widths = trials[name];
            const std::string what = name + " at " + std::to_string(kb) +
                                     " kB: " + std::to_string(size) + " bytes, " +
                                     std::to_string(widths.size()) + " trials";
            ASSERT_GT(size, 0) << what;
            EXPECT_LE(size, target) << what;
            if (!widths.empty()) {
                ++searched;
                made += widths.size();
                // The last trial is the file, or the whole picture measured
                // on the way fits.
                EXPECT_TRUE(written.width() == widths.back() || written == source) << what;
            }
            if (WithinLimit(size, target) || written == source)
                continue;
            // No width lands within the tolerance: the widest below the
            // target, one pixel narrower than a width found too large.
            const std::int64_t wider = written.width() + 1;
            ++closed;
            EXPECT_TRUE(std::count(widths.begin(), widths.end(), wider) > 0 ||
                        std::count(widths.begin(), widths.end(), widths.back()) > 1 ||
                        Halvings(source.width()).count(wider) > 0)
                << what;
        }
        std::printf("%u kB: %d searched, %zu trials so far; %d closed below the tolerance\n", kb,
                    searched, made, closed);
    }
    // As fast as a search that ends on either side of the target.
    EXPECT_LE(static_cast<double>(made) / std::max(searched, 1), 3.0) << made << " trials";
}

} // namespace

} // namespace pixtrimmo
