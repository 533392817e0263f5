// Screenshots of the windows for the README, taken from the display the
// program runs on, with the window manager's frames (scripts/screenshots.sh
// runs this under Xvfb with a plain window manager):
//   pixtrimmo_screenshots PICTURE_FOLDER OUTPUT_FOLDER SUFFIX
// writes file-size-page SUFFIX.png (page 2), progress-panel SUFFIX.png
// during a real edge-length run over the pictures it draws into
// PICTURE_FOLDER, log-window SUFFIX.png with the run log of the two pictures
// one pixel wide that it puts beside them, and main-window SUFFIX.png (page
// 1) after the run, its status line telling what the run wrote.
#include <cstdio>
#include <functional>
#include <string>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>
#include <QTabWidget>
#include <QWindow>

#include "app/Controls.h"
#include "app/Main.h"
#include "diagnostics/MessageWindow.h"
#include "engine/workers/WorkerMain.h"

namespace pixtrimmo {

namespace {
// A simple landscape: sky, sun and hills in colours that vary with `k`.
void DrawPicture(const QString& path, int k) {
    QImage image(1200, k % 3 == 2 ? 1600 : 900, QImage::Format_RGB888);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor sky = QColor::fromHsv((200 + k * 23) % 360, 120, 235);
    QLinearGradient g(0, 0, 0, image.height());
    g.setColorAt(0, sky.lighter(130));
    g.setColorAt(1, sky.darker(110));
    p.fillRect(image.rect(), g);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromHsv(40 + k * 5, 200, 255));
    p.drawEllipse(QPointF(300 + k * 90, 260), 110, 110);
    for (int layer = 0; layer < 3; ++layer) {
        p.setBrush(QColor::fromHsv((100 + k * 31 + layer * 20) % 360, 150, 170 - layer * 45));
        QPolygonF hill;
        hill << QPointF(0, image.height());
        for (int x = 0; x <= 1200; x += 150)
            hill << QPointF(x, image.height() * (0.55 + 0.12 * layer) +
                                   ((x / 150 + k + layer) % 3) * 60.0);
        hill << QPointF(1200, image.height());
        p.drawPolygon(hill);
    }
    p.end();
    image.save(path, "JPG", 90);
}

bool WaitUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

// The window with its frame, as the screen shows it.
bool Grab(QWidget& window, const QString& file) {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const QRect frame = window.frameGeometry();
    const QPixmap shot =
        window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    if (shot.isNull() || !shot.save(file, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return false;
    }
    return true;
}
} // namespace

} // namespace pixtrimmo

int main(int argc, char* argv[]) {
    using namespace pixtrimmo;
    // The run's workers are this program again.
    if (IsWorkerCommandLine(argc, argv))
        return RunWorker(argc, argv);
    QApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s PICTURE_FOLDER OUTPUT_FOLDER SUFFIX\n", argv[0]);
        return 2;
    }
    const QString pictures = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]);
    const QString suffix = QString::fromLocal8Bit(argv[3]);
    for (int k = 1; k <= 7; ++k)
        DrawPicture(pictures + QStringLiteral("/photo%1.jpg").arg(k), k);
    // Pictures one pixel wide cannot be resized: the run log shows them.
    for (const char* strip : {"/scanner_strip.png", "/line_test.png"}) {
        QImage line(1, 400, QImage::Format_RGB888);
        line.fill(Qt::gray);
        if (!line.save(pictures + strip))
            return 1;
    }

    TMainForm form;
    form.show();
    if (!WaitUntil([&] { return form.windowHandle() && form.windowHandle()->isExposed(); }))
        return 1;
    // Wait for the window manager's frame.
    WaitUntil([&] { return form.frameGeometry().size() != form.size(); });
    form.ShowPage("Page2");
    if (!Grab(form, out + "/file-size-page" + suffix + ".png"))
        return 1;
    form.ShowPage("Page1");

    // A real run; the panel is taken when the third file has been written.
    bool grabbed = false;
    bool ok = true;
    auto* bar = form.findChild<QProgressBar*>(QStringLiteral("ProgressBar1"));
    QObject::connect(bar, &QProgressBar::valueChanged, &form, [&](int value) {
        if (!grabbed && bar->isVisible() && value == 3) {
            grabbed = true;
            QCoreApplication::processEvents();
            ok = Grab(form, out + "/progress-panel" + suffix + ".png");
        }
    });
    form.Model().SourcePath = pictures.toStdString() + "/";
    form.SetRunButtonsEnabled(true);
    form.StartEdgeRun();

    // The run log of the broken files.
    TMessageForm* log = nullptr;
    WaitUntil([&] {
        log = TMessageForm::Existing(&form);
        return log && log->isVisible() && log->frameGeometry().size() != log->size();
    });
    if (!log || !log->isVisible() || !Grab(*log, out + "/log-window" + suffix + ".png"))
        return 1;

    // The main window after the run: the status line says what it wrote.
    log->close();
    WaitUntil([&] { return !form.Running() && !log->isVisible(); });
    form.SetRunButtonsEnabled(true);
    if (!Grab(form, out + "/main-window" + suffix + ".png"))
        return 1;
    return grabbed && ok ? 0 : 1;
}
