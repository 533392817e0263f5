/*
 * Drives the main window through its controls and checks the model, the state of the controls, the
 * recorded message boxes and the files on disk. A run test opens the window, chooses a folder,
 * sets a limit, starts the run and waits for it with Settle() or WaitForRun() before it looks at
 * the result. The window lives in the fixture's `form`, and `dialogs` supplies the answers of the
 * folder dialog and collects the messages. Captions and status texts are expected in German after
 * a plain Open(); the tests that use Open(false, nullptr) let the locale or the saved settings
 * decide.
 */
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImageReader>
#include <QMimeData>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QTabWidget>
#include <QTest>
#include <QWindow>

#include "app/CommandLine.h"
#include "app/Controls.h"
#include "tests/app/MainFormTestSupport.h"
#include "settings/SettingsFile.h"
#include "platform/IniFile.h"
#include "settings/LanguageFiles.h"

namespace pixtrimmo {

namespace fs = std::filesystem;

namespace {
// Returns paths relative to `folder`, without the folders themselves. They are sorted because the
// iterator promises no order and the tests compare whole lists. A folder that does not exist makes
// the iterator throw, which fails the test.
std::vector<std::string> FilesBelow(const std::string& folder) {
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file())
            files.push_back(fs::relative(e.path(), folder).string());
    std::sort(files.begin(), files.end());
    return files;
}

QSize PictureSize(const std::string& path) {
    // Asks the reader for the size without loading the picture. An unreadable file gives an
    // invalid size, for which isEmpty() is true.
    return QImageReader(QString::fromStdString(path)).size();
}
} // namespace

TEST_F(MainFormTest, StartsWithTitleLayoutFirstPageAndDisabledRunButtons) {
    // A settings file that names the second page still leaves the first one active.
    WriteTextFile(SettingsFilePath(), "[Settings]\nActivePageIndex=1\n");
    TMainForm& f = Open(false, nullptr);

    EXPECT_EQ(f.windowTitle().toStdString(), "Pixtrimmo  1.55 - 2021-05-06");
    // The outer size comes from the page control (432 x 408) and the status bar (23).
    EXPECT_EQ(f.LayoutOuterSize(), QSize(448, 447));
    // The client area is the outer size less the frame the platform reports
    // (the offscreen platform may report none), so the frame is the outer size.
    const QMargins frame = f.windowHandle()->frameMargins();
    // With a margin of 8 on each side the width is 432 + 16 = 448 and the height 408 + 16 + 23 =
    // 447. If the platform reports no frame, size() alone has to reach these numbers.
    EXPECT_EQ(f.size() + QSize(frame.left() + frame.right(), frame.top() + frame.bottom()),
              QSize(448, 447));
    EXPECT_EQ(f.frameGeometry().size(), QSize(448, 447));

    EXPECT_EQ(f.CurrentPage(), "Page1");
    EXPECT_EQ(Controls(f).RadioGroupPath->parentWidget(),
              Controls(f).Page1); // the shared controls came back
    EXPECT_EQ(Controls(f).PageControl1->pos(), QPoint(8, 8));
    // The panel takes exactly the place of the pages, so swapping the two for a run does not shift
    // the layout.
    EXPECT_EQ(Controls(f).ProgressPanel->geometry(), Controls(f).PageControl1->geometry());
    EXPECT_FALSE(Controls(f).ProgressPanel->isVisible());
    // The page exists and has an index, but its tab is hidden; ShowPage() can still open it.
    EXPECT_FALSE(Controls(f).PageControl1->isTabVisible(
        Controls(f).PageControl1->indexOf(Controls(f).FileNamesPage)));

    for (TColorButton* button : {Controls(f).ResizeButton1, Controls(f).ResizeButton2}) {
        EXPECT_FALSE(button->isEnabled());
        // The gradient goes with the enabled state: None while there is no folder to run on,
        // Vertical once one is chosen.
        EXPECT_EQ(button->gradient(), TColorButton::Gradient::None);
        EXPECT_EQ(button->geometry(), QRect(14, 324, 372, 25));
        EXPECT_EQ(button->faceColor(), QColor(0xBB, 0xBB, 0xBB));
    }
    EXPECT_EQ(Controls(f).ResizeButton1->parentWidget(), Controls(f).Page1);
    EXPECT_EQ(Controls(f).ResizeButton2->parentWidget(), Controls(f).Page2);

    // First start: the languages sort to Dutch, English, German, Polish1,
    // Polish2, and the locale (en_US) selects English.
    ASSERT_EQ(Controls(f).ComboBoxLanguage->count(), 5);
    EXPECT_EQ(Controls(f).ComboBoxLanguage->currentText().toStdString(), "English");
    // The code is the index in the sorted list: Dutch is 0 and English is 1.
    EXPECT_EQ(f.LanguageCode, 1);
    EXPECT_EQ(f.LanguageFileName, "LANGUAGE_English.ini");
    EXPECT_EQ(Caption(Controls(f).ResizeButton1), "EXECUTE File Resize");
    EXPECT_EQ(Caption(Controls(f).ResizeButton2), "EXECUTE File Resize");
    EXPECT_EQ(Controls(f).PageControl1->tabText(0).toStdString(), "Change Size");
    EXPECT_EQ(Caption(Controls(f).ButtonPath), "Select Path");

    // Defaults of the settings and the state of the path controls.
    EXPECT_EQ(Controls(f).RadioGroupPixel->itemIndex(), 4);
    // The preset is the number behind the chosen entry, here entry 4 with 640 pixels; the custom
    // entry 3 leaves it at 0.
    EXPECT_EQ(f.Model().PixelPreset, 640);
    EXPECT_EQ(Controls(f).RadioGroupPath->itemIndex(), 1);
    EXPECT_TRUE(Controls(f).PathEdit->isEnabled()); // a folder can be typed or pasted
    EXPECT_FALSE(Controls(f).PathEdit->isReadOnly());
    EXPECT_EQ(Controls(f).PathEdit->text().toStdString(), f.Model().SourcePath);
    EXPECT_TRUE(Controls(f).ComboBoxPath->currentText().isEmpty());
    // The list is empty here, so there would be nothing to pick from it.
    EXPECT_FALSE(Controls(f).ComboBoxPath->isEnabled()); // no saved folders
    EXPECT_TRUE(dialogs.messages.empty());
}

