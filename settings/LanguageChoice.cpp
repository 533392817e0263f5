/*
 * Decides which entry of the language box is selected at start. StartLanguageIndex tries the saved
 * own name, then a saved index, then the entry passed in as systemEntry, the kind of name that
 * LanguageForLocale returns. The locale lookup gets its variables through a function, so it runs
 * on any source of values, and SystemLanguage plugs in the process environment.
 */
#include "settings/LanguageChoice.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "settings/LanguageFiles.h"

namespace pixtrimmo {

std::string LanguageForLocale(const std::function<const char*(const char*)>& variable) {
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = variable(name);
        if (!value || !*value)
            continue;
        std::string locale(value);
        // A list such as "nl:de" is cut to "nl"; without a colon, find gives npos and the whole
        // text stays.
        locale = locale.substr(0, locale.find(':'));
        if (locale.empty())
            continue;
        std::transform(locale.begin(), locale.end(), locale.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (locale.rfind("de", 0) == 0)
            return "German";
        if (locale.rfind("nl", 0) == 0)
            return "Dutch";
        if (locale.rfind("pl", 0) == 0)
            return "Polish2";
        // The first variable with a value ends the search: LANGUAGE "fr" gives English even when
        // LANG is "de_DE".
        return "English";
    }
    return "English";
}

std::string SystemLanguage() {
    return LanguageForLocale([](const char* name) { return std::getenv(name); });
}

int StartLanguageIndex(const std::vector<std::string>& entries,
                       const std::optional<std::string>& savedName,
                       const std::optional<int>& savedIndex, const std::string& systemEntry) {
    const auto indexOf = [&](const auto& matches) {
        const auto at = std::find_if(entries.begin(), entries.end(), matches);
        return at == entries.end() ? -1 : static_cast<int>(at - entries.begin());
    };
    if (savedName) {
        const int index =
            indexOf([&](const std::string& entry) { return OwnLanguageName(entry) == *savedName; });
        // A saved name that no entry carries falls through to systemEntry; savedIndex is not
        // consulted then.
        if (index >= 0)
            return index;
    } else if (savedIndex) {
        return *savedIndex;
    }
    return indexOf([&](const std::string& entry) { return entry == systemEntry; });
}

} // namespace pixtrimmo
