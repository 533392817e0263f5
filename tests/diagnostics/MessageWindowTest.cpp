/*
 * Drives a log window through a real parent widget and a list of log lines that the tests own, and
 * checks what the user would see. Each test fills the list, lets the form take it in by ShowRunLog
 * or WMprogress, and then reads back visibility, geometry and memo text. Dismissing the window
 * acts on the same list, so the tests look at both sides afterwards. File dialogs and messages go
 * to a recorder, whose answers must be queued before the save that uses them.
 */
#include <algorithm>
#include "diagnostics/MessageWindow.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include "platform/ProgramFolder.h"
#include "tests/support/TestSupport.h"

namespace pixtrimmo {

namespace {

namespace fs = std::filesystem;

class MessageWindowTest : public ::testing::Test {
protected:
    void SetUp() override { owner = std::make_unique<QWidget>(); }

    // Looks the form up anew on each call. The first call for an owner creates it and later ones
    // return the same object, so a test that needs no form yet must not call this.
    TMessageForm& Form() { return TMessageForm::Instance(owner.get(), log); }
    // The memo gives back plain line feeds, so the CR LF of the log entries appears as "\n" in the
    // expected texts.
    std::string Memo() { return Form().ErrorLogMemo->toPlainText().toStdString(); }

    std::unique_ptr<QWidget> owner;
    ErrorLogLines log;
    RecordingDialogs dialogs;
};

TEST_F(MessageWindowTest, CreatedOnFirstNeedOncePerOwnerAndDestroyedWithIt) {
    // Has to come before the first Form(), which would create the window.
    EXPECT_EQ(TMessageForm::Existing(owner.get()), nullptr);
    // A QPointer turns null when its object is destroyed, so the last check can see the deletion
    // without touching freed memory.
    QPointer<TMessageForm> form = &Form();
    EXPECT_EQ(&Form(), form.data());
    EXPECT_EQ(TMessageForm::Existing(owner.get()), form.data());
    EXPECT_EQ(form->windowTitle(), "Logfile Window");
    EXPECT_EQ(form->objectName(), "MessageForm");
    EXPECT_TRUE(form->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(form->windowFlags() & (Qt::WindowMinMaxButtonsHint));
    EXPECT_FALSE(form->isVisible());
    owner.reset();
    EXPECT_TRUE(form.isNull());
}

TEST_F(MessageWindowTest, RunLogWithTwoEntriesShowsLaidOut) {
    AppendLogLine("header", log);
    AppendLogLine("File /a.jpg was empty", log);
    Form().ShowRunLog();
    TMessageForm& form = Form();
    ASSERT_TRUE(form.isVisible());
    EXPECT_EQ(form.size(), QSize(653, 211));
    EXPECT_TRUE(form.OKbutton->isVisible());
    // The button is centred and sits 4 pixels above the lower edge: x = (653 - 41) / 2 = 306 and y
    // = 211 - 24 - 4 = 183.
    EXPECT_EQ(form.OKbutton->geometry(), QRect((653 - 41) / 2, 211 - 24 - 4, 41, 24));
    // Beside the OK button, wide enough for its caption.
    const QRect save = form.SaveLogButton->geometry();
    EXPECT_EQ(save.topLeft(), QPoint((653 - 41) / 2 + 60, 183));
    EXPECT_EQ(save.height(), 24);
    EXPECT_GE(save.width(),
              std::max(77, form.SaveLogButton->fontMetrics().horizontalAdvance("Save this Log")));
    // The memo is 635 by 167 and ends at y = 171, which leaves 12 pixels above the buttons at 183.
    EXPECT_EQ(form.ErrorLogMemo->geometry(), QRect(4, 4, 653 - 18, 211 - 44));
    EXPECT_TRUE(form.ErrorLogMemo->isVisible());
    EXPECT_EQ(Memo(), "header\nFile /a.jpg was empty\n");
    EXPECT_EQ(form.ErrorLogMemo->lineWrapMode(), QPlainTextEdit::NoWrap);
}

TEST_F(MessageWindowTest, EscapeAndTheCloseButtonDismissItAsOKDoes) {
    // A failed ASSERT leaves just this lambda, not the test that calls it.
    const auto showTwoEntries = [this] {
        AppendLogLine("header", log);
        AppendLogLine("problem", log);
        Form().ShowRunLog();
        ASSERT_TRUE(Form().isVisible());
    };
    const std::function<void()> dismissals[] = {
        [this] {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            // sendEvent delivers at once and does not take ownership, so the event can live on the
            // stack.
            QCoreApplication::sendEvent(&Form(), &escape);
        },
        [this] { Form().close(); }, // the title bar's close button
    };
    // The second round also shows that a dismissed window fills and opens again.
    for (const auto& dismiss : dismissals) {
        showTwoEntries();
        dismiss();
        EXPECT_FALSE(Form().isVisible());
        EXPECT_TRUE(log.empty());
        EXPECT_EQ(Memo(), "");
        // Dismissing also takes the width from 653 down to 353.
        EXPECT_EQ(Form().width(), 353);
    }
    // While an unattended run shows its progress the list stays.
    AppendLogLine("so far", log);
    // A total above zero marks a run in progress, and closing then hides the window but keeps the
    // entry.
    Form().WMprogress(1, 3);
    Form().close();
    EXPECT_FALSE(Form().isVisible());
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(MessageWindowTest, FewerThanTwoEntriesHideTheWindow) {
    AppendLogLine("header", log);
    AppendLogLine("problem", log);
    // Shown first, so that the hiding below is a change and not just the initial state.
    Form().ShowRunLog();
    ASSERT_TRUE(Form().isVisible());
    log = {"only one\r\n"};
    Form().ShowRunLog();
    EXPECT_FALSE(Form().isVisible());
    EXPECT_EQ(log.size(), 1u); // stays for a later run
    log.clear();
    Form().ShowRunLog();
    EXPECT_FALSE(Form().isVisible());
}

TEST_F(MessageWindowTest, EachRunsEntriesShowOnce) {
    AppendLogLine("first", log);
    AppendLogLine("second", log);
    Form().ShowRunLog();
    // A run ends again without OK in between: the memo shows the list once.
    AppendLogLine("third", log);
    // The memo is refilled from the whole list. Appending to the old text would show "first" and
    // "second" twice.
    Form().ShowRunLog();
    EXPECT_EQ(Memo(), "first\nsecond\nthird\n");

    Form().OKbutton->click();
    EXPECT_FALSE(Form().isVisible());
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(Memo(), "");
    EXPECT_EQ(Form().width(), 353);

    AppendLogLine("new one", log);
    AppendLogLine("new two", log);
    Form().ShowRunLog();
    EXPECT_TRUE(Form().isVisible());
    EXPECT_EQ(Form().size(), QSize(653, 211));
    EXPECT_EQ(Memo(), "new one\nnew two\n");
}

TEST_F(MessageWindowTest, SavingAsksWhereAndReplacesTheFileThere) {
    TempDir dir;
    const std::string path = dir / "mine.txt";
    AppendLogLine("one", log);
    AppendLogLine("two", log);
    Form().ShowRunLog();
    // Queued before the click, because the save asks for its path while the click is handled.
    dialogs.saveAnswers.push_back(path);
    Form().SaveLogButton->click();
    // The suggestion: LogFile.txt in the documents folder (or the home folder).
    ASSERT_EQ(dialogs.saveSuggestions.size(), 1u);
    EXPECT_EQ(fs::path(dialogs.saveSuggestions[0]).filename(), "LogFile.txt");
    EXPECT_TRUE(fs::is_directory(fs::path(dialogs.saveSuggestions[0]).parent_path()));
    EXPECT_TRUE(dialogs.messages.empty());
    const std::string first = "one\r\ntwo\r\n";
    // Compared as bytes, since the file keeps the CR LF that the memo hides.
    EXPECT_EQ(ReadFile(path), std::vector<std::uint8_t>(first.begin(), first.end()));

    Form().OKbutton->click();
    // The first file has 10 bytes and this one 19, so an append would give 29 and fail the
    // comparison.
    log = {"three\r\n", "four\r\n", "five\r\n"};
    Form().ShowRunLog();
    dialogs.saveAnswers.push_back(path);
    Form().SaveLogButtonClick();
    const std::string second = "three\r\nfour\r\nfive\r\n";
    EXPECT_EQ(ReadFile(path), std::vector<std::uint8_t>(second.begin(), second.end()));

    // Cancelled: nothing is written, nothing is said.
    Form().SaveLogButtonClick();
    EXPECT_EQ(ReadFile(path), std::vector<std::uint8_t>(second.begin(), second.end()));
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_FALSE(fs::exists(ProgramFolder() + "LogFile.txt"));
}

TEST_F(MessageWindowTest, LogFileThatCannotBeWrittenIsReportedAndNothingChanges) {
    // A folder where the file should go cannot be replaced, also not by root.
    TempDir dir;
    const std::string path = dir / "LogFile.txt";
    // With something inside, the folder cannot be replaced by renaming a file onto it.
    fs::create_directories(path + "/inside");
    AppendLogLine("one", log);
    AppendLogLine("two", log);
    Form().ShowRunLog();
    dialogs.saveAnswers.push_back(path);
    Form().SaveLogButtonClick();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_NE(dialogs.messages[0].find(path), std::string::npos) << dialogs.messages[0];
    EXPECT_NE(dialogs.messages[0].find("could not be saved"), std::string::npos);
    EXPECT_EQ(Memo(), "one\ntwo\n");
    EXPECT_EQ(log.size(), 2u);
    EXPECT_TRUE(Form().isVisible());
    // Goes before the scan, because the folder's own name contains "LogFile" too.
    fs::remove_all(path);
    // No temporary file is left beside it.
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find("LogFile"), std::string::npos)
            << entry.path();
}

TEST_F(MessageWindowTest, UnattendedProgress) {
    TMessageForm& form = Form();
    // Handles pending events after each step, so that the checks see the window settled.
    const auto progress = [&](int number, int total) {
        form.WMprogress(number, total);
        QCoreApplication::processEvents();
    };
    // Naming the current file stores it but does not open the window.
    form.WMcurrentFile("/src/a.bmp");
    EXPECT_EQ(form.CurrentFileName(), "/src/a.bmp");
    EXPECT_FALSE(form.isVisible());

    progress(1, 2);
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.ErrorLogMemo->isVisible());
    EXPECT_FALSE(form.OKbutton->isVisible());
    progress(2, 2);
    EXPECT_TRUE(form.isVisible());
    // The end of a run without entries hides the window.
    progress(2, 0);
    EXPECT_FALSE(form.isVisible());

    // An empty tree: its only message both shows and hides.
    progress(1, 0);
    EXPECT_FALSE(form.isVisible());

    progress(1, 3);
    AppendLogLine("Not a valid JPG:   /src/x.jpg", log);
    // A total of zero ends the run. One entry is enough to keep the window open here, while
    // ShowRunLog needs two.
    progress(3, 0);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.size(), QSize(553, 211));
    EXPECT_TRUE(form.ErrorLogMemo->isVisible());
    EXPECT_FALSE(form.OKbutton->isVisible());
    // The button is placed for the 553 pixel width, at x = 256, even though it stays hidden.
    EXPECT_EQ(form.OKbutton->geometry().topLeft(), QPoint((553 - 41) / 2, 183));
    EXPECT_EQ(Memo(), "Not a valid JPG:   /src/x.jpg\n");
}

} // namespace

} // namespace pixtrimmo