// The edge length is held between 32 and 1920, and the number used is written back into the edit,
// so the user sees what the run took. The source folder can stay empty, since only the request is
// checked.
TEST_F(MainFormTest, CustomEdgeLengthIsClampedAndWrittenBack) {
    TempDir dir;
    fs::create_directories(dir / "src");
    TMainForm& f = Open();
    const std::pair<const char*, const char*> cases[] = {
        {"10", "32"}, {"5000", "1920"}, {"720", "720"}};
    for (const auto& [typed, used] : cases) {
        ChooseFolder(dir / "src");
        Controls(f).SizeEdit1->setText(typed);
        // Typing a length selects the custom entry 3 by itself; the test does not touch the group.
        EXPECT_EQ(Controls(f).RadioGroupPixel->itemIndex(), 3);
        f.StartEdgeRun();
        // The request and the edit are read only after the run has come to its end.
        Settle();
        EXPECT_EQ(std::to_string(f.Model().LastRequest().maxWidth), used) << typed;
        EXPECT_EQ(Controls(f).SizeEdit1->text().toStdString(), used) << typed;
    }
}

// The size is held between 5 and 2048 kB: 2 becomes 5, 4096 becomes 2048, and 77 stays.
TEST_F(MainFormTest, CustomFileSizeIsClampedAndWrittenBack) {
    TempDir dir;
    fs::create_directories(dir / "src");
    TMainForm& f = Open();
    const std::pair<const char*, unsigned> cases[] = {{"2", 5}, {"4096", 2048}, {"77", 77}};
    for (const auto& [typed, used] : cases) {
        ChooseFolder(dir / "src");
        Controls(f).SizeEdit2->setText(typed);
        // Text in SizeEdit2 does not move the kB group, so the custom entry 1 has to be selected
        // as well.
        Controls(f).RadioGroupKB->setItemIndex(1);
        f.StartSizeRun();
        Settle();
        EXPECT_EQ(f.Model().LastRequest().targetKB, used) << typed;
        EXPECT_EQ(Controls(f).SizeEdit2->text().toStdString(), std::to_string(used));
        // Zero stands for the custom entry, as with the pixel preset.
        EXPECT_EQ(f.Model().KBPreset, 0);
    }
    // A preset entry: its caption less " kB".
    ChooseFolder(dir / "src");
    f.SetSizeLimit(7);
    f.StartSizeRun();
    Settle();
    EXPECT_EQ(f.Model().LastRequest().targetKB, 5u);
}

