#include <filesystem>

#include <gtest/gtest.h>

#include "DbgMsg.h"
#include "FakeControls.h"
#include "IniFile.h"
#include "ProgramHome.h"
#include "SettingsFile.h"
#include "TestSupport.h"

namespace {
using C = SettingsChoice;

void writeSettings(const ProgramHome& home, const std::string& text) {
    WriteTextFile(home / "pixtrimmo.ini", text);
}
} // namespace

TEST(SettingsFile, FirstStartGivesEveryDefaultAndCloseWritesACompleteFile) {
    ProgramHome home;
    RecordingDialogs dialogs;
    FakeSettingsControls c;
    EXPECT_EQ(OpenAndReadINI(c), 0);

    EXPECT_EQ(c.texts[SettingsText::PictureText], "Copyright Karl Beispiel");
    EXPECT_EQ(c.texts[SettingsText::SizeEdit1], "720");
    EXPECT_EQ(c.texts[SettingsText::SizeEdit2], "30");
    EXPECT_EQ(c.indexes[C::RadioGroupPixel], 4);
    EXPECT_EQ(c.indexes[C::RadioGroupKB], 1);
    EXPECT_EQ(c.indexes[C::RadioGroup3], 0);
    EXPECT_EQ(c.indexes[C::RadioGroupPath], 1);
    EXPECT_TRUE(c.pathEditMode);
    EXPECT_FALSE(c.checks[SettingsCheck::OverwriteCheckBox]);
    EXPECT_FALSE(c.checks[SettingsCheck::TextCheckBox]);
    EXPECT_FALSE(c.checks[SettingsCheck::PreViewCheckBox]);
    EXPECT_EQ(c.page, 0);
    EXPECT_EQ(c.language, 0);
    EXPECT_TRUE(c.folders.empty());
    EXPECT_EQ(c.source, DefaultSourceFolder());
    EXPECT_TRUE(std::filesystem::is_directory(c.source));
    EXPECT_EQ(c.source.back(), '/');
    EXPECT_TRUE(dialogs.messages.empty());

    EXPECT_EQ(WriteSettings(c), 0);
    IniFile ini(SettingsFilePath());
    EXPECT_EQ(ini.sections(), (std::vector<std::string>{"Settings", "Path"}));
    EXPECT_EQ(ini.keys("Settings"),
              (std::vector<std::string>{"CopyrightText", "SizeEdit1", "SizeEdit2", "SizeSelected1",
                                        "SizeSelected2", "SizeSelected3", "Path", "LanguageCode",
                                        "ActivePageIndex", "Overwrite", "CopyrightTextCheckbox",
                                        "PreViewCheckBox", "PreView"}));
    EXPECT_EQ(ini.keys("Path"), std::vector<std::string>{"Path"});
    EXPECT_EQ(ini.readString("Settings", "SizeSelected1", ""), "4");
    EXPECT_EQ(ini.readString("Settings", "Path", ""), "1");
    EXPECT_EQ(ini.readString("Settings", "Overwrite", ""), "0");
    EXPECT_EQ(ini.readString("Path", "Path", ""), c.source);
}

TEST(SettingsFile, RefusedSelectionIndexStopsTheReadingThere) {
    struct Case {
        const char* stored;
        int pixel, kb;
        bool stopped;
    } cases[] = {
        {"SizeSelected1=-1\n", 4, 1, false},  {"SizeSelected1=8\n", -1, 0, true},
        {"SizeSelected1=-2\n", -1, 0, true},  {"SizeSelected2=8\n", 4, 0, true},
        {"SizeSelected2=-1\n", 4, -1, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.stored);
        ProgramHome home;
        TempDir folder;
        writeSettings(home, std::string("[Settings]\nCopyrightText=mine\n") + k.stored +
                                "LanguageCode=2\nOverwrite=1\nActivePageIndex=1\n[Path]\nPath1=" +
                                folder.path() + "\n");
        RecordingDialogs dialogs;
        FakeSettingsControls c;
        OpenAndReadINI(c);
        EXPECT_EQ(c.texts[SettingsText::PictureText], "mine");
        EXPECT_EQ(c.texts[SettingsText::SizeEdit1], "720");
        EXPECT_EQ(c.indexes[C::RadioGroupPixel], k.pixel);
        EXPECT_EQ(c.indexes[C::RadioGroupKB], k.kb);
        if (k.stopped) {
            EXPECT_EQ(dialogs.messages, std::vector<std::string>{
                                            "DbgMsg:  Exception in OpenAndReadINI() in line 429"});
            EXPECT_EQ(c.indexes[C::RadioGroupPath], 0);
            EXPECT_EQ(c.language, 0);
            EXPECT_FALSE(c.checks[SettingsCheck::OverwriteCheckBox]);
            EXPECT_TRUE(c.checks[SettingsCheck::PreViewCheckBox]);
            EXPECT_EQ(c.page, 0);
            EXPECT_TRUE(c.folders.empty());
            EXPECT_EQ(c.source, "");
        } else {
            EXPECT_TRUE(dialogs.messages.empty());
            EXPECT_EQ(c.language, 2);
            EXPECT_TRUE(c.checks[SettingsCheck::OverwriteCheckBox]);
            EXPECT_EQ(c.page, 1);
            EXPECT_EQ(c.folders, std::vector<std::string>{folder.path()});
        }
    }
}

