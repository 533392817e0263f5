/*
 * Checks how the language files are written, found and read back into Captions. Each test that
 * touches files first creates a ProgramHome, which points the program folder at a temporary one,
 * so the order is home, then files, then the calls under test. Two tables of member pointers let
 * the tests walk over many captions in a loop and treat the older and the later ones differently.
 * The rest compares exact lists of keys and names, sample texts, and the behaviour when a file is
 * absent, incomplete or unreadable.
 */
#include <filesystem>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include "settings/Captions.h"
#include "platform/IniFile.h"
#include "settings/LanguageFiles.h"
#include "settings/LanguageTexts.h"
#include "tests/settings/ProgramHome.h"
#include "tests/support/TestSupport.h"

namespace pixtrimmo {

namespace {
// Kept in sorted order, since the tests compare it directly with the list that LanguageNames()
// returns.
const std::vector<std::string> BuiltInNames{"Dutch", "English", "German", "Polish1", "Polish2"};

// The captions that the original key table sets, and the later ones.
const std::string Captions::*const TableCaptions[] = {&Captions::Page1,
                                                      &Captions::Page2,
                                                      &Captions::AboutPage,
                                                      &Captions::FileNamesPage,
                                                      &Captions::PathButton1,
                                                      &Captions::PathButton2,
                                                      &Captions::RadioGroupPathItem1,
                                                      &Captions::RadioGroupPathItem2,
                                                      &Captions::RadioGroupPixel,
                                                      &Captions::GroupBoxOptions,
                                                      &Captions::OverwriteCheckBox,
                                                      &Captions::TextCheckBox,
                                                      &Captions::ResizeButton1,
                                                      &Captions::RadioGroupKB,
                                                      &Captions::ResizeButton2,
                                                      &Captions::GroupBox4,
                                                      &Captions::Label8,
                                                      &Captions::Label9,
                                                      &Captions::Label10,
                                                      &Captions::Label11,
                                                      &Captions::Label12,
                                                      &Captions::RadioGroup3,
                                                      &Captions::EditFileNameButton,
                                                      &Captions::GroupBox5};
// The table a caption stands in decides what is expected when a user's file lacks its key: an
// empty text for TableCaptions, the German default for these. A pointer to member names the field
// without an object, so one loop can compare the same caption in two Captions objects.
const std::string Captions::*const LaterCaptions[] = {
    &Captions::RadioGroupMaxSize, &Captions::MaxSizeItem0,        &Captions::MaxSizeItem1,
    &Captions::MaxSizeItem2,      &Captions::RadioGroupPixelHint, &Captions::RadioGroupKBHint,
    &Captions::PreViewCheckBox,   &Captions::ComboBoxPathPrompt,  &Captions::RenameFormat0,
    &Captions::RenameFormat1,     &Captions::RenameFormat2,       &Captions::ProgressLabel,
    &Captions::AbbrechenBitBtn,   &Captions::StatusBar,           &Captions::StatusFolderChosen,
    &Captions::StatusTreeResized, &Captions::StatusCancelled,     &Captions::StatusRenamed,
    &Captions::NumberError,       &Captions::FolderDialogTitle,   &Captions::PathWindowTitle,
    &Captions::LabelDescription,  &Captions::AddPathButton,       &Captions::DeletePathButton,
    &Captions::PathWindowOK,      &Captions::PixelItem0,          &Captions::PixelItem7,
    &Captions::WrittenBy,         &Captions::DonateText,          &Captions::SupportQuestions,
    &Captions::SupportWriteTo,    &Captions::DonateButton,        &Captions::MessageFormTitle,
    &Captions::SaveLogButton,     &Captions::StatusFilesWritten,  &Captions::StatusNoFileWritten};
} // namespace

// Pins the layout of the five written files: sections, keys and their order, then a sample of
// texts. A key that is added, moved or respelled in the writer has to be changed here too.
TEST(LanguageFiles, FiveFilesWithAllKeysInTableOrder) {
    ProgramHome home;
    WriteLanguageFiles();
    // Compared as a whole with keys("MainForm"), so order and letter case both count here,
    // although lookups ignore case. Some names differ only slightly and are separate keys, such as
    // PathButton.caption1 and PathButton1.caption.
    const std::vector<std::string> mainForm{"Pages[0].Caption",
                                            "Pages[1].Caption",
                                            "Pages[2].Caption",
                                            "Pages[3].Caption",
                                            "RadioGroupPath.Items[1]",
                                            "RadioGroupPath.Items[2]",
                                            "OptionsGroupBox.caption",
                                            "PathButton.caption1",
                                            "PathButton.caption2",
                                            "ResizeButton1.caption",
                                            "RadioGroupPixel.caption",
                                            "GroupBox1.caption",
                                            "PathButton1.caption",
                                            "OverwriteCheckBox.caption",
                                            "TextCheckBox.caption",
                                            "RadioGroup2.caption",
                                            "PathButton2.caption",
                                            "ResizeButton2.caption",
                                            "CheckBox1.Caption",
                                            "CheckBox3.Caption",
                                            "GroupBox4.caption",
                                            "Label8.caption",
                                            "Label9.caption",
                                            "Label10.caption",
                                            "Label11.caption",
                                            "Label12.caption",
                                            "RadioGroup3.caption",
                                            "GroupBox5.caption",
                                            "EditFileNameButton.caption",
                                            "RadioGroupMaxSize.caption",
                                            "RadioGroupMaxSize.Items[0]",
                                            "RadioGroupMaxSize.Items[1]",
                                            "RadioGroupMaxSize.Items[2]",
                                            "RadioGroupPixel.hint",
                                            "RadioGroup2.hint",
                                            "PreViewCheckBox.caption",
                                            "ComboBoxPath.prompt",
                                            "RadioGroup3.Items[0]",
                                            "RadioGroup3.Items[1]",
                                            "RadioGroup3.Items[2]",
                                            "ProgressLabel.caption",
                                            "AbbrechenBitBtn.caption",
                                            "StatusBar1.caption",
                                            "StatusBar1.FolderChosen",
                                            "StatusBar1.TreeResized",
                                            "StatusBar1.Cancelled",
                                            "StatusBar1.Renamed",
                                            "NumberError.text",
                                            "FolderDialog.caption",
                                            "RadioGroupPixel.Items[0]",
                                            "RadioGroupPixel.Items[1]",
                                            "RadioGroupPixel.Items[2]",
                                            "RadioGroupPixel.Items[3]",
                                            "RadioGroupPixel.Items[4]",
                                            "RadioGroupPixel.Items[5]",
                                            "RadioGroupPixel.Items[6]",
                                            "RadioGroupPixel.Items[7]",
                                            "AboutLabel1.caption",
                                            "AboutLabel2.caption",
                                            "AboutLabel3.caption",
                                            "AboutLabel4.caption",
                                            "Image6.caption",
                                            "MessageForm.caption",
                                            "SaveLogButton.caption",
                                            "StatusBar1.FilesWritten",
                                            "StatusBar1.NoFileWritten"};
    // The file name and the name stored inside the file are separate things: LANGUAGE_German.ini
    // holds "Deutsch", while the other four hold the same word as their file name.
    struct Case {
        const char* file;
        const char* name;
    } files[] = {{"German", "Deutsch"},
                 {"English", "English"},
                 {"Dutch", "Dutch"},
                 {"Polish1", "Polish1"},
                 {"Polish2", "Polish2"}};
    for (const Case& f : files) {
        // Adds the language to any failure message inside the loop, which otherwise would not tell
        // which of the five files was meant.
        SCOPED_TRACE(f.file);
        IniFile ini(LanguageFilePath(f.file));
        // An exact comparison, so an additional section in a written file fails the test as well.
        EXPECT_EQ(ini.sections(),
                  (std::vector<std::string>{"LocalStrings", "MainForm", "PathWindow"}));
        EXPECT_EQ(ini.keys("LocalStrings"), std::vector<std::string>{"String_CurrentLanguage"});
        EXPECT_EQ(ini.readString("LocalStrings", "String_CurrentLanguage", ""), f.name);
        EXPECT_EQ(ini.keys("MainForm"), mainForm);
        EXPECT_EQ(
            ini.keys("PathWindow"),
            (std::vector<std::string>{"LabelDescription.caption", "AddPathButton.caption",
                                      "Caption", "DeletePathButton.caption", "Button1.caption"}));
    }
    // One sample per row, compared character by character. Quotes inside a text, accented letters
    // and the trailing space of the Dutch Label11 text must all survive the way through the file.
    struct Text {
        const char* file;
        const char* section;
        const char* key;
        std::string text;
    } texts[] = {
        {"German", "MainForm", "Pages[0].Caption", "Größe ändern"},
        {"German", "MainForm", "Label9.caption",
         "nur für drei Formate (CASIO, \"IMGxxxx\" und \"Olympus\")"},
        {"German", "MainForm", "TextCheckBox.caption", "Text ins Bild einkopieren"},
        {"English", "MainForm", "Label11.caption",
         "Please send an Email to support@pixtrimmo.example"},
        {"English", "PathWindow", "AddPathButton.caption", "Add new Path"},
        {"Dutch", "MainForm", "Label11.caption",
         "Mail a.u.b. (in het Engels) naar support@pixtrimmo.example, liefst "},
        {"Polish1", "MainForm", "RadioGroupPixel.caption",
         "najwieksza dlugosc krawedzi(X, Y albo obydwie)"},
        {"Polish2", "MainForm", "PathButton.caption2", "listę folderów edytować"},
        {"Polish2", "MainForm", "RadioGroup2.caption", "wielkosc pliku"},
        {"German", "MainForm", "StatusBar1.Cancelled", "Letze Aktion = Prozess abgebrochen"},
        {"English", "MainForm", "RadioGroupMaxSize.Items[1]", "Height (Y)"},
        {"Dutch", "PathWindow", "DeletePathButton.caption", "map verwijderen"},
        {"Polish2", "MainForm", "PreViewCheckBox.caption", "pokaż podgląd"},
        // The donation tab in the language of the file, the unit of the edge
        // lengths, and the log window.
        {"German", "MainForm", "Pages[2].Caption", "Spenden"},
        {"Dutch", "MainForm", "Pages[2].Caption", "Doneren"},
        {"English", "MainForm", "Pages[2].Caption", "Donate"},
        {"English", "MainForm", "RadioGroupPixel.Items[7]", "64 pixels"},
        {"Polish2", "MainForm", "RadioGroupPixel.Items[1]", "1024 piksele"},
        {"Polish2", "MainForm", "RadioGroupPixel.Items[0]", "1920 pikseli"},
        {"English", "MainForm", "MessageForm.caption", "Logfile Window"},
        {"German", "MainForm", "SaveLogButton.caption", "Protokoll speichern"},
    };
    // The fallback "?" makes a missing key show up as "?" in the failure message, distinct from a
    // key that is there with an empty text.
    for (const Text& t : texts)
        EXPECT_EQ(IniFile(LanguageFilePath(t.file)).readString(t.section, t.key, "?"), t.text)
            << t.file << " " << t.key;
}

// Writing a language file is a merge into what is already there. The program's own keys get their
// built-in text again, and whatever it does not know is left alone.
TEST(LanguageFiles, RewritingKeepsTheUsersOwnKeysAndOtherNamesWriteOnlyTheName) {
    ProgramHome home;
    // The key is spelled in lower case on purpose: it still counts as Pages[0].Caption, so "Mine"
    // gives way to "Change Size". MyKey and the section [Mine] are the user's own and must remain.
    WriteTextFile(home / "LANGUAGE_English.ini",
                  "[MainForm]\npages[0].caption=Mine\nMyKey=kept\n[Mine]\nx=1\n");
    // The first argument is the file name without its LANGUAGE_ prefix; the result is the same
    // file that LanguageFilePath("English") names.
    WriteLanguageFile("English.ini", "English");
    WriteLanguageFile("Klingon.ini", "Klingon");
    IniFile english(LanguageFilePath("English"));
    EXPECT_EQ(english.readString("MainForm", "Pages[0].Caption", ""), "Change Size");
    EXPECT_EQ(english.readString("MainForm", "MyKey", ""), "kept");
    EXPECT_EQ(english.readString("Mine", "x", ""), "1");
    // Klingon has no built-in texts, so its file receives just the section with the language's
    // name and no captions at all.
    IniFile klingon(LanguageFilePath("Klingon"));
    EXPECT_EQ(klingon.sections(), std::vector<std::string>{"LocalStrings"});
    EXPECT_EQ(klingon.readString("LocalStrings", "String_CurrentLanguage", ""), "Klingon");
}

// The prefix must match in upper case, so "language_lower.ini" and "Language_Mixed.ini" drop out,
// while the extension may have any case, as "LANGUAGE_Zulu.INI" shows. Sorting by plain character
// codes would put "aaa" last, behind "Zulu"; here it comes first.
TEST(LanguageFiles, NamesFromFileNamesNeedTheUpperCasePrefixAndSortWithoutCase) {
    EXPECT_EQ(LanguageNamesFromFiles({"LANGUAGE_German.ini", "language_lower.ini", "pixtrimmo.ini",
                                      "LANGUAGE_aaa.ini", "Language_Mixed.ini", "LANGUAGE_Zulu.INI",
                                      "LANGUAGE_Basque.ini", "a.ini"}),
              (std::vector<std::string>{"aaa", "Basque", "German", "Zulu"}));
}

// Tells the two lists apart: FindLanguages() reports what lies in the program folder, and
// LanguageNames() also offers the built-in languages, so it is not empty even when no file exists.
TEST(LanguageFiles, TheBoxListsTheFilesFoundAndTheBuiltInLanguages) {
    ProgramHome home;
    EXPECT_TRUE(FindLanguages().empty());
    EXPECT_EQ(LanguageNames(), BuiltInNames); // a folder that could not be written

    WriteLanguageFiles();
    WriteTextFile(home / "pixtrimmo.ini", "[Settings]\n");
    // Together with the settings file above and the folder below, this entry must not turn up in
    // the list. The lower-case prefix rules it out.
    WriteTextFile(home / "language_lower.ini", "[MainForm]\n");
    WriteTextFile(home / "LANGUAGE_Frisian.ini", "[MainForm]\n");
    // The name fits the pattern, but a folder is not a language file, so "Folder" must be missing
    // from the result.
    std::filesystem::create_directories(home / "LANGUAGE_Folder.ini");
    const std::vector<std::string> all{"Dutch",  "English", "Frisian",
                                       "German", "Polish1", "Polish2"};
    // Five written files plus Frisian make six names, with Frisian sorted between English and
    // German. A built-in language that also has a file is listed once, so both functions now
    // agree.
    EXPECT_EQ(FindLanguages(), all);
    EXPECT_EQ(LanguageNames(), all);
}

// First asks for captions while the folder is still empty, then writes the files and asks again,
// so both sources are covered. ReadCaptions() returns an optional, which is empty for a name that
// has neither a file nor built-in texts.
TEST(LanguageFiles, BuiltInLanguagesReadFromTheirFilesOrBuiltIn) {
    ProgramHome home;
    // Without files the built-in texts serve; other names give nothing.
    ASSERT_TRUE(ReadCaptions("Dutch"));
    EXPECT_EQ(ReadCaptions("Dutch")->ResizeButton1, "Formaat wijzigen UITVOEREN");
    EXPECT_FALSE(ReadCaptions("Frisian"));
    EXPECT_FALSE(ReadCaptions(""));

    WriteLanguageFiles();
    // For each built-in language the captions read from its file must equal the compiled-in ones.
    // That catches a key that is written under one name and read under another.
    for (const std::string& name : BuiltInNames) {
        SCOPED_TRACE(name);
        const std::optional<Captions> read = ReadCaptions(name);
        // An ASSERT, because the loop below dereferences the optional.
        ASSERT_TRUE(read);
        // Joins both tables, since a complete file makes no difference between the older captions
        // and the later ones.
        std::vector<const std::string Captions::*> all(std::begin(TableCaptions),
                                                       std::end(TableCaptions));
        all.insert(all.end(), std::begin(LaterCaptions), std::end(LaterCaptions));
        for (const std::string Captions::*text : all) {
            // Without this check, a caption left empty in both the file and the built-in texts
            // would pass the comparison that follows.
            EXPECT_FALSE(((*read).*text).empty());
            EXPECT_EQ((*read).*text, (*BuiltInCaptions(name)).*text);
        }
    }
    // The defaults are the German texts; they also fill the gaps of an incomplete user's file in
    // the next test.
    const Captions& german = DefaultCaptions();
    EXPECT_EQ(german.Page1, "Größe ändern");
    EXPECT_EQ(german.PathButton2, "Verzeichnis-Liste bearbeiten");
    // The space at the end belongs to the text.
    EXPECT_EQ(german.MaxSizeItem2, "Breite und Höhe ");
    EXPECT_EQ(german.ComboBoxPathPrompt, "- Bitte Verzeichnis wählen -");
    EXPECT_EQ(german.FolderDialogTitle, "Bitte wählen Sie einen Ordner aus:");
    EXPECT_EQ(german.AddPathButton, "neues Verzeichnis hinzufügen");
    // The placeholders come back untouched, as do the double spaces around them. FillIn() puts in
    // the numbers later.
    EXPECT_EQ(ReadCaptions("English")->ProgressLabel, "Progress:  %1 of  %2  files");
}

// A user's file with only two keys shows the two rules for gaps. Page2 belongs to the older
// captions and comes back empty, while ProgressLabel is a later one and comes back in German. Each
// of the two given keys belongs to a different table, so both loops have one caption to leave out.
TEST(LanguageFiles, UsersLanguageLacksKeysOldOnesEmptyNewOnesGerman) {
    ProgramHome home;
    WriteTextFile(home / "LANGUAGE_Frisian.ini", "[MainForm]\nPages[0].Caption=Grutte feroarje\n"
                                                 "previewcheckbox.caption=Foarbyld\n");
    const std::optional<Captions> read = ReadCaptions("Frisian");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Page1, "Grutte feroarje");
    // The file spells this key in lower case, so finding it also shows that captions are looked up
    // without regard to case.
    EXPECT_EQ(read->PreViewCheckBox, "Foarbyld");
    for (const std::string Captions::*text : TableCaptions) {
        // Compares the member pointers, not the texts: it skips the one older caption that the
        // file does supply.
        if (text != &Captions::Page1) {
            EXPECT_EQ((*read).*text, "");
        }
    }
    for (const std::string Captions::*text : LaterCaptions) {
        if (text != &Captions::PreViewCheckBox) {
            // Falling back to German here means that a file made before these captions existed
            // still gives readable text for them.
            EXPECT_EQ((*read).*text, DefaultCaptions().*text);
        }
    }
}

