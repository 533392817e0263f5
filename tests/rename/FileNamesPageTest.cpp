/*
 * Drives the renaming page through a real main form, with recorded dialogs standing in for the
 * user. The fixture shows the form, switches it to German and links it to the dialogs, so that
 * each message also notes the state of the run button. The tests pick a format, click the button
 * and compare the status text, the files on disk and the recorded messages.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QTabWidget>

#include "tests/rename/CameraTestFiles.h"
#include "app/Controls.h"
#include "platform/FileSystem.h"
#include "app/Main.h"
#include "tests/app/MainFormTestSupport.h"
#include "tests/support/TestSupport.h"

namespace pixtrimmo {

namespace {

// Records whether the run button was enabled while each message was shown.
class PageDialogs : public RecordingDialogs {
public:
    void messageBox(const std::string& text) override {
        RecordingDialogs::messageBox(text);
        // Without a form this records false, so the pointer must be set before a run for the
        // values to mean anything.
        buttonEnabled.push_back(form && Controls(*form).EditFileNameButton->isEnabled());
    }
    TMainForm* form = nullptr;
    std::vector<bool> buttonEnabled;
};

class FileNamesPage : public ::testing::Test {
protected:
    void SetUp() override {
        form = std::make_unique<TMainForm>();
        form->show();
        QCoreApplication::processEvents();
        // The renaming texts of the design, in German.
        Controls(*form).ComboBoxLanguage->setCurrentText("German");
        form->ComboBoxLanguageChange();
        dialogs.form = form.get();
    }
    void TearDown() override {
        // The form is destroyed here while the dialogs still exist; the event loop then runs once
        // more without it.
        form.reset();
        QCoreApplication::processEvents();
    }

    PageDialogs dialogs;
    std::unique_ptr<TMainForm> form;
};

} // namespace

TEST_F(FileNamesPage, ButtonRenamesWithTheChosenFormatWhileTheTabStaysHidden) {
    TempDir dir;
    WriteCameraFile(dir / "P1280001.JPG", "x");
    WriteCameraFile(dir / "photo.jpg", "x");
    EXPECT_FALSE(Controls(*form).PageControl1->isTabVisible(
        Controls(*form).PageControl1->indexOf(Controls(*form).FileNamesPage)));

    // Item 1 stands for format 2, date and time: 04:27:23 is rounded down to 04:27:22, giving
    // 20190128042722.JPG.
    Controls(*form).RadioGroup3->setItemIndex(1);
    dialogs.folderAnswers = {dir.path()};
    Controls(*form).EditFileNameButton->click();

    EXPECT_EQ(form->StatusText(), "Letzte Aktion =  Umbenennen von 1 Dateien");
    EXPECT_TRUE(FileExists(dir / "20190128042722.JPG"));
    EXPECT_TRUE(FileExists(dir / "photo.jpg"));
    // photo.jpg fits no scheme and keeps its name, yet it gets a message too: two messages, one
    // rename.
    EXPECT_EQ(dialogs.messages.size(), 2u);
    // Disabled during the run, enabled again after it.
    EXPECT_EQ(dialogs.buttonEnabled, (std::vector<bool>{false, false}));
    EXPECT_TRUE(Controls(*form).EditFileNameButton->isEnabled());
}

TEST_F(FileNamesPage, CancelledFolderBrowserShowsACountOfZero) {
    TempDir dir;
    WriteCameraFile(dir / "P1280001.JPG", "x");
    Controls(*form).RadioGroup3->setItemIndex(0);
    // No folder answer was queued, which leaves the browser cancelled: it is asked once and
    // nothing is renamed.
    Controls(*form).EditFileNameButton->click();

    EXPECT_EQ(dialogs.folderCaptions.size(), 1u);
    EXPECT_EQ(form->StatusText(), "Letzte Aktion =  Umbenennen von 0 Dateien");
    EXPECT_TRUE(FileExists(dir / "P1280001.JPG"));
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_TRUE(Controls(*form).EditFileNameButton->isEnabled());
}

} // namespace pixtrimmo
