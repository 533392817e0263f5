/*
 * Runs command line jobs through RunUnattended on generated pictures and checks the exit code, the
 * written pictures, the run log and the log window. Problems must end up as log entries, not as
 * message boxes that nobody could answer. The log window is found through the owner widget passed
 * to the run, and it shows its entries only after the pending events have been handled, so
 * processEvents() comes before the window is looked at.
 */
#include "app/UnattendedRun.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImageReader>
#include <QPlainTextEdit>
#include <QWidget>

#include "platform/FileSystem.h"
#include "diagnostics/MessageWindow.h"
#include "tests/support/TestSupport.h"

namespace pixtrimmo {

namespace {

/// A JPEG whose frame is lossless (FF C3): the check stops at its scan.
std::vector<std::uint8_t> LosslessJpeg() {
    return {0xFF, 0xD8, 0xFF, 0xC3, 0x00, 0x0B, 0x08, 0x00, 0x10, 0x00, 0x10, 0x01, 0x01, 0x11,
            0x00, 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x01, 0x00, 0x00, 0xFF, 0xD9};
}

// Gives an invalid size for a file that is missing or no picture, so the size checks also prove
// that the file was written.
QSize PictureSize(const std::string& path) {
    return QImageReader(QString::fromStdString(path)).size();
}

TEST(UnattendedRun, MessageBoxesGoIntoTheRunLogAndTheWindowShowsIt) {
    TempDir dir;
    WritePicture(dir / "src/a.bmp", 300, 200);
    WritePicture(dir / "src/b.jpg", 1000, 3000);
    WriteFile(dir / "src/lossless.jpg", LosslessJpeg());
    CommandLineJob job;
    job.SourcePath = dir / "src/";
    job.DestinationPath = dir / "dst/";
    job.PixelSize = 800;
    QWidget owner;
    ErrorLogLines log;
    RecordingDialogs dialogs;

    // One refused file is enough for exit code 1; the two good pictures are written all the same.
    // The last argument asks for the log window to be shown.
    EXPECT_EQ(RunUnattended(&owner, job, log, true), 1);
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(&Dialogs(), &dialogs); // put back after the run
    const std::string lossless = dir / "src/lossless.jpg";
    // Position 15 is where the FF DA pair lies in LosslessJpeg(), counted from zero, so bytes
    // added ahead of it would change this entry.
    EXPECT_EQ(log, (ErrorLogLines{
                       "FOUND StartOfScan = $DAFF\r\rat Position = 15\r\n",
                       "CheckFileTypes / get_jpeg_size():   CLEANUP - End Of File\r\n",
                       "Not a valid JPG:   " + lossless + "\r\n",
                   }));
    // The longer edge becomes 800 and the other follows with its fraction cut: 200 * 800 / 300 =
    // 533.3 gives 533, and 1000 * 800 / 3000 = 266.7 gives 266.
    EXPECT_EQ(PictureSize(dir / "dst/a.jpg"), QSize(800, 533));
    EXPECT_EQ(PictureSize(dir / "dst/b.jpg"), QSize(266, 800));

    // The log window was the target: it shows the entries once the last
    // messages are handled.
    QCoreApplication::processEvents();
    TMessageForm* form = TMessageForm::Existing(&owner);
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->size(), QSize(553, 211));
    EXPECT_NE(form->ErrorLogMemo->toPlainText().toStdString().find("Not a valid JPG:"),
              std::string::npos);
    // The refused lossless.jpg is not the name that stays in the window.
    EXPECT_EQ(form->CurrentFileName(), dir / "src/b.jpg");
}

TEST(UnattendedRun, ExitCodes) {
    TempDir dir;
    WritePicture(dir / "src/a.bmp", 300, 200);
    WritePicture(dir / "src/b.jpg", 300, 200);
    CommandLineJob job;
    job.SourcePath = dir / "src/";
    job.DestinationPath = dir / "dst/";
    job.PixelSize = 100;
    {
        QWidget owner;
        ErrorLogLines log;
        EXPECT_EQ(RunUnattended(&owner, job, log, false), 0);
        EXPECT_TRUE(log.empty());
        QCoreApplication::processEvents();
        // The window exists even when it was not asked for; it just stays hidden.
        EXPECT_FALSE(TMessageForm::Existing(&owner)->isVisible());
    }
    // Without /p: the JPEG routine refuses; the BMP is written at full size.
    job.PixelSize = 0;
    // A fresh folder, so that b.jpg from the first run cannot be mistaken for a result of this
    // one.
    job.DestinationPath = dir / "dst0/";
    QWidget owner;
    ErrorLogLines log;
    EXPECT_EQ(RunUnattended(&owner, job, log, false), 1);
    EXPECT_EQ(PictureSize(dir / "dst0/a.jpg"), QSize(300, 200));
    EXPECT_FALSE(FileExists(dir / "dst0/b.jpg"));
}

} // namespace

} // namespace pixtrimmo
