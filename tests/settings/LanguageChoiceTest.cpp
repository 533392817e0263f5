#include <map>
#include <string>

#include <gtest/gtest.h>

#include "settings/LanguageChoice.h"
#include "settings/LanguageFiles.h"
#include "tests/settings/ProgramHome.h"
#include "tests/support/TestSupport.h"

namespace pixtrimmo {

TEST(LanguageChoice, TheFirstLocaleVariableThatIsSetDecides) {
    struct Case {
        std::map<std::string, std::string> environment;
        const char* language;
    } cases[] = {
        {{}, "English"},
        {{{"LANG", "en_US.UTF-8"}}, "English"},
        {{{"LANG", "de_DE.UTF-8"}}, "German"},
        {{{"LANG", "de_AT"}}, "German"},
        {{{"LANG", "nl_NL.UTF-8"}}, "Dutch"},
        {{{"LANG", "nl_BE@euro"}}, "Dutch"},
        {{{"LANG", "pl_PL.UTF-8"}}, "Polish2"},
        {{{"LANG", "fr_FR.UTF-8"}}, "English"},
        {{{"LANG", "C.UTF-8"}}, "English"},
        {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "nl_NL.UTF-8"}}, "Dutch"},
        {{{"LANG", "de_DE.UTF-8"}, {"LC_ALL", "en_GB.UTF-8"}}, "English"},
        {{{"LANG", "en_US.UTF-8"}, {"LC_ALL", ""}}, "English"}, // empty counts as unset
        {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "pl:de"}}, "Polish2"},
        {{{"LANG", "pl_PL.UTF-8"}, {"LANGUAGE", "DE_CH:en"}}, "German"},
    };
    for (const Case& c : cases) {
        const std::string language = LanguageForLocale([&](const char* name) -> const char* {
            const auto at = c.environment.find(name);
            return at == c.environment.end() ? nullptr : at->second.c_str();
        });
        EXPECT_EQ(language, c.language) << testing::PrintToString(c.environment);
    }
}

TEST(LanguageChoice, ASavedNameSurvivesAddedAndRemovedLanguageFiles) {
    ProgramHome home;
    WriteLanguageFiles();
    // A user's file that sorts first, with its own name.
    WriteTextFile(LanguageFilePath("Czech"), "[LocalStrings]\nString_CurrentLanguage=Čeština\n");
    const std::vector<std::string> entries = LanguageNames();
    ASSERT_EQ(entries, (std::vector<std::string>{"Czech", "Dutch", "English", "German", "Polish1",
                                                 "Polish2"}));
    EXPECT_EQ(OwnLanguageName("German"), "Deutsch");
    EXPECT_EQ(OwnLanguageName("Czech"), "Čeština");
    EXPECT_EQ(OwnLanguageName("Klingon"), "Klingon"); // no file, not built in

    // English was saved at index 1, before the Czech file came.
    EXPECT_EQ(StartLanguageIndex(entries, "English", 1, "German"), 2);
    EXPECT_EQ(StartLanguageIndex(entries, "Deutsch", 0, "English"), 3);
    EXPECT_EQ(StartLanguageIndex(entries, "Čeština", 4, "English"), 0);
    // Without a name the index stands, as an older settings file has it,
    // also when it lies outside the list.
    EXPECT_EQ(StartLanguageIndex(entries, std::nullopt, 1, "German"), 1);
    EXPECT_EQ(StartLanguageIndex(entries, std::nullopt, 7, "German"), 7);
    // A first start, or a saved language whose file went: the system's one.
    EXPECT_EQ(StartLanguageIndex(entries, std::nullopt, std::nullopt, "Polish2"), 5);
    EXPECT_EQ(StartLanguageIndex(entries, "Esperanto", 1, "German"), 3);
}

} // namespace pixtrimmo