// Three kinds of bad input: a pixel text that is no number gives a German message, a kB text that
// is no number gives the toolkit's error, and an empty kB text gives no message. In none of them
// does a request reach the model, and the run buttons stay usable.
TEST_F(MainFormTest, BadCustomNumbersStopTheRun) {
    TempDir dir;
    fs::create_directories(dir / "src");
    TMainForm& f = Open();

    ChooseFolder(dir / "src");
    Controls(f).SizeEdit1->setText("abc");
    f.StartEdgeRun();
    Settle();
    EXPECT_EQ(dialogs.messages,
              std::vector<std::string>{"Bitte geben Sie statt abc eine Zahl ein"});
    // The folder stays chosen and the run buttons usable for the corrected number.
    EXPECT_EQ(Controls(f).PathEdit->text().toStdString(), dir / "src/");
    EXPECT_TRUE(Controls(f).ResizeButton1->isEnabled());
    EXPECT_TRUE(Controls(f).ResizeButton2->isEnabled());
    // The limits of the last request are still at their initial zero, which shows that the check
    // comes before the request is filled.
    EXPECT_EQ(f.Model().LastRequest().maxWidth, 0u); // no run was prepared
    EXPECT_FALSE(fs::exists(dir / "src_MAXWIDTH0"));

    // The custom kB entry with a text that is no number: the toolkit's error
    // box for a failure in an event, no run.
    dialogs.messages.clear();
    ChooseFolder(dir / "src");
    Controls(f).SizeEdit2->setText("x1");
    // Moves away from the custom entry first, so that the click below is a real change and its
    // handler converts the text.
    Controls(f).RadioGroupKB->setItemIndex(0);
    Controls(f).RadioGroupKB->button(1)->click();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0], "'x1' is not a valid integer value");
    f.StartSizeRun();
    // The start converts the same text again and so shows a second box.
    EXPECT_EQ(dialogs.messages.size(), 2u);
    EXPECT_TRUE(Controls(f).ResizeButton1->isEnabled());
    EXPECT_TRUE(Controls(f).ResizeButton2->isEnabled());
    EXPECT_EQ(f.Model().LastRequest().targetKB, 0u);

    // Empty custom kB text with no earlier preset: stops silently.
    dialogs.messages.clear();
    ChooseFolder(dir / "src");
    Controls(f).SizeEdit2->setText("");
    // Rules out a preset left from an earlier choice, so that the empty text is all the run has to
    // go by.
    f.Model().KBPreset = 0;
    f.StartSizeRun();
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_TRUE(Controls(f).ResizeButton2->isEnabled());
    EXPECT_EQ(f.Model().LastRequest().targetKB, 0u);
}

// Mode 0 limits the width, 1 the height and 2 both; a side without a limit is 0 in the request.
TEST_F(MainFormTest, MaxSizeModesSetTheLimits) {
    TempDir dir;
    fs::create_directories(dir / "src");
    TMainForm& f = Open();
    struct Case {
        int mode, pixelEntry;
        const char* custom;
        unsigned width, height;
    };
    // Entries 1 and 2 stand for 1024 and 800 pixels. Entry 3 takes the text in `custom`, so {1, 3,
    // "500"} gives a width of 0 and a height of 500.
    const Case cases[] = {
        {0, 2, nullptr, 800, 0}, // "Breite (X)" with 800
        {1, 3, "500", 0, 500},   // "Höhe (Y)" with the custom value 500
        {2, 1, nullptr, 1024, 1024},
        {0, 3, "720", 720, 0}, // the entry "500 Pixel" is the custom one
    };
    for (const Case& c : cases) {
        ChooseFolder(dir / "src");
        // `custom` is null for the preset entries and is replaced by an empty text here, since a
        // string must not be built from a null pointer.
        f.SetEdgeLimit(static_cast<EdgeKind>(c.mode), c.pixelEntry, c.custom ? c.custom : "");
        f.StartEdgeRun();
        Settle();
        EXPECT_EQ(f.Model().LastRequest().maxWidth, c.width) << c.mode << " " << c.pixelEntry;
        EXPECT_EQ(f.Model().LastRequest().maxHeight, c.height) << c.mode << " " << c.pixelEntry;
        EXPECT_TRUE(f.Model().LastRequest().destination.empty());
        EXPECT_EQ(f.Model().LastRequest().stampPosition, 3);
    }
}

TEST_F(MainFormTest, ATypedOrPastedFolderIsCheckedAsItIsTyped) {
    TempDir dir;
    fs::create_directories(dir / "src");
    TMainForm& f = Open();
    QLineEdit* path = Controls(f).PathEdit;
    // The mark is the first action of the edit. It is fetched once, and its visibility is checked
    // after each case.
    const QAction* mark = path->actions().value(0);
    ASSERT_NE(mark, nullptr);
    // Blanks around the path and doubled separators are dropped: " dir/src// " is taken as
    // "dir/src/". A path that does not exist clears the source folder instead of keeping the last
    // good one.
    struct Case {
        std::string typed;
        std::string source; // the source folder taken, empty for none
    } cases[] = {
        {dir / "src", dir / "src/"},
        {dir / "sr", ""}, // half typed: marked, no run
        {" " + (dir / "src//") + " ", dir / "src/"},
        {dir / "src/missing", ""},
        {"", ""}, // empty: no run, but no mark either
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Selected text is replaced by the first key, so each case starts from an empty edit.
        path->selectAll();
        QTest::keyClicks(path, QString::fromStdString(c.typed));
        // An empty text sends no keys at all; the Backspace deletes the selection in its place.
        if (c.typed.empty())
            QTest::keyClick(path, Qt::Key_Backspace);
        EXPECT_EQ(f.Model().SourcePath, c.source);
        EXPECT_EQ(Controls(f).ResizeButton1->isEnabled(), !c.source.empty());
        EXPECT_EQ(Controls(f).ResizeButton2->isEnabled(), !c.source.empty());
        // The mark needs both: some text, and no folder behind it.
        EXPECT_EQ(mark->isVisible(), c.source.empty() && !c.typed.empty());
    }
}

