/*
 * Writes the built-in language tables as INI files into the program folder and works out which
 * languages can be offered. FindLanguages turns the file names there into entries, and
 * LanguageNames adds the built-in entries that have no file. An entry comes from the file name,
 * while OwnLanguageName gives the name stored inside the file, so the two can differ, as "German"
 * and "Deutsch" do.
 */
#include "settings/LanguageFiles.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "platform/IniFile.h"
#include "settings/LanguageTexts.h"
#include "platform/ProgramFolder.h"
#include "platform/FileSystem.h"

namespace pixtrimmo {

namespace fs = std::filesystem;

namespace {
const std::string Prefix = "LANGUAGE_";

// Folds only A to Z, so the order does not depend on the locale and the bytes of other letters
// stay as they are.
char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool lessWithoutCase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return lower(x) < lower(y); });
}

bool hasIniExtension(const std::string& name) {
    if (name.size() < 4)
        return false;
    std::string extension = name.substr(name.size() - 4);
    std::transform(extension.begin(), extension.end(), extension.begin(), lower);
    return extension == ".ini";
}
} // namespace

std::string LanguageFilePath(const std::string& name) {
    return ProgramFolder() + Prefix + name + ".ini";
}

void WriteLanguageFiles() {
    for (const BuiltInLanguage& language : BuiltInLanguages())
        WriteLanguageFile(language.fileNamePart, language.name);
}

void WriteLanguageFile(const std::string& fileNamePart, const std::string& languageName) {
    // fileNamePart already ends in ".ini", unlike the name that LanguageFilePath takes.
    IniFile ini(ProgramFolder() + Prefix + fileNamePart);
    ini.writeString(CurrentLanguageKey.section, CurrentLanguageKey.key, languageName);
    if (const BuiltInLanguage* language = FindBuiltInLanguage(languageName)) {
        const std::vector<LanguageKey>& keys = LanguageKeys();
        // The texts are matched to the keys by position alone: a key added in the middle of
        // LanguageKeys needs a text at the same place in each built-in language.
        for (std::size_t i = 0; i < keys.size(); ++i)
            ini.writeString(keys[i].section, keys[i].key, language->texts[i]);
    }
    ini.save();
}

std::string OwnLanguageName(const std::string& entry) {
    const std::string path = LanguageFilePath(entry);
    if (FileExists(path)) {
        try {
            const IniFile ini(path);
            const std::string name =
                ini.readString(CurrentLanguageKey.section, CurrentLanguageKey.key, "");
            if (!name.empty())
                return name;
        } catch (const std::runtime_error&) {
            // An unreadable file is known by its entry.
        }
    }
    for (const BuiltInLanguage& language : BuiltInLanguages())
        if (language.entry() == entry)
            return language.name;
    return entry;
}

std::vector<std::string> LanguageNamesFromFiles(const std::vector<std::string>& fileNames) {
    std::vector<std::string> names;
    for (const std::string& fileName : fileNames) {
        if (fileName.size() < 4)
            continue;
        // Cuts the last four characters without looking at them; FindLanguages has checked the
        // extension before. "LANGUAGE_Dutch.ini" becomes "LANGUAGE_Dutch" and then "Dutch".
        std::string stem = fileName.substr(0, fileName.size() - 4);
        if (stem.rfind(Prefix, 0) == 0)
            names.push_back(stem.substr(Prefix.size()));
    }
    std::stable_sort(names.begin(), names.end(), lessWithoutCase);
    return names;
}

std::vector<std::string> FindLanguages() {
    std::vector<std::string> fileNames;
    std::error_code ec;
    // The error_code forms do not throw for a folder that cannot be read: the loop ends and the
    // names collected so far are used.
    for (fs::directory_iterator it(ProgramFolder(), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        const std::string name = it->path().filename().string();
        if (hasIniExtension(name) && it->is_regular_file(kind))
            fileNames.push_back(name);
    }
    return LanguageNamesFromFiles(fileNames);
}

std::vector<std::string> LanguageNames() {
    std::vector<std::string> names = FindLanguages();
    for (const BuiltInLanguage& language : BuiltInLanguages()) {
        const std::string name = language.entry();
        // Compared with case, so a file "LANGUAGE_german.ini" gives the entry "german" and the
        // built-in "German" is listed beside it.
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    }
    std::stable_sort(names.begin(), names.end(), lessWithoutCase);
    return names;
}

std::string LanguageFilesNotWrittenText(const std::string& reason) {
    // The failure texts of the file helpers end in ": <why>" after the path.
    const std::string folder = ProgramFolder();
    std::string why = reason;
    // The search for ": " starts behind the folder, so a ": " inside the folder's own path does
    // not cut the text too early. If either search fails, the whole reason is shown.
    if (const auto in = reason.find(folder); in != std::string::npos)
        if (const auto at = reason.find(": ", in + folder.size()); at != std::string::npos)
            why = reason.substr(at + 2);
    return "The language files could not be written.\r\rFolder: " + folder + "\rReason: " + why;
}

} // namespace pixtrimmo
