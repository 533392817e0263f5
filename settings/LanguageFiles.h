#pragma once

#include <string>
#include <vector>

#include "LanguageControls.h"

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

/// The language names among bare file names (the rule of FindLanguages).
std::vector<std::string> LanguageNamesFromFiles(const std::vector<std::string>& fileNames);

/// Sets every translated caption from the language file of `name`; a key
/// missing from the file empties its caption. No file: nothing changes. An
/// unreadable file: the message "Fatal error:  could not load Language INI file(s)".
void ApplyLanguage(const std::string& name, LanguageControls& controls);

/// The first showing of the main window: fills the combo box, selects
/// LanguageCode, applies that language. Returns LanguageFileName.
std::string ShowLanguagesAtStart(LanguageControls& controls);

/// The combo box's change handler: remembers the index and applies the language.
void ComboBoxLanguageChange(LanguageControls& controls);