TEST_F(MainFormTest, PathModesAndDummyEntry) {
    TMainForm& f = Open();
    ChooseFolder("/tmp");
    ASSERT_TRUE(Controls(f).ResizeButton1->isEnabled());

    // Mode 2 swaps the edit for the folder list and turns the run buttons off, although a folder
    // had been chosen, because nothing has been picked from the list yet.
    Controls(f).RadioGroupPath->setItemIndex(2);
    EXPECT_FALSE(Controls(f).PathEdit->isVisibleTo(Controls(f).Page1));
    EXPECT_TRUE(Controls(f).ComboBoxPath->isVisibleTo(Controls(f).Page1));
    EXPECT_EQ(Caption(Controls(f).ButtonPath), "Verzeichnis-Liste bearbeiten");
    EXPECT_FALSE(Controls(f).ResizeButton1->isEnabled());
    EXPECT_EQ(Controls(f).ResizeButton1->gradient(), TColorButton::Gradient::None);

    // "Dummy" behaves exactly like "auswählen".
    Controls(f).RadioGroupPath->setItemIndex(0);
    // The entry 0 is turned into 1 at once, so code that reads the index after the change finds 1
    // or 2.
    EXPECT_EQ(Controls(f).RadioGroupPath->itemIndex(), 1);
    EXPECT_TRUE(Controls(f).PathEdit->isVisibleTo(Controls(f).Page1));
    // Coming back from the list does not bring the earlier folder back; it has to be chosen again.
    EXPECT_TRUE(Controls(f).PathEdit->text().isEmpty());
    EXPECT_FALSE(Controls(f).ComboBoxPath->isVisibleTo(Controls(f).Page1));
    EXPECT_EQ(Caption(Controls(f).ButtonPath), "Verzeichnis wählen");
    EXPECT_FALSE(Controls(f).ResizeButton2->isEnabled());

    // A key release on an empty folder box asks for a folder; picking an entry
    // makes it the source folder and enables the run buttons.
    Controls(f).ComboBoxPath->addItem("/srv/fotos/");
    Controls(f).ComboBoxPath->setEditText("");
    // The handlers are called directly here, without a real key press or a click in the list.
    f.ComboBoxPathKeyUp();
    EXPECT_EQ(Controls(f).ComboBoxPath->currentText().toStdString(),
              "- Bitte Verzeichnis wählen -");
    f.ComboBoxPathSelect(0);
    EXPECT_EQ(f.Model().SourcePath, "/srv/fotos/");
    EXPECT_TRUE(Controls(f).ResizeButton1->isEnabled());
    EXPECT_EQ(Controls(f).ResizeButton1->gradient(), TColorButton::Gradient::Vertical);
}

// Changing SizeEdit2 moves the pixel group from 640 (entry 4) to its custom entry 3 and clears the
// preset, while the kB group keeps its entry. Whoever wants the custom kB value must select it
// separately.
TEST_F(MainFormTest, SizeEdit2SwitchesThePixelGroupToItsCustomEntry) {
    TMainForm& f = Open();
    ASSERT_EQ(Controls(f).RadioGroupPixel->itemIndex(), 4);
    const int kbEntry = Controls(f).RadioGroupKB->itemIndex();
    Controls(f).SizeEdit2->setText("44");
    EXPECT_EQ(Controls(f).RadioGroupPixel->itemIndex(), 3);
    EXPECT_EQ(f.Model().PixelPreset, 0);
    EXPECT_EQ(Controls(f).RadioGroupKB->itemIndex(), kbEntry);
}

TEST_F(MainFormTest, StampTextIsTakenWhenTheBoxIsTicked) {
    TMainForm& f = Open();
    // Cleared first, so that the setChecked(true) below is a change and sends its signal.
    Controls(f).TextCheckBox->setChecked(false);
    Controls(f).PictureText->setText("Erste Fassung");
    Controls(f).TextCheckBox->setChecked(true);
    EXPECT_TRUE(Controls(f).PictureText->isEnabled());
    Controls(f).PictureText->setText("Zweite Fassung");
    // The text is copied at the moment of ticking; later typing counts only after the box has been
    // cleared and ticked again.
    EXPECT_EQ(f.Model().StampText, "Erste Fassung");

    TempDir dir;
    fs::create_directories(dir / "src");
    ChooseFolder(dir / "src");
    f.StartEdgeRun();
    Settle();
    // The start of a run does not read the edit again either.
    EXPECT_EQ(f.Model().StampText, "Erste Fassung");

    Controls(f).TextCheckBox->setChecked(false);
    EXPECT_EQ(f.Model().StampText, "");
    EXPECT_FALSE(Controls(f).PictureText->isEnabled());
}

