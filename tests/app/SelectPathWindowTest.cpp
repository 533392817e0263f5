/*
 * Exercises the editor of the folder list together with the combo box it reads from and writes
 * back to. A test fills the combo box, builds the editor on it, drives the list through buttons or
 * direct handler calls, and then compares the list, the button states and, after closing, the
 * combo box. Folder questions are answered from a prepared list of answers, so no real dialog
 * opens. The global PathWindow is followed too, from the editor's construction to its closing.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include "app/SelectPathWindow.h"
#include "tests/support/TestSupport.h"

namespace pixtrimmo {

namespace {
// A button's caption without its accelerator mark.
std::string Caption(const QAbstractButton* button) {
    // The mark is removed from a copy, so the button keeps its accelerator.
    return QString(button->text()).remove('&').toStdString();
}
std::vector<std::string> entries(const QListWidget* list) {
    std::vector<std::string> out;
    for (int i = 0; i < list->count(); ++i)
        out.push_back(list->item(i)->text().toStdString());
    return out;
}

std::vector<std::string> items(const QComboBox* box) {
    std::vector<std::string> out;
    for (int i = 0; i < box->count(); ++i)
        out.push_back(box->itemText(i).toStdString());
    return out;
}

// The main window's part: its folder combo box, filled with the saved folders.
struct MainWindowPart {
    QWidget window;
    // The window is the combo box's parent and deletes it. It must be declared before this member,
    // whose initializer takes its address.
    QComboBox* comboBoxPath = new QComboBox(&window);
    explicit MainWindowPart(const std::vector<std::string>& folders) {
        for (const auto& folder : folders)
            comboBoxPath->addItem(QString::fromStdString(folder));
    }
};
} // namespace

TEST(SelectPathWindow, LocalFolderPathsOnly) {
    // A folder passes when it begins with exactly one slash. Two slashes, a scheme such as smb:, a
    // relative path and an empty text are all refused.
    struct Case {
        const char* folder;
        bool accepted;
    } cases[] = {{"/", true},
                 {"/home/user/Fotos/", true},
                 {"//server/share/", false},
                 {"smb://server/share/", false},
                 {"Fotos/", false},
                 {"", false}};
    for (const Case& c : cases)
        EXPECT_EQ(IsLocalFolderPath(c.folder), c.accepted) << c.folder;
}

TEST(SelectPathWindow, HasTheDesignedTitleSizeAndControls) {
    MainWindowPart main({});
    TPathWindow editor(&main.window, main.comboBoxPath);
    EXPECT_EQ(editor.windowTitle().toStdString(), "Verzeichnis-Liste bearbeiten");
    EXPECT_EQ(editor.size(), QSize(373, 209));
    EXPECT_EQ(editor.PathListBox->geometry(), QRect(24, 40, 321, 81));
    EXPECT_EQ(Caption(editor.AddPathButton), "neues Verzeichnis hinzufügen");
    EXPECT_EQ(Caption(editor.DeletePathButton), "Verzeichnis entfernen");
    // The two buttons share the row below the list (their captions fit in
    // the main window's face: CaptionFitTest).
    EXPECT_EQ(editor.AddPathButton->x(), 24);
    // QRect::right() is x + width - 1, so the list ends at 24 + 321 - 1 = 344 and the button lines
    // up with it.
    EXPECT_EQ(editor.DeletePathButton->geometry().right(), 344);
    EXPECT_LT(editor.AddPathButton->geometry().right(), editor.DeletePathButton->x());
    EXPECT_EQ(Caption(editor.Button1), "OK");
    EXPECT_EQ(PathWindow, &editor);
}

TEST(SelectPathWindow, TakesTheTextsOfTheWindowsLanguage) {
    MainWindowPart main({});
    TPathWindow editor(&main.window, main.comboBoxPath, *BuiltInCaptions("English"));
    EXPECT_EQ(editor.windowTitle().toStdString(), "Edit Path List");
    EXPECT_EQ(editor.LabelDescription->text().toStdString(), "List of Paths");
    EXPECT_EQ(Caption(editor.AddPathButton), "Add new Path");
    EXPECT_EQ(Caption(editor.DeletePathButton), "Remove Path");
    RecordingDialogs dialogs;
    // An empty answer stands for a cancelled dialog; only the caption it was asked with matters
    // here.
    dialogs.folderAnswers = {std::nullopt};
    editor.AddPathButtonClick();
    EXPECT_EQ(dialogs.folderCaptions, std::vector<std::string>{"Please select a folder:"});
}

TEST(SelectPathWindow, OpensWithTheFirstThreeExistingFoldersAndHandsThemBack) {
    TempDir a, b, d;
    // The limit of three counts entries before missing folders are dropped: a, the missing one and
    // b use it up, so d is left out although only two remain.
    MainWindowPart main({a.path(), "/no/such/folder/", b.path(), d.path()});
    TPathWindow editor(&main.window, main.comboBoxPath);
    EXPECT_EQ(entries(editor.PathListBox), (std::vector<std::string>{a.path(), b.path()}));
    EXPECT_TRUE(editor.AddPathButton->isEnabled());
    EXPECT_FALSE(editor.DeletePathButton->isEnabled()); // nothing selected yet
    editor.PathListBox->setCurrentRow(1);
    EXPECT_TRUE(editor.DeletePathButton->isEnabled());

    // Only an editable combo box can hold typed text; handing the list back must clear it along
    // with the old entries.
    main.comboBoxPath->setEditable(true);
    main.comboBoxPath->setEditText("typed");
    editor.show();
    editor.close(); // the close box hands the list back as OK does
    EXPECT_EQ(items(main.comboBoxPath), (std::vector<std::string>{a.path(), b.path()}));
    EXPECT_EQ(main.comboBoxPath->currentText().toStdString(), "");
    // The editor object still exists here, so it is closing, not destruction, that resets the
    // pointer.
    EXPECT_EQ(PathWindow, nullptr);
}

TEST(SelectPathWindow, AddTakesNewLocalFoldersUpToThree) {
    MainWindowPart main({});
    // Starts disabled so that the check further down proves that adding folders enables it, even
    // before the editor closes.
    main.comboBoxPath->setEnabled(false);
    TPathWindow editor(&main.window, main.comboBoxPath);
    RecordingDialogs dialogs;
    // Answers are used in order, one per click. The cancelled one, both network paths and the
    // relative path add nothing. "/data/Fotos" gains a slash, which makes the next answer a
    // duplicate, while "/data/fotos/" differs in case and counts as new. "/data/Urlaub/" is the
    // third entry, and the ninth answer is left over for the refused click below.
    dialogs.folderAnswers = {std::nullopt,      "//server/share", "smb://server/share",
                             "/data/Fotos",     "/data/Fotos/",   "/data/fotos/",
                             "relative/folder", "/data/Urlaub/",  "/data/More/"};
    for (std::size_t i = 0; i < 8; ++i)
        editor.AddPathButtonClick();
    EXPECT_EQ(entries(editor.PathListBox),
              (std::vector<std::string>{"/data/Fotos/", "/data/fotos/", "/data/Urlaub/"}));
    // Eight clicks asked eight times: a refused folder is turned down after the question, not
    // before it.
    EXPECT_EQ(dialogs.folderCaptions.size(), 8u);
    EXPECT_EQ(dialogs.folderCaptions[0], "Bitte wählen Sie einen Ordner aus:");
    EXPECT_FALSE(editor.AddPathButton->isEnabled());
    EXPECT_TRUE(main.comboBoxPath->isEnabled());

    // Calls the handler directly, because click() on the disabled button would never reach the
    // limit check inside it.
    editor.AddPathButtonClick(); // a fourth is refused without asking
    EXPECT_EQ(dialogs.folderCaptions.size(), 8u);
    EXPECT_EQ(editor.PathListBox->count(), 3);

    // Row 1 is "/data/fotos/", the entry that differs from its neighbour only in case.
    editor.PathListBox->setCurrentRow(1);
    editor.DeletePathButtonClick();
    EXPECT_EQ(entries(editor.PathListBox),
              (std::vector<std::string>{"/data/Fotos/", "/data/Urlaub/"}));
    EXPECT_TRUE(editor.AddPathButton->isEnabled());

    // The combo box is compared only after OK, since closing the editor is what hands the list
    // over.
    editor.Button1->click();
    EXPECT_EQ(editor.result(), QDialog::Accepted);
    EXPECT_EQ(items(main.comboBoxPath),
              (std::vector<std::string>{"/data/Fotos/", "/data/Urlaub/"}));
}

TEST(SelectPathWindow, ThreeFoldersDisableAddUntilOneIsDeleted) {
    TempDir a, b, c;
    MainWindowPart main({a.path(), b.path(), c.path()});
    TPathWindow editor(&main.window, main.comboBoxPath);
    EXPECT_FALSE(editor.AddPathButton->isEnabled());
    editor.PathListBox->setCurrentRow(0);
    editor.DeletePathButtonClick();
    EXPECT_TRUE(editor.AddPathButton->isEnabled());
    // The remaining folders move up and keep their order.
    EXPECT_EQ(entries(editor.PathListBox), (std::vector<std::string>{b.path(), c.path()}));
}

TEST(SelectPathWindow, RemoveIsEnabledOnlyWithASelectedEntry) {
    TempDir a;
    MainWindowPart main({a.path()});
    TPathWindow editor(&main.window, main.comboBoxPath);
    RecordingDialogs dialogs;
    EXPECT_FALSE(editor.DeletePathButton->isEnabled());
    editor.DeletePathButton->click(); // a disabled button does nothing: no report
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(editor.PathListBox->count(), 1);

    editor.PathListBox->setCurrentRow(0);
    editor.DeletePathButton->click();
    // Deleting the only entry leaves no selection, so Remove goes off again, and the empty list
    // disables the main window's combo box at once, without waiting for the editor to close.
    EXPECT_EQ(editor.PathListBox->count(), 0);
    EXPECT_FALSE(editor.DeletePathButton->isEnabled());
    EXPECT_FALSE(main.comboBoxPath->isEnabled());

    // Called without a selection all the same, the guard reports it.
    editor.DeletePathButtonClick();
    // The report is compared as a whole, number included, so any change to its wording has to be
    // made here as well.
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{
                                    "DbgMsg:  Exception in TPathWindow.DeletePathButtonClick() - "
                                    "PathListBox.Items.Delete in line 144"});
}

TEST(SelectPathWindow, ShowPathWindowRunsModallyAndForgetsTheEditorWhenClosed) {
    TempDir a;
    MainWindowPart main({a.path()});
    RecordingDialogs dialogs;
    dialogs.folderAnswers = {"/data/Fotos/"};
    // ShowPathWindow returns only after the editor has closed, so the clicks are queued beforehand
    // and run in the editor's own event loop. PathWindow is the only way to reach the editor from
    // there.
    QTimer::singleShot(0, [] {
        ASSERT_NE(PathWindow, nullptr);
        EXPECT_TRUE(PathWindow->isModal());
        PathWindow->AddPathButton->click();
        // Without this click the modal call below would not return.
        PathWindow->Button1->click();
    });
    ShowPathWindow(&main.window, main.comboBoxPath);
    EXPECT_EQ(PathWindow, nullptr);
    // The existing folder comes first and the added one is appended after it.
    EXPECT_EQ(items(main.comboBoxPath), (std::vector<std::string>{a.path(), "/data/Fotos/"}));
}

} // namespace pixtrimmo
