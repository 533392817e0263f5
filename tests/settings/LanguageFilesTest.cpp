#include <filesystem>

#include <gtest/gtest.h>

#include "FakeControls.h"
#include "IniFile.h"
#include "LanguageFiles.h"
#include "LanguageTexts.h"
#include "ProgramHome.h"
#include "TestSupport.h"

namespace {
constexpr int CaptionCount = static_cast<int>(Caption::GroupBox5) + 1;
const std::vector<std::string> BuiltInNames{"Dutch", "English", "German", "Polish1", "Polish2"};
} // namespace

TEST(LanguageFiles, FiveFilesWithAllKeysInTableOrder) {
    ProgramHome home;
    WriteLanguageFiles();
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
                                            "EditFileNameButton.caption"};
    struct Case {
        const char* file;
        const char* name;
    } files[] = {{"German", "Deutsch"},
                 {"English", "English"},
                 {"Dutch", "Dutch"},
                 {"Polish1", "Polish1"},
                 {"Polish2", "Polish2"}};
    for (const Case& f : files) {
        SCOPED_TRACE(f.file);
        IniFile ini(LanguageFilePath(f.file));
        EXPECT_EQ(ini.sections(),
                  (std::vector<std::string>{"LocalStrings", "MainForm", "PathWindow"}));
        EXPECT_EQ(ini.keys("LocalStrings"), std::vector<std::string>{"String_CurrentLanguage"});
        EXPECT_EQ(ini.readString("LocalStrings", "String_CurrentLanguage", ""), f.name);
        EXPECT_EQ(ini.keys("MainForm"), mainForm);
        EXPECT_EQ(ini.keys("PathWindow"),
                  (std::vector<std::string>{"LabelDescription.caption", "AddPathButton.caption"}));
    }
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
    };
    for (const Text& t : texts)
        EXPECT_EQ(IniFile(LanguageFilePath(t.file)).readString(t.section, t.key, "?"), t.text)
            << t.file << " " << t.key;
}

TEST(LanguageFiles, RewritingKeepsTheUsersOwnKeysAndOtherNamesWriteOnlyTheName) {
    ProgramHome home;
    WriteTextFile(home / "LANGUAGE_English.ini",
                  "[MainForm]\npages[0].caption=Mine\nMyKey=kept\n[Mine]\nx=1\n");
    WriteLanguageFile("English.ini", "English");
    WriteLanguageFile("Klingon.ini", "Klingon");
    IniFile english(LanguageFilePath("English"));
    EXPECT_EQ(english.readString("MainForm", "Pages[0].Caption", ""), "Change Size");
    EXPECT_EQ(english.readString("MainForm", "MyKey", ""), "kept");
    EXPECT_EQ(english.readString("Mine", "x", ""), "1");
    IniFile klingon(LanguageFilePath("Klingon"));
    EXPECT_EQ(klingon.sections(), std::vector<std::string>{"LocalStrings"});
    EXPECT_EQ(klingon.readString("LocalStrings", "String_CurrentLanguage", ""), "Klingon");
}

TEST(LanguageFiles, NamesFromFileNamesNeedTheUpperCasePrefixAndSortWithoutCase) {
    EXPECT_EQ(LanguageNamesFromFiles({"LANGUAGE_German.ini", "language_lower.ini", "pixtrimmo.ini",
                                      "LANGUAGE_aaa.ini", "Language_Mixed.ini", "LANGUAGE_Zulu.INI",
                                      "LANGUAGE_Basque.ini", "a.ini"}),
              (std::vector<std::string>{"aaa", "Basque", "German", "Zulu"}));
}

TEST(LanguageFiles, FirstStartListsTheBuiltInLanguagesAndAppliesDutch) {
    ProgramHome home;
    WriteLanguageFiles();
    WriteTextFile(home / "pixtrimmo.ini", "[Settings]\n");
    WriteTextFile(home / "language_lower.ini", "[MainForm]\n");
    EXPECT_EQ(FindLanguages(), BuiltInNames);

    FakeLanguageControls c;
    EXPECT_EQ(ShowLanguagesAtStart(c), "LANGUAGE_Dutch.ini");
    EXPECT_EQ(c.items, BuiltInNames);
    EXPECT_EQ(c.selected, 0);
    EXPECT_EQ(static_cast<int>(c.captions.size()), CaptionCount);
    EXPECT_EQ(c.captions[Caption::Page1], "Formaat wijzigen");
    EXPECT_EQ(c.captions[Caption::ButtonPath], "Map selecteren");
    EXPECT_EQ(c.captions[Caption::GroupBoxOptions], "Opties");
    EXPECT_EQ(c.captions[Caption::RadioGroupKB], "Bestandsgrootte");
    EXPECT_EQ(c.captions[Caption::GroupBox5], "Instellingen");
}

TEST(LanguageFiles, PathButtonCaptionFollowsThePathMode) {
    ProgramHome home;
    WriteLanguageFiles();
    FakeLanguageControls c;
    c.pathMode = 2;
    ApplyLanguage("German", c);
    EXPECT_EQ(c.captions[Caption::ButtonPath], "Verzeichnis-Liste bearbeiten");
    c.pathMode = 1;
    ApplyLanguage("German", c);
    EXPECT_EQ(c.captions[Caption::ButtonPath], "Verzeichnis wählen");
}

TEST(LanguageFiles, UsersExtraLanguageSortsInAndEmptiesTheCaptionsItLacks) {
    ProgramHome home;
    WriteLanguageFiles();
    WriteTextFile(home / "LANGUAGE_Frisian.ini", "[MainForm]\nPages[0].Caption=Grutte feroarje\n");
    FakeLanguageControls c;
    c.code = 1;
    ShowLanguagesAtStart(c);
    ASSERT_EQ(c.items, (std::vector<std::string>{"Dutch", "English", "Frisian", "German", "Polish1",
                                                 "Polish2"}));
    EXPECT_EQ(c.captions[Caption::Page1], "Change Size");

    c.setLanguageIndex(2); // the user picks Frisian
    ComboBoxLanguageChange(c);
    EXPECT_EQ(c.code, 2);
    EXPECT_EQ(c.captions[Caption::Page1], "Grutte feroarje");
    for (int i = 1; i < CaptionCount; ++i)
        EXPECT_EQ(c.captions[static_cast<Caption>(i)], "") << i;
}

TEST(LanguageFiles, OutOfRangeCodeOrMissingFileChangesNothing) {
    ProgramHome home;
    WriteLanguageFiles();
    RecordingDialogs dialogs;
    FakeLanguageControls c;
    c.code = 7;
    EXPECT_EQ(ShowLanguagesAtStart(c), "LANGUAGE_.ini");
    EXPECT_EQ(c.selected, -1);
    EXPECT_TRUE(c.captions.empty());

    std::filesystem::remove(LanguageFilePath("German"));
    ApplyLanguage("German", c);
    EXPECT_TRUE(c.captions.empty());
    EXPECT_TRUE(dialogs.messages.empty());
}