TEST_F(MainFormTest, FolderDialogResults) {
    TMainForm& f = Open();
    ChooseFolder("/srv/a");
    EXPECT_EQ(f.Model().SourcePath, "/srv/a/");
    EXPECT_EQ(Controls(f).PathEdit->text().toStdString(), "/srv/a/");
    EXPECT_TRUE(Controls(f).PathEdit->isEnabled());
    EXPECT_EQ(f.StatusText(), "Letzte Aktion = Verzeichnis gewählt");
    EXPECT_EQ(dialogs.folderCaptions.back(), "Bitte wählen Sie einen Ordner aus:");

    // Cancelled: everything stays, the run buttons stay disabled.
    dialogs.folderAnswers.push_back(std::nullopt);
    Controls(f).ButtonPath->click();
    EXPECT_EQ(f.Model().SourcePath, "/srv/a/");
    EXPECT_EQ(Controls(f).PathEdit->text().toStdString(), "/srv/a/");
    // Cancelling keeps the path in the model and in the edit but leaves the run buttons off, so a
    // path in the model does not by itself mean that a run can be started.
    EXPECT_FALSE(Controls(f).ResizeButton1->isEnabled());
    EXPECT_FALSE(Controls(f).ResizeButton2->isEnabled());

    // The file-system root stays as it is; every other folder gets one separator.
    const std::pair<const char*, const char*> cases[] = {
        {"/", "/"}, {"/srv/b", "/srv/b/"}, {"/srv/b/", "/srv/b/"}, {"/x", "/x/"}};
    // SelectFolder() is called directly to see the path it returns. "/srv/b" gains a separator,
    // while "/srv/b/" and "/" already end in one and must not get a second.
    for (const auto& [chosen, expected] : cases) {
        dialogs.folderAnswers.push_back(std::string(chosen));
        EXPECT_EQ(f.SelectFolder("/"), expected) << chosen;
    }
}

namespace {
/// The run button of page 1 with the longer edge at 64 pixels.
void RunLongerEdge64(TMainForm& f) {
    // Entry 2 sets the width and the height to the same limit, so the longer edge decides,
    // whichever it is.
    Controls(f).RadioGroupMaxSize->setItemIndex(2);
    Controls(f).RadioGroupPixel->setItemIndex(7); // 64 pixels
    f.StartEdgeRun();
    // The pictures are on disk only once the run has ended; the callers look at them right after
    // this.
    WaitForRun(f);
}
} // namespace

// With a limit of 64, the 200 x 100 picture is scaled by 64/200 to 64 x 32 and the 100 x 200 one
// to 32 x 64. The subfolder is repeated below the destination, and the PNG comes out as a JPEG
// with a new extension.
TEST_F(MainFormTest, EdgeLengthRunFromTheButton) {
    TempDir dir;
    WritePicture(dir / "src/wide.jpg", 200, 100);
    WritePicture(dir / "src/sub/tall.png", 100, 200);
    TMainForm& f = Open();
    ChooseFolder(dir / "src");
    RunLongerEdge64(f);

    // The destination lies beside the source, and its name is made of the source's name, the kind
    // of limit and the number.
    const std::string out = dir / "src_MAXSIZE64/";
    ASSERT_EQ(FilesBelow(out), (std::vector<std::string>{"sub/tall.jpg", "wide.jpg"}));
    EXPECT_EQ(PictureSize(out + "wide.jpg"), QSize(64, 32));
    EXPECT_EQ(PictureSize(out + "sub/tall.jpg"), QSize(32, 64));

    // After the run: pages back, the folder still chosen, the run buttons usable.
    EXPECT_TRUE(Controls(f).PageControl1->isVisible());
    EXPECT_FALSE(Controls(f).ProgressPanel->isVisible());
    EXPECT_EQ(Controls(f).PathEdit->text().toStdString(), dir / "src/");
    EXPECT_EQ(f.Model().SourcePath, dir / "src/");
    EXPECT_TRUE(Controls(f).ResizeButton1->isEnabled());
    EXPECT_TRUE(Controls(f).ResizeButton2->isEnabled());
    EXPECT_EQ(Controls(f).ResizeButton2->gradient(), TColorButton::Gradient::Vertical);
}

TEST_F(MainFormTest, DestinationThatLeadsBackToTheSourceIsRefusedWithABox) {
    TempDir dir;
    WritePicture(dir / "src/wide.jpg", 200, 100);
    // The link sits where the run would put its output. The two paths differ as text, so only
    // following the link shows that they are the same folder.
    fs::create_directory_symlink(dir / "src", dir / "src_MAXSIZE64");
    // Taken before the run, so that any file added, changed or removed in the source shows up in
    // the comparison.
    const auto before = TreeChecksums(dir / "src");
    TMainForm& f = Open();
    ChooseFolder(dir / "src");
    RunLongerEdge64(f);

    EXPECT_EQ(dialogs.messages,
              std::vector<std::string>{"The destination folder " + dir / "src_MAXSIZE64/" +
                                       " is the source folder " + dir / "src/" +
                                       ": the run was refused and nothing was "
                                       "written"});
    EXPECT_EQ(TreeChecksums(dir / "src"), before);
    // The refusal has to bring the pages back just as a finished run does.
    EXPECT_TRUE(Controls(f).PageControl1->isVisible());
    EXPECT_FALSE(Controls(f).ProgressPanel->isVisible());
}

