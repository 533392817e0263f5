#pragma once

#include <string>
#include <vector>

namespace pixtrimmo {

// The language files "LANGUAGE_" + name + ".ini" in the program folder.

/// Program folder + "LANGUAGE_" + name + ".ini".
std::string LanguageFilePath(const std::string& name);

/// Writes the five built-in files (German, English, Dutch, Polish1, Polish2).
/// Throws std::runtime_error naming the file when one cannot be written.
void WriteLanguageFiles();

/// Writes program folder + "LANGUAGE_" + fileNamePart: String_CurrentLanguage
/// in [LocalStrings], and for a built-in language name its [MainForm] and
/// [PathWindow] keys in table order. Keys the file holds besides stay.
void WriteLanguageFile(const std::string& fileNamePart, const std::string& languageName);

/// The language names found in the program folder (files "LANGUAGE_*.ini",
/// prefix compared with case), sorted without regard to case.
std::vector<std::string> FindLanguages();

/// The names of the language box: those found, and the built-in languages
/// also when their files are missing (a program folder that cannot be
/// written), sorted without regard to case.
std::vector<std::string> LanguageNames();

/// The own name (String_CurrentLanguage) of the language of that entry of
/// the language box: from its file, else the built-in one's, else the entry.
std::string OwnLanguageName(const std::string& entry);

/// The language names among bare file names (the rule of FindLanguages).
std::vector<std::string> LanguageNamesFromFiles(const std::vector<std::string>& fileNames);

/// The message shown when the built-in language files cannot be written;
/// `reason` is the failure's text.
std::string LanguageFilesNotWrittenText(const std::string& reason);

} // namespace pixtrimmo
