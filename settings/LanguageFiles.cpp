#include "LanguageFiles.h"

#include <algorithm>
#include <exception>
#include <memory>

#include "Dialogs.h"
#include "FileLists.h"
#include "FileSystem.h"
#include "IniFile.h"
#include "LanguageTexts.h"
#include "ProgramFolder.h"

namespace {
const std::string Prefix = "LANGUAGE_";
const std::string ReadSection = "MainForm";

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool lessWithoutCase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return lower(x) < lower(y); });
}

// The keys read back, each with the caption it sets, after the page captions
// and the path button.
struct CaptionKey {
    const char* key;
    Caption control;
};

const CaptionKey PageKeys[] = {
    {"Pages[0].Caption", Caption::Page1},
    {"Pages[1].Caption", Caption::Page2},
    {"Pages[2].Caption", Caption::AboutPage},
    {"Pages[3].Caption", Caption::FileNamesPage},
};

const CaptionKey OtherKeys[] = {
    {"RadioGroupPath.Items[1]", Caption::RadioGroupPathItem1},
    {"RadioGroupPath.Items[2]", Caption::RadioGroupPathItem2},
    {"RadioGroupPixel.Caption", Caption::RadioGroupPixel},
    {"OptionsGroupBox.Caption", Caption::GroupBoxOptions},
    {"OverwriteCheckBox.Caption", Caption::OverwriteCheckBox},
    {"TextCheckBox.Caption", Caption::TextCheckBox},
    {"ResizeButton1.Caption", Caption::ResizeButton1},
    {"RadioGroup2.Caption", Caption::RadioGroupKB},
    {"ResizeButton2.Caption", Caption::ResizeButton2},
    {"GroupBox4.caption", Caption::GroupBox4},
    {"Label8.caption", Caption::Label8},
    {"Label9.caption", Caption::Label9},
    {"Label10.caption", Caption::Label10},
    {"Label11.caption", Caption::Label11},
    {"Label12.caption", Caption::Label12},
    {"RadioGroup3.Caption", Caption::RadioGroup3},
    {"EditFileNameButton.Caption", Caption::EditFileNameButton},
    {"GroupBox5.Caption", Caption::GroupBox5},
};

void applyKeys(const IniFile& ini, const CaptionKey* begin, const CaptionKey* end,
               LanguageControls& controls) {
    for (const CaptionKey* entry = begin; entry != end; ++entry)
        controls.setCaption(entry->control, ini.readString(ReadSection, entry->key, ""));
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
    IniFile ini(ProgramFolder() + Prefix + fileNamePart);
    ini.writeString(CurrentLanguageKey.section, CurrentLanguageKey.key, languageName);
    if (const BuiltInLanguage* language = FindBuiltInLanguage(languageName)) {
        const std::vector<LanguageKey>& keys = LanguageKeys();
        for (std::size_t i = 0; i < keys.size(); ++i)
            ini.writeString(keys[i].section, keys[i].key, language->texts[i]);
    }
    ini.save();
}

std::vector<std::string> LanguageNamesFromFiles(const std::vector<std::string>& fileNames) {
    std::vector<std::string> names;
    for (const std::string& fileName : fileNames) {
        if (fileName.size() < 4)
            continue;
        std::string stem = fileName.substr(0, fileName.size() - 4);
        if (stem.rfind(Prefix, 0) == 0)
            names.push_back(stem.substr(Prefix.size()));
    }
    std::stable_sort(names.begin(), names.end(), lessWithoutCase);
    return names;
}

std::vector<std::string> FindLanguages() {
    std::unique_ptr<FileList> files;
    GetFileList(files, ProgramFolder(), "ini");
    return LanguageNamesFromFiles(files ? *files : FileList{});
}

void ApplyLanguage(const std::string& name, LanguageControls& controls) {
    const std::string path = LanguageFilePath(name);
    if (!FileExists(path))
        return;
    try {
        IniFile ini(path);
        applyKeys(ini, std::begin(PageKeys), std::end(PageKeys), controls);
        const char* buttonKey =
            controls.pathModeIndex() == 1 ? "PathButton.Caption1" : "PathButton.Caption2";
        controls.setCaption(Caption::ButtonPath, ini.readString(ReadSection, buttonKey, ""));
        applyKeys(ini, std::begin(OtherKeys), std::end(OtherKeys), controls);
    } catch (const std::exception&) {
        ShowMessage("Fatal error:  could not load Language INI file(s)");
    }
}

std::string ShowLanguagesAtStart(LanguageControls& controls) {
    const std::vector<std::string> names = FindLanguages();
    controls.setLanguageItems(names);
    const int code = controls.languageCode();
    controls.setLanguageIndex(code >= 0 && code < static_cast<int>(names.size()) ? code : -1);
    const std::string name = controls.languageText();
    ApplyLanguage(name, controls);
    return Prefix + name + ".ini";
}

void ComboBoxLanguageChange(LanguageControls& controls) {
    controls.setLanguageCode(controls.languageIndex());
    ApplyLanguage(controls.languageText(), controls);
}