TEST_F(MainFormTest, FileSizeRunFromTheButton) {
    TempDir dir;
    WritePicture(dir / "src/photo.jpg", 640, 480, 98);
    TMainForm& f = Open();
    f.ShowPage("Page2");
    // The folder and option groups exist once and change their parent with the page, so the folder
    // chosen below is chosen on page 2.
    EXPECT_EQ(Controls(f).RadioGroupPath->parentWidget(), Controls(f).Page2);
    EXPECT_EQ(Controls(f).GroupBoxOptions->parentWidget(), Controls(f).Page2);
    ChooseFolder(dir / "src");
    f.SetSizeLimit(6); // 10 kB
    f.StartSizeRun();
    Settle();

    // The folder name carries the caption of the entry with its unit and the blank, "10 kB", while
    // the request holds only the number.
    const std::string out = dir / "src_SIZE10 kB/photo.jpg";
    ASSERT_TRUE(fs::exists(out));
    // The upper bound is 11 x 1024 = 11264 bytes.
    EXPECT_LE(fs::file_size(out), 10u * 1024u + 1024u); // within the tolerance: at least 1 kB
    EXPECT_FALSE(PictureSize(out).isEmpty());
    EXPECT_TRUE(Controls(f).ResizeButton2->isEnabled()); // the folder stays chosen
}

TEST_F(MainFormTest, HelpMessageNamesTheSupportAddress) {
    TMainForm& f = Open();
    Controls(f).ButtonHelp->click();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    // rfind() with position 0 can only match at the start, so a result of 0 means "begins with".
    // What follows the quoted text is not compared.
    EXPECT_EQ(dialogs.messages[0].rfind("Sorry but a Help File is currently not available.\r\rIf "
                                        "You have any questions please send an Email to:   ",
                                        0),
              0u);
}

TEST_F(MainFormTest, AFirstStartComesUpInTheLanguageOfTheLocale) {
    const std::pair<const char*, const char*> cases[] = {{"en_US.UTF-8", "English"},
                                                         {"de_DE.UTF-8", "German"},
                                                         {"nl_NL.UTF-8", "Dutch"},
                                                         {"pl_PL.UTF-8", "Polish2"}};
    for (const auto& [lang, language] : cases) {
        SCOPED_TRACE(lang);
        ScopedLocale scoped(lang);
        // The rounds before this one saved a language when they closed; without the removal that
        // choice would win over the locale.
        fs::remove(SettingsFilePath());
        TMainForm& f = Open(false, nullptr);
        EXPECT_EQ(Controls(f).ComboBoxLanguage->currentText().toStdString(), language);
        // Compares with the built-in text itself, so the test does not have to repeat a caption
        // for each language.
        EXPECT_EQ(Caption(Controls(f).ResizeButton1), BuiltInCaptions(language)->ResizeButton1);
        // The choice is kept by name beside the index.
        f.close();
        const IniFile ini(SettingsFilePath());
        EXPECT_EQ(ini.readInteger("Settings", "LanguageCode", -1),
                  Controls(f).ComboBoxLanguage->currentIndex());
        EXPECT_EQ(ini.readString("Settings", "Language", ""), OwnLanguageName(language));
        // Destroys the window while the locale of this round is still set, so the next round
        // starts with a new one.
        form.reset();
    }
}

// The saved name has to win over the saved index. The German locale makes a fallback visible,
// because the window would then come up in German.
TEST_F(MainFormTest, AnAddedLanguageFileKeepsTheSavedChoice) {
    ScopedLocale scoped("de_DE.UTF-8");
    // Index 1 meant English when it was saved, with only Dutch before it.
    WriteTextFile(SettingsFilePath(), "[Settings]\nLanguageCode=1\nLanguage=English\n");
    // Sorts before every built-in language, so index 1 now names Dutch.
    WriteTextFile(LanguageFilePath("Czech"), "[LocalStrings]\nString_CurrentLanguage=Czech\n");
    TMainForm& f = Open(false, nullptr);
    EXPECT_EQ(Controls(f).ComboBoxLanguage->currentText().toStdString(), "English");
    EXPECT_EQ(Caption(Controls(f).ResizeButton1), "EXECUTE File Resize");
    f.close();
    const IniFile ini(SettingsFilePath());
    // The list is now Czech 0, Dutch 1, English 2, so closing writes the new index beside the
    // unchanged name.
    EXPECT_EQ(ini.readInteger("Settings", "LanguageCode", -1), 2);
    EXPECT_EQ(ini.readString("Settings", "Language", ""), "English");
}

