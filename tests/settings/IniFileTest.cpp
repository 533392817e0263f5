/*
 * Exercises IniFile on small files that each test writes into its own temporary folder. The
 * reading tests run tables of keys against a fallback value, to tell a stored value from a
 * default. The writing tests change an object in memory, and the save test then opens the file
 * with a second object, so that its checks concern what reached the disk.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/IniFile.h"
#include "tests/support/TestSupport.h"

namespace pixtrimmo {

namespace {
std::string text(const std::string& path) {
    auto bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}
} // namespace

// Where a value decides the result, the fallback is its opposite, so a pass proves that the file
// was read: "yes" gives false and "1x" gives true. An empty value yields the fallback, which is
// why it is tried with both.
TEST(IniFile, ReadsYesNoByTheFirstCharacter) {
    TempDir dir;
    WriteTextFile(dir / "a.ini", "[S]\none=1\nzero=0\nword=yes\nonex=1x\nempty=\nspaced= 1 \n");
    IniFile ini(dir / "a.ini");
    struct Case {
        const char* key;
        bool fallback;
        bool expected;
    } cases[] = {
        {"one", false, true},    {"zero", true, false},   {"word", true, false},
        {"onex", false, true},   {"empty", true, true},   {"empty", false, false},
        {"missing", true, true}, {"spaced", false, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ini.readBool("S", c.key, c.fallback), c.expected) << c.key << " " << c.fallback;
}

// The fallback 7 occurs nowhere in the file, so it marks a rejected value. "12abc" is rejected as
// a whole instead of being read as 12, and 99999999999 does not fit a 32-bit int.
TEST(IniFile, ReadsWholeNumbersOrTheDefault) {
    TempDir dir;
    WriteTextFile(
        dir / "a.ini",
        "[S]\nplain=12\nminus=-1\nplus=+3\nword=abc\ntail=12abc\nempty=\nhuge=99999999999\n");
    IniFile ini(dir / "a.ini");
    struct Case {
        const char* key;
        int expected;
    } cases[] = {{"plain", 12}, {"minus", -1}, {"plus", 3}, {"word", 7},
                 {"tail", 7},   {"empty", 7},  {"huge", 7}, {"missing", 7}};
    for (const Case& c : cases)
        EXPECT_EQ(ini.readInteger("S", c.key, 7), c.expected) << c.key;
}

TEST(IniFile, KeysAndSectionsIgnoreLetterCase) {
    TempDir dir;
    WriteTextFile(dir / "a.ini", "[Settings]\nCopyrightText=abc\n");
    IniFile ini(dir / "a.ini");
    EXPECT_EQ(ini.readString("SETTINGS", "copyrighttext", "x"), "abc");
    EXPECT_EQ(ini.readString("settings", "missing", "x"), "x");
    // Replaces the value of the existing key, which keeps the spelling it had in the file; no
    // second key appears.
    ini.writeString("settings", "COPYRIGHTTEXT", "def");
    EXPECT_EQ(ini.keys("Settings"), std::vector<std::string>{"CopyrightText"});
    EXPECT_EQ(ini.readString("Settings", "CopyrightText", ""), "def");
}

TEST(IniFile, SaveKeepsOtherSectionsOrderAndTextExactly) {
    TempDir dir;
    WriteTextFile(dir / "a.ini", "; a comment\n[Other]\nkeep=me\n[Gone]\nx=1\n");
    {
        IniFile ini(dir / "a.ini");
        ini.eraseSection("gone");
        // The trailing space is part of the value and has to come back after saving.
        ini.writeString("New", "b", "Foto © Jörg ");
        ini.writeString("New", "a", "say \"hi\"");
        ini.writeInteger("New", "n", -4);
        ini.writeBool("New", "y", true);
        ini.save();
    }
    IniFile back(dir / "a.ini");
    EXPECT_EQ(back.sections(), (std::vector<std::string>{"Other", "New"}));
    EXPECT_EQ(back.keys("New"), (std::vector<std::string>{"b", "a", "n", "y"}));
    EXPECT_EQ(back.readString("Other", "keep", ""), "me");
    EXPECT_EQ(back.readString("New", "b", ""), "Foto © Jörg ");
    EXPECT_EQ(back.readString("New", "a", ""), "say \"hi\"");
    // Looks at the raw text, because readString alone would not show the form on disk: true is
    // stored as 1.
    EXPECT_NE(text(dir / "a.ini").find("n=-4\n"), std::string::npos);
    EXPECT_NE(text(dir / "a.ini").find("y=1\n"), std::string::npos);
}

TEST(IniFile, AbsentFileReadsEmptyAndASaveFailureNamesTheFile) {
    TempDir dir;
    IniFile ini(dir / "none.ini");
    // Opening a file that does not exist is no error; it acts like an empty one.
    EXPECT_TRUE(ini.sections().empty());
    // A folder standing where the file should go cannot be replaced, even by root.
    std::filesystem::create_directories(dir / "blocked.ini");
    IniFile blocked(dir / "blocked.ini");
    blocked.writeString("S", "k", "v");
    try {
        blocked.save();
        FAIL() << "save did not fail";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(dir / "blocked.ini"), std::string::npos) << e.what();
    }
}

} // namespace pixtrimmo