// The second argument replaces %1 and the third replaces %2. Everything else stays as it is,
// including the two spaces after the colon and around the second number.
TEST(LanguageFiles, FillInPutsTheNumbersInPlace) {
    EXPECT_EQ(FillIn("Fortschritt:  %1 von  %2  Dateien", "3", "10"),
              "Fortschritt:  3 von  10  Dateien");
}

// A file that exists but cannot be opened is handled differently from an absent one: the user gets
// a message, and the caller gets an empty optional instead of an exception.
TEST(LanguageFiles, UnreadableLanguageFileShowsTheMessageAndGivesNothing) {
    ProgramHome home;
    WriteTextFile(home / "LANGUAGE_Broken.ini", "[MainForm]\n");
    std::filesystem::permissions(home / "LANGUAGE_Broken.ini", std::filesystem::perms::none);
    // Tries to open the file instead of asking for the user's identity. Root can read it despite
    // the removed permissions, and then the failure under test cannot happen.
    if (std::ifstream(home / "LANGUAGE_Broken.ini").good())
        GTEST_SKIP() << "permissions do not bind (running as root)";
    // Has to exist before ReadCaptions() is called, so that the message is recorded here and can
    // be compared below.
    RecordingDialogs dialogs;
    EXPECT_FALSE(ReadCaptions("Broken"));
    EXPECT_EQ(dialogs.messages,
              std::vector<std::string>{"Fatal error:  could not load Language INI file(s)"});
}

} // namespace pixtrimmo