TEST_F(MainFormTest, ClosingWritesTheSettingsAndTheNextStartHasTheSameChoices) {
    Controls(Open()).SizeEdit1->setText("333");
    // The second round starts from the saved 2 and changes it to 1, which shows that closing
    // replaces an earlier value and does not only write a missing one.
    for (int kind : {2, 1}) { // longer edge, then height: the last one stays
        Controls(*form).RadioGroupMaxSize->setItemIndex(kind);
        form->close();
        // Reads the file as it is on disk, apart from any INI parser, to see the entry in its
        // written form.
        const std::vector<std::uint8_t> bytes = ReadFile(SettingsFilePath());
        const std::string ini(bytes.begin(), bytes.end());
        EXPECT_NE(ini.find("SizeEdit1=333"), std::string::npos) << ini;
        // Open() puts the new window into `form`, so the next round changes and closes this one.
        const TMainForm& again = Open(); // a new window in place of the closed one
        EXPECT_EQ(Controls(again).RadioGroupMaxSize->itemIndex(), kind);
        EXPECT_EQ(Controls(again).SizeEdit1->text(), "333");
    }
}

// A picture given as the argument stands for the folder it lies in: "Urlaub/strand.jpg" chooses
// "Urlaub/". The result has to look the same as after the folder dialog, down to the status text.
TEST_F(MainFormTest, StartWithAFolderOnTheCommandLineChoosesIt) {
    TempDir dir;
    fs::create_directories(dir / "Fotos");
    WritePicture(dir / "Urlaub/strand.jpg", 40, 30);
    TempDir stored; // a saved source folder does not replace it
    WriteTextFile(SettingsFilePath(), "[Path]\nPath=" + stored.path() + "\n");
    const std::pair<std::string, std::string> cases[] = {
        {dir / "Fotos", dir / "Fotos/"}, {dir / "Urlaub/strand.jpg", dir / "Urlaub/"}};
    for (const auto& [argument, chosen] : cases) {
        SCOPED_TRACE(argument);
        // Has to come before Open(), which reads the arguments. They are emptied right after it,
        // so no later window picks them up.
        SetProgramArguments({argument});
        TMainForm& f = Open();
        SetProgramArguments({});
        EXPECT_TRUE(dialogs.messages.empty());
        // A path alone does not count as an unattended start; the window waits for the user.
        EXPECT_FALSE(f.UnattendedStart());
        EXPECT_EQ(f.Model().SourcePath, chosen);
        EXPECT_EQ(Controls(f).PathEdit->text().toStdString(), chosen);
        EXPECT_TRUE(Controls(f).PathEdit->isEnabled());
        EXPECT_TRUE(Controls(f).ResizeButton1->isEnabled());
        EXPECT_EQ(Controls(f).ResizeButton2->gradient(), TColorButton::Gradient::Vertical);
        EXPECT_EQ(f.StatusText(), "Letzte Aktion = Verzeichnis gewählt");
        form.reset();
    }
}

namespace {
// Drops the URLs on the window as a file manager does.
void Drop(TMainForm& f, const QList<QUrl>& urls) {
    // The events only hold a pointer to this object. sendEvent() returns after they have been
    // handled, so a local one lives long enough.
    QMimeData data;
    data.setUrls(urls);
    // The enter event goes first, as in a real drag, where the window decides there whether it
    // wants the data.
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&f, &enter);
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&f, &drop);
}
} // namespace

TEST_F(MainFormTest, DroppingAFolderOrAFileChoosesItsFolder) {
    TempDir dir;
    fs::create_directories(dir / "Fotos");
    WritePicture(dir / "Urlaub/strand.jpg", 40, 30);
    TMainForm& f = Open();

    Drop(f, {QUrl::fromLocalFile(QString::fromStdString(dir / "Fotos"))});
    EXPECT_EQ(f.Model().SourcePath, dir / "Fotos/");
    EXPECT_EQ(Controls(f).PathEdit->text().toStdString(), dir / "Fotos/");
    EXPECT_TRUE(Controls(f).PathEdit->isEnabled());
    EXPECT_TRUE(Controls(f).ResizeButton1->isEnabled());
    EXPECT_TRUE(Controls(f).ResizeButton2->isEnabled());
    EXPECT_EQ(f.StatusText(), "Letzte Aktion = Verzeichnis gewählt");

    // In the list mode a drop goes back to the choose-a-folder mode.
    Controls(f).RadioGroupPath->setItemIndex(2);
    // A file is dropped in list mode: the mode has to change back to 1, and the folder of the file
    // becomes the source.
    Drop(f, {QUrl::fromLocalFile(QString::fromStdString(dir / "Urlaub/strand.jpg"))});
    EXPECT_EQ(Controls(f).RadioGroupPath->itemIndex(), 1);
    EXPECT_TRUE(Controls(f).PathEdit->isVisibleTo(Controls(f).Page1));
    EXPECT_EQ(f.Model().SourcePath, dir / "Urlaub/");
    EXPECT_TRUE(Controls(f).ResizeButton1->isEnabled());

    // Nothing usable: a web address, a path that does not exist.
    Drop(f, {QUrl("https://example.org/a.jpg")});
    Drop(f, {QUrl::fromLocalFile(QString::fromStdString(dir / "gone"))});
    // Neither of the two drops may clear the folder chosen before or show a box.
    EXPECT_EQ(f.Model().SourcePath, dir / "Urlaub/");
    EXPECT_TRUE(dialogs.messages.empty());
}

