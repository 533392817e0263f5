#pragma once

#include <string>
#include <vector>

namespace pixtrimmo {

// The texts of the five built-in language files.

/// A key of a language file and its section.
struct LanguageKey {
    const char* section;
    const char* key;
};

/// The section and key of each language's own name.
inline constexpr LanguageKey CurrentLanguageKey{"LocalStrings", "String_CurrentLanguage"};

/// The [MainForm] and [PathWindow] keys, in the order they are written: the
/// 29 and 2 of the original table, each followed by the later ones.
const std::vector<LanguageKey>& LanguageKeys();

/// A built-in language: its file name part ("German.ini"), its own name
/// ("Deutsch") and one text per entry of LanguageKeys().
struct BuiltInLanguage {
    std::string fileNamePart;
    std::string name;
    std::vector<std::string> texts;
    /// The language's entry: its file name part without ".ini" ("German").
    std::string entry() const { return fileNamePart.substr(0, fileNamePart.size() - 4); }
};

/// German, English, Dutch, Polish1, Polish2, in the order they are written.
const std::vector<BuiltInLanguage>& BuiltInLanguages();

/// The built-in language of that own name, or null.
const BuiltInLanguage* FindBuiltInLanguage(const std::string& name);

} // namespace pixtrimmo
