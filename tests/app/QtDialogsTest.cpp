/*
 * Checks the real Qt dialogs by letting them open and answering them from inside their own event
 * loop. Each test queues an answer with WhenOpen first, then makes the blocking dialog call, and
 * compares what the dialog showed or returned.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

#include "app/QtDialogs.h"
#include "tests/support/TestSupport.h"

namespace pixtrimmo {

namespace {
// Runs `answer` on the modal dialog as soon as it is open.
template <typename Dialog, typename Answer> void WhenOpen(Answer answer) {
    // The zero timer fires only once an event loop runs, here the dialog's own, so it has to be
    // queued before the call that blocks.
    QTimer::singleShot(0, [answer] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        answer(*dialog);
    });
}
} // namespace

TEST(QtDialogsTest, MessageBoxShowsCarriageReturnsAsLineBreaks) {
    QtDialogs dialogs;
    QString shown;
    WhenOpen<QMessageBox>([&shown](QMessageBox& box) {
        shown = box.text();
        box.accept();
    });
    dialogs.messageBox("Your Logfile can be found here:\r\r/a/LogFile.txt");
    EXPECT_EQ(shown.toStdString(), "Your Logfile can be found here:\n\n/a/LogFile.txt");
}

TEST(QtDialogsTest, FolderDialogGivesTheFolderOrNothing) {
    TempDir dir;
    QtDialogs dialogs;
    QString title;
    WhenOpen<QFileDialog>([&title](QFileDialog& d) {
        title = d.windowTitle();
        d.reject();
    });
    EXPECT_EQ(dialogs.chooseFolder("Bitte wählen Sie einen Ordner aus:", dir.path()), std::nullopt);
    EXPECT_EQ(title.toStdString(), "Bitte wählen Sie einen Ordner aus:");

    // QFileDialog declares accept() protected; through QDialog it is public, and the virtual call
    // still reaches QFileDialog's version.
    WhenOpen<QFileDialog>([](QFileDialog& d) { static_cast<QDialog&>(d).accept(); });
    const auto chosen = dialogs.chooseFolder("Ordner", dir.path());
    ASSERT_TRUE(chosen.has_value());
    // The chosen folder comes back without the trailing slash that dir.path() has.
    EXPECT_EQ(*chosen + "/", dir.path());
}

} // namespace pixtrimmo