// A folder that cannot be written must not keep the program from starting. It shows one box for
// all the language files, works with its built-in texts and defaults, and shows one more box when
// the settings cannot be saved at the end.
TEST_F(MainFormTest, ReadOnlyProgramFolderStartsWithTheBuiltInTextsAndDefaults) {
    TempDir dir;
    const std::string home = dir / "home/";
    fs::create_directories(home);
    // Where permissions do not bind (root), folders in the files' places
    // make the writes fail all the same.
    for (const char* name : {"LANGUAGE_German.ini", "LANGUAGE_English.ini", "LANGUAGE_Dutch.ini",
                             "LANGUAGE_Polish1.ini", "LANGUAGE_Polish2.ini", "pixtrimmo.ini"})
        fs::create_directories(home + name);
    // The folder can still be listed and entered, but no file can be created in it.
    fs::permissions(home, fs::perms::owner_read | fs::perms::owner_exec);
    // Kept so that the variable can be set back at the end; the window below has to see the
    // changed one from its start.
    const std::string previous = ProgramFolder();
    ::setenv("PIXTRIMMO_HOME", home.c_str(), 1);

    TMainForm& f = Open(false, nullptr);
    // Five language files fail, but they share a single message.
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].rfind(
                  "The language files could not be written.\r\rFolder: " + home + "\rReason: ", 0),
              0u)
        << dialogs.messages[0];
    // The built-in languages are offered, and the system's one applies.
    ASSERT_EQ(Controls(f).ComboBoxLanguage->count(), 5);
    EXPECT_EQ(Controls(f).ComboBoxLanguage->currentText().toStdString(), "English");
    EXPECT_EQ(Caption(Controls(f).ResizeButton1), "EXECUTE File Resize");
    EXPECT_EQ(Caption(Controls(f).ButtonPath), "Select Path");
    // The defaults of a first start.
    EXPECT_EQ(Controls(f).RadioGroupPath->itemIndex(), 1);
    EXPECT_TRUE(Controls(f).PathEdit->isVisibleTo(Controls(f).Page1));
    EXPECT_EQ(Controls(f).RadioGroupPixel->itemIndex(), 4);
    EXPECT_EQ(Controls(f).RadioGroupKB->itemIndex(), 1);
    EXPECT_EQ(Controls(f).SizeEdit1->text().toStdString(), "720");
    EXPECT_EQ(f.Model().SourcePath, DefaultSourceFolder());

    // Changing the language has to work without any language file on disk.
    UseLanguage("German");
    EXPECT_EQ(Caption(Controls(f).ResizeButton1), "Größe ändern AUSFÜHREN");
    f.close(); // the settings cannot be saved either: one box naming the file
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[1].rfind("The settings could not be saved.", 0), 0u);

    // The entries of the folder cannot be removed without write permission, so it is given back
    // before the temporary folder goes.
    fs::permissions(home, fs::perms::owner_all);
    ::setenv("PIXTRIMMO_HOME", previous.c_str(), 1);
}

TEST_F(MainFormTest, LongPathsAreShortenedInTheMiddleWithTheWholeTextAsTooltip) {
    TMainForm& f = Open();
    // The 150 letters make the path far wider than either label, so the shortening is bound to
    // happen.
    const std::string folder = "/home/someone/" + std::string(150, 'x') + "/Fotos/Urlaub 2021/";
    ChooseFolder(folder);
    const std::string status = "Letzte Aktion = Größenänderung aller Dateien im Verzeichnis " +
                               folder + "  (geschriebene Dateien: 3)";
    // The handlers are called directly with made-up values, so no run is needed; the 3 at the end
    // is the number of files written that appears in the text.
    f.WMstatusText({StatusKind::AllResized, RunMode::EdgeLimits, folder, 0, 0, 0, 3});
    f.WMcurrentFile(folder + "IMG_0001.JPG");
    QCoreApplication::processEvents();

    for (TElidedLabel* label : {Controls(f).StatusPanel, Controls(f).FileNameLabel}) {
        // text() is what is drawn, fullText() the whole string. Code that needs the path must not
        // read it from text().
        const QString shown = label->text();
        // 0x2026 is the ellipsis character that replaces the middle part.
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
        EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width());
        EXPECT_EQ(label->toolTip(), label->fullText());
    }
    EXPECT_EQ(f.StatusText(), status);
    // The start of the status and the file name at the end both survive, which places the cut in
    // between.
    EXPECT_TRUE(Controls(f).StatusPanel->text().startsWith("Letzte Aktion = "));
    EXPECT_TRUE(Controls(f).FileNameLabel->text().endsWith("IMG_0001.JPG"));
    EXPECT_EQ(Controls(f).FileNameLabel->fullText().toStdString(), folder + "IMG_0001.JPG");

    // In English the status text of the program is English as well.
    UseLanguage("English");
    // The status is put together anew from its parts when the language changes; the folder and the
    // count stay the same.
    EXPECT_EQ(f.StatusText(),
              "Last Action = resized all files in the folder " + folder + "  (files written: 3)");
}

} // namespace pixtrimmo
