/*
 * Checks the way of the settings between pixtrimmo.ini and StoredSettings: defaults, accepted
 * ranges, refused values, and what writing keeps or drops. Each test creates a ProgramHome first,
 * usually puts a settings file there, reads it with OpenAndReadINI() or LoadSettingsAtCreate(),
 * and often writes it again and reads the result through IniFile. Optional fields matter
 * throughout: an unset field means that the file gave no usable value, which is different from a
 * default. RecordingDialogs collects the messages that the code shows on the way.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include "diagnostics/DbgMsg.h"
#include "platform/IniFile.h"
#include "tests/settings/ProgramHome.h"
#include "settings/SettingsFile.h"
#include "tests/support/TestSupport.h"

namespace pixtrimmo {

namespace {
// The path is the one the program will use, because constructing the ProgramHome has already
// pointed the program folder there. Call it before the settings are read.
void writeSettings(const ProgramHome& home, const std::string& text) {
    WriteTextFile(home / "pixtrimmo.ini", text);
}
} // namespace

// With no file present, reading must give defaults without any message, and writing those same
// values must produce the full set of keys in a fixed order.
TEST(SettingsFile, FirstStartGivesEveryDefaultAndCloseWritesACompleteFile) {
    ProgramHome home;
    RecordingDialogs dialogs;
    const StoredSettings c = OpenAndReadINI();

    EXPECT_EQ(c.CopyrightText, "Copyright Karl Beispiel");
    EXPECT_EQ(c.SizeEdit1, "720");
    EXPECT_EQ(c.SizeEdit2, "30");
    EXPECT_EQ(c.SizeSelected1, 4);
    EXPECT_EQ(c.SizeSelected2, 1);
    EXPECT_EQ(c.SizeSelected3, 0);
    EXPECT_EQ(c.PathMode, 1);
    EXPECT_EQ(c.Overwrite, false);
    EXPECT_EQ(c.CopyrightTextCheckbox, false);
    EXPECT_EQ(c.PreViewCheckBox, false);
    EXPECT_EQ(c.ActivePageIndex, 0);
    // No language stored: the window takes the system's language.
    EXPECT_FALSE(c.LanguageCode);
    EXPECT_FALSE(c.Language);
    EXPECT_TRUE(c.Folders.empty());
    // An ASSERT, because the lines below dereference SourcePath. An unset optional compares
    // unequal to the folder and ends the test here.
    ASSERT_EQ(c.SourcePath, DefaultSourceFolder());
    EXPECT_TRUE(std::filesystem::is_directory(*c.SourcePath));
    EXPECT_EQ(c.SourcePath->back(), '/');
    EXPECT_FALSE(c.Refused);
    EXPECT_TRUE(dialogs.messages.empty());

    EXPECT_EQ(WriteSettings(c), 0);
    IniFile ini(SettingsFilePath());
    EXPECT_EQ(ini.sections(), (std::vector<std::string>{"Settings", "Path"}));
    // LanguageCode is written although its field is unset. The key Language is missing from the
    // list because a language name gets a line only once there is one; it then follows directly
    // after LanguageCode.
    const std::vector<std::string> keys{"CopyrightText",
                                        "SizeEdit1",
                                        "SizeEdit2",
                                        "SizeSelected1",
                                        "SizeSelected2",
                                        "SizeSelected3",
                                        "Path",
                                        "LanguageCode",
                                        "ActivePageIndex",
                                        "Overwrite",
                                        "CopyrightTextCheckbox",
                                        "PreViewCheckBox",
                                        "PreView",
                                        "Jobs",
                                        "Quality",
                                        "NoEnlarge",
                                        "StripGps",
                                        "Strip",
                                        "ToSrgb",
                                        "Update",
                                        "MaxSizeSelected"};
    EXPECT_EQ(ini.keys("Settings"), keys);
    // Without stored folders there are no numbered keys, just the source folder.
    EXPECT_EQ(ini.keys("Path"), std::vector<std::string>{"Path"});
    EXPECT_EQ(ini.readString("Settings", "SizeSelected1", ""), "4");
    // The key Path occurs in two sections with different content: here it is the PathMode index,
    // in [Path] it is the source folder.
    EXPECT_EQ(ini.readString("Settings", "Path", ""), "1");
    EXPECT_EQ(ini.readString("Settings", "Overwrite", ""), "0");
    EXPECT_EQ(ini.readString("Path", "Path", ""), *c.SourcePath);
    EXPECT_EQ(ini.readString("Settings", "Quality", ""), "75");
}

// A number outside the range is moved to the nearest limit, so 0 becomes 1 and 250 becomes 100,
// while "gut" is no number and gives the default 75.
TEST(SettingsFile, PictureOptionsAreReadWithinTheirRangeAndWrittenBack) {
    struct Case {
        const char* stored;
        int quality;
        bool noEnlarge, stripGps, strip, update, toSrgb;
    } cases[] = {
        {"", 75, false, false, false, false, false},
        {"Quality=92\nNoEnlarge=1\nStripGps=1\nUpdate=1\n", 92, true, true, false, true, false},
        {"Quality=0\nStrip=1\nToSrgb=1\n", 1, false, false, true, false, true},
        {"Quality=250\n", 100, false, false, false, false, false},
        {"Quality=gut\n", 75, false, false, false, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.stored);
        // Created inside the loop, so that each case starts in an empty folder and sees nothing of
        // the previous one.
        ProgramHome home;
        writeSettings(home, std::string("[Settings]\n") + k.stored);
        RecordingDialogs dialogs;
        // Read, written and read again: the same values.
        for (int pass = 0; pass < 2; ++pass) {
            // The second pass reads what the first one wrote. For the stored 250 that is already
            // 100, which shows that a corrected value is stable.
            const StoredSettings c = OpenAndReadINI();
            EXPECT_EQ(c.Quality, k.quality);
            EXPECT_EQ(c.NoEnlarge, k.noEnlarge);
            EXPECT_EQ(c.StripGps, k.stripGps);
            EXPECT_EQ(c.Strip, k.strip);
            EXPECT_EQ(c.Update, k.update);
            EXPECT_EQ(c.ToSrgb, k.toSrgb);
            ASSERT_EQ(WriteSettings(c), 0);
        }
    }
}

// Both indexes accept -1 to 7, but treat -1 differently: SizeSelected1 turns it into the default
// 4, SizeSelected2 keeps it. Anything else, such as 8 or -2, ends the reading at that point.
TEST(SettingsFile, RefusedSelectionIndexStopsTheReadingThere) {
    struct Case {
        const char* stored;
        std::optional<int> pixel, kb;
        bool stopped;
    } cases[] = {
        {"SizeSelected1=-1\n", 4, 1, false},
        {"SizeSelected1=8\n", std::nullopt, std::nullopt, true},
        {"SizeSelected1=-2\n", std::nullopt, std::nullopt, true},
        {"SizeSelected2=8\n", 4, std::nullopt, true},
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
        const StoredSettings c = OpenAndReadINI();
        EXPECT_EQ(c.CopyrightText, "mine");
        EXPECT_EQ(c.SizeEdit1, "720");
        EXPECT_EQ(c.SizeSelected1, k.pixel);
        EXPECT_EQ(c.SizeSelected2, k.kb);
        EXPECT_EQ(c.Refused, k.stopped);
        if (k.stopped) {
            // Every later value stays unset: the window keeps its design values.
            EXPECT_EQ(dialogs.messages, std::vector<std::string>{
                                            "DbgMsg:  Exception in OpenAndReadINI() in line 429"});
            EXPECT_FALSE(c.SizeSelected3);
            EXPECT_FALSE(c.PathMode);
            EXPECT_FALSE(c.LanguageCode);
            EXPECT_FALSE(c.Overwrite);
            EXPECT_FALSE(c.PreViewCheckBox);
            EXPECT_FALSE(c.ActivePageIndex);
            EXPECT_FALSE(c.PreView);
            EXPECT_TRUE(c.Folders.empty());
            EXPECT_FALSE(c.SourcePath);
        } else {
            // With an accepted index the same remaining lines are read normally, so the unset
            // fields in the other branch are due to the refusal alone.
            EXPECT_TRUE(dialogs.messages.empty());
            EXPECT_EQ(c.LanguageCode, 2);
            EXPECT_EQ(c.Overwrite, true);
            EXPECT_EQ(c.ActivePageIndex, 1);
            EXPECT_EQ(c.Folders, std::vector<std::string>{folder.path()});
        }
    }
}

// Writing and reading follow different limits. Page 3 is written as 1, yet a stored 3 is accepted
// when read. Outside 0 to 3 the page stays unset, and "x" gives 0; unlike a refused selection
// index, none of this shows a message.
TEST(SettingsFile, ActivePageIsStoredAsAtMostOneAndReadWithinThePages) {
    for (int page : {0, 1, 2, 3}) {
        ProgramHome home;
        // Only the page is set here; WriteSettings() copes with all the other fields being unset.
        StoredSettings c;
        c.ActivePageIndex = page;
        WriteSettings(c);
        // The fallback 9 lies outside the tested pages, so a missing key cannot pass for a stored
        // one.
        EXPECT_EQ(IniFile(SettingsFilePath()).readInteger("Settings", "ActivePageIndex", 9),
                  std::min(page, 1));
    }
    struct Case {
        const char* stored;
        std::optional<int> page;
    } cases[] = {
        {"1", 1}, {"3", 3}, {"4", std::nullopt}, {"-1", std::nullopt}, {"-5", std::nullopt},
        {"x", 0}};
    for (const Case& k : cases) {
        ProgramHome home;
        writeSettings(home, std::string("[Settings]\nActivePageIndex=") + k.stored + "\n");
        RecordingDialogs dialogs;
        EXPECT_EQ(OpenAndReadINI().ActivePageIndex, k.page) << k.stored;
        EXPECT_TRUE(dialogs.messages.empty());
    }
}

// The folder from Path2 does not exist, so the list holds the first and the third. Writing numbers
// them anew: the third folder moves from Path3 to Path2, and no old Path3 is left over.
TEST(SettingsFile, VanishedFolderIsDroppedAndTheRestShiftUp) {
    ProgramHome home;
    TempDir first, third;
    writeSettings(home, "[Path]\nPath1=" + first.path() + "\nPath2=/no/such/folder/\nPath3=" +
                            third.path() + "\nPath=/no/such/source/\n");
    const StoredSettings c = OpenAndReadINI();
    EXPECT_EQ(c.Folders, (std::vector<std::string>{first.path(), third.path()}));
    EXPECT_FALSE(c.SourcePath);

    WriteSettings(c);
    IniFile ini(SettingsFilePath());
    // The key Path is absent too, since a source folder that no longer exists was read as unset.
    EXPECT_EQ(ini.keys("Path"), (std::vector<std::string>{"Path1", "Path2"}));
    EXPECT_EQ(ini.readString("Path", "Path2", ""), third.path());
}

// TempDir gives its path with a trailing slash. It is removed before storing and must be back
// after reading, because the comparison is with the full path.
TEST(SettingsFile, SourceFolderGetsItsSeparator) {
    ProgramHome home;
    TempDir source;
    std::string stored = source.path();
    stored.pop_back(); // stored without its trailing separator
    writeSettings(home, "[Path]\nPath=" + stored + "\n");
    EXPECT_EQ(OpenAndReadINI().SourcePath, source.path());
}

TEST(SettingsFile, KeysInAnyCaseAndWritingKeepsOtherSections) {
    ProgramHome home;
    writeSettings(home, "[Extra]\nmine=kept\n[settings]\ncopyrighttext=Foto © Jörg\nOVERWRITE=1x\n"
                        "unknown=lost\n[PATH]\npath1=" +
                            home.path() + "\n");
    StoredSettings c = OpenAndReadINI();
    EXPECT_EQ(c.CopyrightText, "Foto © Jörg");
    EXPECT_EQ(c.Overwrite, true);
    EXPECT_EQ(c.Folders, std::vector<std::string>{home.path()});

    // Changes the value that was read as true from "1x", so that the final check sees the new 0
    // and not a leftover.
    c.Overwrite = false;
    WriteSettings(c);
    IniFile ini(SettingsFilePath());
    EXPECT_EQ(ini.readString("Extra", "mine", ""), "kept");
    // The section [Settings] is rebuilt on writing, so an unknown key in it is lost, whereas the
    // foreign section [Extra] is kept. Getting the fallback back proves that the key is gone.
    EXPECT_EQ(ini.readString("Settings", "unknown", "gone"), "gone");
    EXPECT_EQ(ini.readString("Settings", "CopyrightText", ""), "Foto © Jörg");
    EXPECT_EQ(ini.readString("Settings", "Overwrite", ""), "0");
}

// A folder in the place of the settings file makes saving fail. The failure comes back as -1
// together with a single message, not as an exception, so that the caller can carry on.
TEST(SettingsFile, UnwritableFileIsReportedByNameAndTheCloseGoesOn) {
    ProgramHome home;
    std::filesystem::create_directories(home / "pixtrimmo.ini");
    RecordingDialogs dialogs;
    EXPECT_EQ(WriteSettings(DefaultSettings()), -1);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    // rfind() with position 0 matches only at the very beginning, so this tests the start of the
    // message. The reason behind it is looked for separately.
    EXPECT_EQ(
        dialogs.messages[0].rfind(
            "The settings could not be saved.\r\rFile: " + SettingsFilePath() + "\rReason: ", 0),
        0u)
        << dialogs.messages[0];
    EXPECT_NE(dialogs.messages[0].find("Is a directory"), std::string::npos) << dialogs.messages[0];
}

TEST(SettingsFile, StartupBlockNamesUnwritableLanguageFilesAndStillReadsTheSettings) {
    ProgramHome home;
    // A folder where a language file should be written makes the first step fail.
    std::filesystem::create_directories(home / "LANGUAGE_German.ini");
    writeSettings(home, "[Settings]\nSizeEdit1=999\n");
    RecordingDialogs dialogs;
    // Runs two steps, the language files and then the settings. The failure of the first is
    // reported and must not keep the second from running: 999 comes from the file, and 4 is the
    // default for a key it lacks.
    const StoredSettings c = LoadSettingsAtCreate();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0], "The language files could not be written.\r\rFolder: " +
                                       home.path() + "\rReason: Is a directory");
    EXPECT_EQ(c.SizeEdit1, "999");
    EXPECT_EQ(c.SizeSelected1, 4);
}

// Unlike an absent file, an unreadable one is reported. The result is still complete: SizeEdit1 is
// the default 720 and not the 999 that stands in the file.
TEST(SettingsFile, StartupBlockReportsAnUnreadableFileAndGivesTheDefaults) {
    ProgramHome home;
    writeSettings(home, "[Settings]\nSizeEdit1=999\n");
    std::filesystem::permissions(home / "pixtrimmo.ini", std::filesystem::perms::none);
    if (std::ifstream(home / "pixtrimmo.ini").good())
        GTEST_SKIP() << "permissions do not bind (running as root)";
    RecordingDialogs dialogs;
    const StoredSettings c = LoadSettingsAtCreate();
    EXPECT_EQ(dialogs.messages,
              std::vector<std::string>{
                  "DbgMsg:  Exception in TMainForm.FormCreate() - OpenAndReadINI in line 396"});
    EXPECT_EQ(c.SizeEdit1, "720");
    EXPECT_EQ(c.PathMode, 1);
}

TEST(SettingsFile, LanguageIsKeptByItsNameBesideItsIndex) {
    ProgramHome home;
    writeSettings(home, "[Settings]\nLanguageCode=x\n");
    EXPECT_EQ(OpenAndReadINI().LanguageCode, 0); // present, not a number: the default
    // With no Language line in the file the name stays unset, even though LanguageCode got a
    // value.
    EXPECT_FALSE(OpenAndReadINI().Language);

    StoredSettings c = OpenAndReadINI();
    c.LanguageCode = 2;
    c.Language = "English";
    ASSERT_EQ(WriteSettings(c), 0);
    const IniFile ini(SettingsFilePath());
    const std::vector<std::string> keys = ini.keys("Settings");
    const auto at = std::find(keys.begin(), keys.end(), "LanguageCode");
    // Both ASSERTs guard the access to at + 1 below, which needs the key to be found and another
    // one to follow it.
    ASSERT_NE(at, keys.end());
    ASSERT_NE(at + 1, keys.end());
    EXPECT_EQ(*(at + 1), "Language");
    EXPECT_EQ(ini.readString("Settings", "LanguageCode", ""), "2");
    EXPECT_EQ(ini.readString("Settings", "Language", ""), "English");
    // Reads once more through the program's own reader, so that index and name are shown to
    // survive a full round trip.
    const StoredSettings back = OpenAndReadINI();
    EXPECT_EQ(back.LanguageCode, 2);
    EXPECT_EQ(back.Language, "English");
}

} // namespace pixtrimmo