TEST(SettingsFile, ActivePageIsStoredAsAtMostOneAndReadWithinThePages) {
    for (int page : {0, 1, 2, 3}) {
        ProgramHome home;
        FakeSettingsControls c;
        c.page = page;
        WriteSettings(c);
        EXPECT_EQ(IniFile(SettingsFilePath()).readInteger("Settings", "ActivePageIndex", 9),
                  std::min(page, 1));
    }
    struct Case {
        const char* stored;
        int page;
    } cases[] = {{"1", 1}, {"3", 3}, {"4", 0}, {"-1", 0}, {"-5", 0}, {"x", 0}};
    for (const Case& k : cases) {
        ProgramHome home;
        writeSettings(home, std::string("[Settings]\nActivePageIndex=") + k.stored + "\n");
        RecordingDialogs dialogs;
        FakeSettingsControls c;
        OpenAndReadINI(c);
        EXPECT_EQ(c.page, k.page) << k.stored;
        EXPECT_TRUE(dialogs.messages.empty());
    }
}

TEST(SettingsFile, VanishedFolderIsDroppedAndTheRestShiftUp) {
    ProgramHome home;
    TempDir first, third;
    writeSettings(home, "[Path]\nPath1=" + first.path() + "\nPath2=/no/such/folder/\nPath3=" +
                            third.path() + "\nPath=/no/such/source/\n");
    FakeSettingsControls c;
    OpenAndReadINI(c);
    EXPECT_EQ(c.folders, (std::vector<std::string>{first.path(), third.path()}));
    EXPECT_EQ(c.source, "");

    WriteSettings(c);
    IniFile ini(SettingsFilePath());
    EXPECT_EQ(ini.keys("Path"), (std::vector<std::string>{"Path1", "Path2"}));
    EXPECT_EQ(ini.readString("Path", "Path2", ""), third.path());
}

TEST(SettingsFile, SourceFolderFromTheFileExceptInAnUnattendedRun) {
    ProgramHome home;
    TempDir source;
    std::string stored = source.path();
    stored.pop_back(); // stored without its trailing separator
    writeSettings(home, "[Path]\nPath=" + stored + "\n");
    FakeSettingsControls c;
    OpenAndReadINI(c);
    EXPECT_EQ(c.source, source.path());

    FakeSettingsControls unattended;
    unattended.isUnattended = true;
    unattended.source = "/from/command/line/";
    OpenAndReadINI(unattended);
    EXPECT_EQ(unattended.source, "/from/command/line/");
}

TEST(SettingsFile, KeysInAnyCaseAndWritingKeepsOtherSections) {
    ProgramHome home;
    writeSettings(home, "[Extra]\nmine=kept\n[settings]\ncopyrighttext=Foto © Jörg\nOVERWRITE=1x\n"
                        "unknown=lost\n[PATH]\npath1=" +
                            home.path() + "\n");
    FakeSettingsControls c;
    OpenAndReadINI(c);
    EXPECT_EQ(c.texts[SettingsText::PictureText], "Foto © Jörg");
    EXPECT_TRUE(c.checks[SettingsCheck::OverwriteCheckBox]);
    EXPECT_EQ(c.folders, std::vector<std::string>{home.path()});

    c.checks[SettingsCheck::OverwriteCheckBox] = false;
    WriteSettings(c);
    IniFile ini(SettingsFilePath());
    EXPECT_EQ(ini.readString("Extra", "mine", ""), "kept");
    EXPECT_EQ(ini.readString("Settings", "unknown", "gone"), "gone");
    EXPECT_EQ(ini.readString("Settings", "CopyrightText", ""), "Foto © Jörg");
    EXPECT_EQ(ini.readString("Settings", "Overwrite", ""), "0");
}

TEST(SettingsFile, UnwritableFileIsReportedByNameAndTheCloseGoesOn) {
    ProgramHome home;
    std::filesystem::create_directories(home / "pixtrimmo.ini");
    RecordingDialogs dialogs;
    FakeSettingsControls c;
    EXPECT_EQ(WriteSettings(c), -1);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(
        dialogs.messages[0].rfind(
            "The settings could not be saved.\r\rFile: " + SettingsFilePath() + "\rReason: ", 0),
        0u)
        << dialogs.messages[0];
    EXPECT_NE(dialogs.messages[0].find("Is a directory"), std::string::npos) << dialogs.messages[0];
}

TEST(SettingsFile, StartupBlockReportsAFailureAndGoesOn) {
    ProgramHome home;
    // A folder where a language file should be written makes the first step fail.
    std::filesystem::create_directories(home / "LANGUAGE_German.ini");
    RecordingDialogs dialogs;
    FakeSettingsControls c;
    LoadSettingsAtCreate(c);
    EXPECT_EQ(dialogs.messages,
              std::vector<std::string>{
                  "DbgMsg:  Exception in TMainForm.FormCreate() - OpenAndReadINI in line 396"});
    EXPECT_EQ(c.texts[SettingsText::SizeEdit1], "design1");
}
