#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QTabWidget>

#include "engine/ConversionRun.h"
#include "app/Controls.h"
#include "tests/app/MainFormTestSupport.h"
#include "diagnostics/MessageWindow.h"
#include "engine/run/RunHelpers.h"
#include "engine/run/RunTypes.h"
#include "engine/codecs/Picture.h"
#include "engine/codecs/SourcePicture.h"
#include "settings/SettingsFile.h"
#include "engine/codecs/Thumbnail.h"

namespace pixtrimmo {

namespace fs = std::filesystem;

namespace {
// A slot is blank when it shows nothing or only the blanking colour.
bool IsBlank(const QImage& picture) {
    if (picture.isNull())
        return true;
    for (int y = 0; y < std::min(40, picture.height()); ++y)
        for (int x = 0; x < std::min(40, picture.width()); ++x)
            if (picture.pixelColor(x, y) != QColor(0xF1, 0xF1, 0xF1))
                return false;
    return true;
}

std::vector<std::string> SlotLabels(const TMainForm& f) {
    std::vector<std::string> labels;
    for (QLabel* label : Controls(f).NumLabel)
        labels.push_back(label->text().toStdString());
    return labels;
}

// The thumbnail a run makes of a file (none when it cannot be read).
QImage FileThumbnail(const std::string& path) {
    Picture picture;
    if (!LoadPicture(picture, path).ok)
        return {};
    return ThumbnailImage(MakeThumbnail(picture, 40));
}

// The run's events for one file, then the window handles what they left.
void PostFile(TMainForm& f, const std::string& path, int number, int total) {
    if (const QImage thumbnail = FileThumbnail(path); !thumbnail.isNull())
        f.WMthumbnail(path, thumbnail);
    f.WMcurrentFile(path);
    f.WMprogress(number, total);
    QCoreApplication::processEvents();
}

void PostRunEnd(TMainForm& f, int lastNumber) {
    f.WMprogress(lastNumber, 0);
    QCoreApplication::processEvents();
}

const std::vector<std::string> kDesignLabels{"1", "2", "3", "4", "5"};

// The German status after a cancelled run that wrote `written` files.
std::string CancelledStatus(std::size_t written) {
    return "Letze Aktion = Prozess abgebrochen  " +
           (written == 0 ? std::string("(keine Datei geschrieben)")
                         : "(geschriebene Dateien: " + std::to_string(written) + ")");
}
} // namespace

using ProgressPanelTest = MainFormTest;

TEST_F(ProgressPanelTest, SevenFilesWithPreview) {
    TempDir dir;
    std::vector<std::string> files;
    for (int k = 1; k <= 7; ++k) {
        files.push_back(dir / ("f" + std::to_string(k) + ".png"));
        if (k == 3)
            WriteTextFile(files.back(), "not a picture"); // no thumbnail
        else
            WritePicture(files.back(), 100, 10 * k + 20);
    }
    TMainForm& f = Open(true);

    for (int n = 1; n <= 5; ++n)
        PostFile(f, files[n - 1], n, 7);
    EXPECT_TRUE(Controls(f).ProgressPanel->isVisible());
    EXPECT_FALSE(Controls(f).PageControl1->isVisible());
    EXPECT_EQ(SlotLabels(f), kDesignLabels);
    EXPECT_EQ(f.PreviewPicture(1).size(), QSize(40, 12));
    EXPECT_EQ(f.PreviewPicture(2).size(), QSize(40, 16));
    EXPECT_TRUE(f.PreviewPicture(3).isNull()); // unreadable: cleared, still numbered
    EXPECT_EQ(f.PreviewPicture(5).size(), QSize(40, 28));

    PostFile(f, files[5], 6, 7);
    PostFile(f, files[6], 7, 7);
    EXPECT_EQ(f.PreviewPicture(1).size(), QSize(40, 32));
    EXPECT_EQ(f.PreviewPicture(2).size(), QSize(40, 36));
    EXPECT_FALSE(IsBlank(f.PreviewPicture(1)));
    for (int slot = 3; slot <= 5; ++slot)
        EXPECT_TRUE(IsBlank(f.PreviewPicture(slot))) << slot;
    EXPECT_EQ(SlotLabels(f), (std::vector<std::string>{"6", "7", "3", "4", "5"}));
    EXPECT_EQ(Controls(f).ProgressLabel->text().toStdString(), "Fortschritt:  7 von  7  Dateien");
    EXPECT_EQ(Controls(f).FileNameLabel->text().toStdString(), files[6]);
    EXPECT_EQ(f.CurrentFileName(), files[6]);
    EXPECT_EQ(Controls(f).ProgressBar1->value(), 7);
    // The widened label shows its whole caption.
    EXPECT_GE(Controls(f).ProgressLabel->width(), Controls(f).ProgressLabel->sizeHint().width());

    PostRunEnd(f, 7);
    for (int slot = 1; slot <= 5; ++slot)
        EXPECT_TRUE(IsBlank(f.PreviewPicture(slot))) << slot;
    EXPECT_EQ(SlotLabels(f), kDesignLabels);
    EXPECT_TRUE(Controls(f).PageControl1->isVisible());
    EXPECT_FALSE(Controls(f).ProgressPanel->isVisible());
    // The run log has nothing to show: the log window exists, hidden.
    ASSERT_NE(TMessageForm::Existing(&f), nullptr);
    EXPECT_FALSE(TMessageForm::Existing(&f)->isVisible());
    // Labels keep their last texts until the next run.
    EXPECT_EQ(Controls(f).FileNameLabel->text().toStdString(), files[6]);
}

TEST_F(ProgressPanelTest, PreviewOffMovesOnlyBarAndLabel) {
    TempDir dir;
    WritePicture(dir / "a.png", 60, 60);
    TMainForm& f = Open(true);
    PostFile(f, dir / "a.png", 1, 3);
    EXPECT_FALSE(IsBlank(f.PreviewPicture(1)));
    Controls(f).PreViewCheckBox->setChecked(false); // unticking blanks the strip
    EXPECT_TRUE(IsBlank(f.PreviewPicture(1)));

    PostFile(f, dir / "a.png", 2, 3);
    PostFile(f, dir / "a.png", 3, 3);
    EXPECT_EQ(Controls(f).ProgressBar1->value(), 3);
    EXPECT_EQ(Controls(f).ProgressLabel->text().toStdString(), "Fortschritt:  3 von  3  Dateien");
    EXPECT_EQ(SlotLabels(f), kDesignLabels);
    for (int slot = 1; slot <= 5; ++slot)
        EXPECT_TRUE(IsBlank(f.PreviewPicture(slot))) << slot;
}

TEST_F(ProgressPanelTest, EmptyRunShowsAndHidesThePanel) {
    TMainForm& f = Open(true);
    std::vector<bool> panelShownWhilePumping;
    DuringEvents watch(
        [&] { panelShownWhilePumping.push_back(Controls(f).ProgressPanel->isVisible()); });

    // Nothing to show in the log: the log window stays hidden.
    PostRunEnd(f, 1);
    ASSERT_FALSE(panelShownWhilePumping.empty());
    EXPECT_TRUE(panelShownWhilePumping.front());
    EXPECT_FALSE(Controls(f).ProgressPanel->isVisible());
    EXPECT_TRUE(Controls(f).PageControl1->isVisible());
    EXPECT_FALSE(TMessageForm::Existing(&f)->isVisible());

    // Two entries: the log window shows them.
    AppendLogLine("header", f.ErrorLog());
    AppendLogLine("File x was empty", f.ErrorLog());
    PostRunEnd(f, 1);
    EXPECT_TRUE(TMessageForm::Existing(&f)->isVisible());
    EXPECT_FALSE(Controls(f).ProgressPanel->isVisible());
}

TEST_F(ProgressPanelTest, ThumbnailsFitTheSlot) {
    TempDir dir;
    WritePicture(dir / "strip.png", 1000, 10);
    // A strip keeps one pixel of height: the whole of it fits the slot.
    TMainForm& f = Open(true);
    PostFile(f, dir / "strip.png", 1, 1);
    EXPECT_EQ(f.PreviewPicture(1).size(), QSize(40, 1));
    EXPECT_EQ(Controls(f).ImgView[0]->size(), QSize(40, 40));
    // A thumbnail told for another file is not shown with this one.
    f.WMthumbnail(dir / "other.png", FileThumbnail(dir / "strip.png"));
    f.WMcurrentFile(dir / "strip.png");
    f.WMprogress(2, 2);
    EXPECT_TRUE(f.PreviewPicture(2).isNull());
}

TEST_F(ProgressPanelTest, CurrentFileAndStatusAreShown) {
    TMainForm& f = Open(true);
    f.WMcurrentFile("/a/first.jpg");
    f.WMstatusText({StatusKind::FileName, RunMode::EdgeLimits, "first.jpg"});
    QCoreApplication::processEvents();
    EXPECT_EQ(f.CurrentFileName(), "/a/first.jpg");
    EXPECT_EQ(Controls(f).FileNameLabel->text().toStdString(), "/a/first.jpg");
    EXPECT_EQ(f.StatusText(), "first.jpg");
}

TEST_F(ProgressPanelTest, CancelStopsARealRunAtTheNextCancelPoint) {
    TempDir dir;
    // Enough files that the run is still going when the press arrives.
    constexpr std::size_t Files = 12;
    for (std::size_t k = 1; k <= Files; ++k)
        WritePicture(dir / ("src/p" + std::to_string(k) + ".png"), 1600, 1200);
    TMainForm& f = Open(true);
    ChooseFolder(dir / "src");
    bool pressed = false;
    auto watch = std::make_unique<DuringEvents>([&] {
        if (!pressed && !f.CurrentFileName().empty()) { // the first file is written
            pressed = true;
            f.Cancel();
            f.Cancel(); // twice: the run is simply cancelled again
        }
    });
    f.StartEdgeRun();
    Settle();
    watch.reset();

    EXPECT_TRUE(pressed);
    const std::size_t written = FilesIn(dir / "src_MAXWIDTH640");
    EXPECT_EQ(f.StatusText(), CancelledStatus(written));
    // The file in hand is finished (in one process) or the workers are
    // stopped at once, after the files delivered before the press.
    EXPECT_GE(written, 1u);
    EXPECT_LT(written, Files);
    EXPECT_TRUE(Controls(f).PageControl1->isVisible());
    EXPECT_FALSE(Controls(f).ProgressPanel->isVisible());
    // The folder stays chosen: the run can be started again at once.
    EXPECT_EQ(Controls(f).PathEdit->text().toStdString(), dir / "src/");
    EXPECT_TRUE(Controls(f).ResizeButton1->isEnabled());

    // The next run is a new one, not cancelled; it writes the files the
    // first one left.
    ChooseFolder(dir / "src");
    f.StartEdgeRun();
    Settle();
    EXPECT_EQ(f.StatusText(),
              "Letzte Aktion = Größenänderung aller Dateien im Verzeichnis " + (dir / "src/") +
                  "  (geschriebene Dateien: " + std::to_string(Files - written) + ")");
}

TEST_F(ProgressPanelTest, EscapeCancelsARunAsCancelDoes) {
    TempDir dir;
    // Enough files that the run is still going when the key arrives.
    constexpr std::size_t Files = 12;
    for (std::size_t k = 1; k <= Files; ++k)
        WritePicture(dir / ("src/p" + std::to_string(k) + ".png"), 1600, 1200);
    TMainForm& f = Open(true);
    ChooseFolder(dir / "src");
    bool pressed = false;
    DuringEvents watch([&] {
        if (!pressed && !f.CurrentFileName().empty()) { // the first file is written
            pressed = true;
            QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : &f;
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(focus, &escape);
        }
    });
    f.StartEdgeRun();
    Settle();
    EXPECT_TRUE(pressed);
    const std::size_t written = FilesIn(dir / "src_MAXWIDTH640");
    EXPECT_EQ(f.StatusText(), CancelledStatus(written));
    EXPECT_LT(written, Files);
    EXPECT_FALSE(Controls(f).ProgressPanel->isVisible());
}

TEST_F(ProgressPanelTest, CancelDuringALargePictureEndsTheRunWithinASecond) {
    if (std::getenv("PIXTRIMMO_TEST_WORKERS"))
        GTEST_SKIP() << "this run has its two workers anyway";
    TempDir dir;
    WriteNoisePicture(dir / "src/large.png", 6000, 4500);
    TMainForm& f = Open(true);
    ChooseFolder(dir / "src");
    f.Model().Workers = 2;
    using Clock = std::chrono::steady_clock;
    Clock::time_point started{}, pressed{};
    // Cancel is pressed while the picture is being converted.
    DuringEvents watch([&] {
        if (pressed == Clock::time_point{} &&
            Clock::now() - started > std::chrono::milliseconds(150)) {
            pressed = Clock::now();
            f.Cancel();
        }
    });
    started = Clock::now();
    f.StartEdgeRun();
    while (f.Running())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const auto ended = Clock::now();
    Settle();

    ASSERT_NE(pressed, Clock::time_point{});
    EXPECT_LT(ended - pressed, std::chrono::seconds(1));
    EXPECT_EQ(f.StatusText(), CancelledStatus(0));
    EXPECT_FALSE(fs::exists(dir / "src_MAXWIDTH640/large.jpg"))
        << "the file in hand is not finished";
    if (fs::exists(dir / "src_MAXWIDTH640"))
        for (const auto& e : fs::recursive_directory_iterator(dir / "src_MAXWIDTH640"))
            EXPECT_TRUE(e.is_directory()) << e.path() << ": nothing half-written";
}

TEST_F(ProgressPanelTest, ClosingDuringARunFinishesTheFileThenCloses) {
    TempDir dir;
    for (int k = 1; k <= 3; ++k)
        WritePicture(dir / ("src/p" + std::to_string(k) + ".jpg"), 300, 200);
    TMainForm& f = Open(true);
    ChooseFolder(dir / "src");
    bool closeAsked = false;
    DuringEvents watch([&] {
        if (!closeAsked && Controls(f).ProgressPanel->isVisible()) {
            closeAsked = true;
            EXPECT_FALSE(f.close()); // refused while the run goes on
            EXPECT_TRUE(f.isVisible());
        }
    });
    f.StartEdgeRun();
    while (f.Running())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(closeAsked);
    EXPECT_EQ(f.StatusText().rfind("Letze Aktion = Prozess abgebrochen  (", 0), 0u);
    Settle();
    EXPECT_FALSE(f.isVisible());
    EXPECT_TRUE(fs::exists(SettingsFilePath()));
}

TEST_F(ProgressPanelTest, ClearingBlanksEverySlotAfterAGreyscalePicture) {
    TempDir dir;
    QImage grey(60, 40, QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x)
            grey.setPixel(x, y, qRgb(x * 4, x * 4, x * 4));
    ASSERT_TRUE(grey.save(QString::fromStdString(dir / "grey.png")));
    WritePicture(dir / "colour.png", 60, 40);
    TMainForm& f = Open(true);
    PostFile(f, dir / "colour.png", 1, 2);
    PostFile(f, dir / "grey.png", 2, 2);
    ASSERT_FALSE(IsBlank(f.PreviewPicture(2)));

    PostRunEnd(f, 2);
    for (int slot = 1; slot <= 5; ++slot)
        EXPECT_TRUE(IsBlank(f.PreviewPicture(slot))) << slot;
}

} // namespace pixtrimmo
