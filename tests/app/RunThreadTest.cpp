// The window's thread during a run: the panel at once, no stalls, only
// thumbnails the run made.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include <time.h>

#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include "app/Controls.h"
#include "tests/app/MainFormTestSupport.h"

namespace pixtrimmo {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

/// A plain PNG, quick to write, whose every pixel is decoded and scaled.
void WriteLargePng(const std::string& path, int width, int height) {
    QImage large(width, height, QImage::Format_RGB888);
    large.fill(QColor(200, 180, 90));
    fs::create_directories(fs::path(path).parent_path());
    QImageWriter png(QString::fromStdString(path), "png");
    png.setQuality(89); // the quickest compression
    EXPECT_TRUE(png.write(large));
}

/// Large pictures, made once per test program: `first/` holds a
/// 30-megapixel PNG followed by a small JPEG, `many/` twenty 12-megapixel
/// PNG pictures.
const TempDir& LargePictures() {
    static TempDir dir;
    static bool made = false;
    if (made)
        return dir;
    made = true;
    WriteLargePng(dir / "first/a_large.png", 6400, 4700);
    WritePicture(dir / "first/b_small.jpg", 300, 200);
    WriteLargePng(dir / "many/p01.png", 4000, 3000);
    for (int k = 2; k <= 20; ++k) {
        const std::string name = (k < 10 ? "many/p0" : "many/p") + std::to_string(k) + ".png";
        fs::copy_file(dir / "many/p01.png", dir / name);
    }
    return dir;
}

/// The time the window's thread has worked so far.
Clock::duration ThreadTime() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

/// The longest time a timer of the window's thread came late while it
/// lived, because the thread was busy: lateness beyond the time the thread
/// worked meanwhile is the machine's doing, not a call's.
class LatenessWatch {
public:
    LatenessWatch() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const Clock::time_point now = Clock::now();
            const Clock::duration worked = ThreadTime();
            worst_ = std::max(worst_, std::min(now - last_ - Interval, worked - worked_));
            last_ = now;
            worked_ = worked;
        });
        last_ = Clock::now();
        worked_ = ThreadTime();
        timer_.start(Interval);
    }
    Clock::duration worst() const { return worst_; }

private:
    static constexpr std::chrono::milliseconds Interval{10};
    QTimer timer_;
    Clock::time_point last_;
    Clock::duration worked_{};
    Clock::duration worst_{};
};

} // namespace

class RunThreadTest : public MainFormTest {
protected:
    /// The window with the preview on, its source folder a copy of one
    /// folder of the large pictures.
    TMainForm& OpenOnCopyOf(const std::string& folder) {
        fs::copy(LargePictures() / folder, dir / "src", fs::copy_options::recursive);
        TMainForm& f = Open(true);
        ChooseFolder(dir / "src");
        return f;
    }

    TempDir dir;
};

TEST_F(RunThreadTest, PanelWithCancelShowsAtOnceBeforeTheFirstFile) {
    TMainForm& f = OpenOnCopyOf("first");

    // The window's thread's own time: a busy machine does not count.
    const Clock::duration clicked = ThreadTime();
    f.StartEdgeRun();
    const Clock::duration handled = ThreadTime() - clicked;
    EXPECT_LT(handled, std::chrono::milliseconds(100));
    EXPECT_TRUE(Controls(f).ProgressPanel->isVisible());
    EXPECT_FALSE(Controls(f).PageControl1->isVisible());
    EXPECT_TRUE(Controls(f).AbbrechenBitBtn->isEnabled());
    EXPECT_TRUE(Controls(f).AbbrechenBitBtn->hasFocus());
    EXPECT_TRUE(f.Running());
    EXPECT_TRUE(f.CurrentFileName().empty());
    EXPECT_FALSE(fs::exists(dir / "src_MAXWIDTH640/a_large.jpg"));

    f.Cancel();
    Settle();
    EXPECT_FALSE(Controls(f).ProgressPanel->isVisible());
    EXPECT_TRUE(Controls(f).PageControl1->isVisible());
    EXPECT_LT(FilesIn(dir / "src_MAXWIDTH640"), 2u);
}

TEST_F(RunThreadTest, NoCallInTheWindowsThreadTakesLongerThanATenthOfASecond) {
    TMainForm& f = OpenOnCopyOf("many");
    LatenessWatch watch;
    f.StartEdgeRun();
    Settle();
    EXPECT_LT(watch.worst(), std::chrono::milliseconds(100))
        << std::chrono::duration_cast<std::chrono::milliseconds>(watch.worst()).count() << " ms";
    EXPECT_EQ(FilesIn(dir / "src_MAXWIDTH640"), 20u);
}

// A photo taken upright, stored on its side with orientation 6: its
// thumbnail in the strip stands, the stored left (red) on top.
TEST_F(RunThreadTest, ThumbnailOfAnUprightPhotoStandsUpright) {
    QImage photo(160, 80, QImage::Format_RGB888);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixelColor(x, y, x < 80 ? QColor(Qt::red) : QColor(Qt::blue));
    WriteOrientedJpeg(dir / "src/a_photo.jpg", photo, 6);
    // The next file takes a while: the strip shows the photo meanwhile.
    fs::copy_file(LargePictures() / "first/a_large.png", dir / "src/b_next.png");
    TMainForm& f = Open(true);
    ChooseFolder(dir / "src");
    QImage shown;
    DuringEvents watch([&] {
        if (f.CurrentFileName() == dir / "src_MAXWIDTH640/a_photo.jpg")
            shown = f.PreviewPicture(1);
    });
    f.StartEdgeRun();
    Settle();
    ASSERT_FALSE(shown.isNull());
    const QSize size = shown.deviceIndependentSize().toSize();
    EXPECT_EQ(size, QSize(20, 40));
    const QColor top = shown.pixelColor(shown.width() / 2, 2);
    const QColor bottom = shown.pixelColor(shown.width() / 2, shown.height() - 3);
    EXPECT_GT(top.red(), 200) << top.name().toStdString();
    EXPECT_LT(top.blue(), 60) << top.name().toStdString();
    EXPECT_GT(bottom.blue(), 200) << bottom.name().toStdString();
    EXPECT_LT(bottom.red(), 60) << bottom.name().toStdString();
}

} // namespace pixtrimmo
