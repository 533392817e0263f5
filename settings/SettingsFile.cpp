#include "SettingsFile.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include <QDir>

#include "DbgMsg.h"
#include "Dialogs.h"
#include "FileSystem.h"
#include "IniFile.h"
#include "LanguageFiles.h"
#include "ProgramFolder.h"

namespace {
const std::string Settings = "Settings";
const std::string PathSection = "Path";
constexpr int FolderKeys = 3;

std::string withSeparator(std::string folder) {
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

std::string folderKey(int n) {
    return "Path" + std::to_string(n);
}

// Sets a radio group's index the way the control takes it: from -1 to the
// number of items less one; false for any other value.
bool selectItem(SettingsControls& controls, SettingsChoice control, int index) {
    if (index < -1 || index >= controls.itemCount(control))
        return false;
    controls.setItemIndex(control, index);
    return true;
}

// The reading steps up to the first refused selection index; false there.
bool readInto(const IniFile& ini, SettingsControls& c) {
    c.setText(SettingsText::PictureText,
              ini.readString(Settings, "CopyrightText", "Copyright Karl Beispiel"));
    c.setText(SettingsText::SizeEdit1, ini.readString(Settings, "SizeEdit1", "720"));
    c.setText(SettingsText::SizeEdit2, ini.readString(Settings, "SizeEdit2", "30"));

    if (!selectItem(c, SettingsChoice::RadioGroupPixel,
                    ini.readInteger(Settings, "SizeSelected1", 4)))
        return false;
    if (c.itemIndex(SettingsChoice::RadioGroupPixel) < 0)
        c.setItemIndex(SettingsChoice::RadioGroupPixel, 4);
    if (!selectItem(c, SettingsChoice::RadioGroupKB,
                    ini.readInteger(Settings, "SizeSelected2", 1)) ||
        !selectItem(c, SettingsChoice::RadioGroup3, ini.readInteger(Settings, "SizeSelected3", 0)))
        return false;

    // Every start begins in the choose-a-folder mode, whatever mode was saved.
    c.setItemIndex(SettingsChoice::RadioGroupPath, 1);
    c.showPathEditMode();

    c.setLanguageCode(ini.readInteger(Settings, "LanguageCode", 0));
    c.setChecked(SettingsCheck::OverwriteCheckBox, ini.readBool(Settings, "Overwrite", false));
    c.setChecked(SettingsCheck::TextCheckBox,
                 ini.readBool(Settings, "CopyrightTextCheckbox", false));
    c.setChecked(SettingsCheck::PreViewCheckBox, ini.readBool(Settings, "PreViewCheckBox", false));

    const int page = ini.readInteger(Settings, "ActivePageIndex", 0);
    if (page >= 0 && page < c.pageCount())
        c.setActivePageIndex(page);
    c.setPreViewFlag(ini.readBool(Settings, "PreView", false));

    for (int n = 1; n <= FolderKeys; ++n) {
        const std::string folder = ini.readString(PathSection, folderKey(n), "");
        if (!folder.empty() && DirectoryExists(folder))
            c.appendFolderItem(folder);
    }
    const std::string source = ini.readString(PathSection, "Path", DefaultSourceFolder());
    if (!source.empty() && DirectoryExists(source) && !c.unattended())
        c.setSourcePath(withSeparator(source));
    return true;
}

void writeFrom(const SettingsControls& c, IniFile& ini) {
    ini.eraseSection(Settings);
    ini.eraseSection(PathSection);
    ini.writeString(Settings, "CopyrightText", c.text(SettingsText::PictureText));
    ini.writeString(Settings, "SizeEdit1", c.text(SettingsText::SizeEdit1));
    ini.writeString(Settings, "SizeEdit2", c.text(SettingsText::SizeEdit2));
    ini.writeInteger(Settings, "SizeSelected1", c.itemIndex(SettingsChoice::RadioGroupPixel));
    ini.writeInteger(Settings, "SizeSelected2", c.itemIndex(SettingsChoice::RadioGroupKB));
    ini.writeInteger(Settings, "SizeSelected3", c.itemIndex(SettingsChoice::RadioGroup3));
    ini.writeInteger(Settings, "Path", c.itemIndex(SettingsChoice::RadioGroupPath));
    ini.writeInteger(Settings, "LanguageCode", c.languageCode());
    ini.writeInteger(Settings, "ActivePageIndex", std::min(c.activePageIndex(), 1));
    ini.writeBool(Settings, "Overwrite", c.checked(SettingsCheck::OverwriteCheckBox));
    ini.writeBool(Settings, "CopyrightTextCheckbox", c.checked(SettingsCheck::TextCheckBox));
    ini.writeBool(Settings, "PreViewCheckBox", c.checked(SettingsCheck::PreViewCheckBox));
    ini.writeBool(Settings, "PreView", c.preViewFlag());

    const std::vector<std::string> folders = c.folderItems();
    for (int n = 1; n <= FolderKeys && n <= static_cast<int>(folders.size()); ++n)
        if (!folders[n - 1].empty())
            ini.writeString(PathSection, folderKey(n), folders[n - 1]);
    if (const std::string source = c.sourcePath(); !source.empty())
        ini.writeString(PathSection, "Path", source);
}
} // namespace

std::string SettingsFilePath() {
    return ProgramFolder() + "pixtrimmo.ini";
}

std::string DefaultSourceFolder() {
    return withSeparator(QDir::homePath().toStdString());
}

int OpenAndReadINI(SettingsControls& controls) {
    const IniFile ini(SettingsFilePath());
    if (!readInto(ini, controls))
        DbgMsg("OpenAndReadINI()", 429);
    return 0;
}

int WriteSettings(const SettingsControls& controls) {
    const std::string path = SettingsFilePath();
    try {
        IniFile ini(path);
        writeFrom(controls, ini);
        ini.save();
    } catch (const std::runtime_error& failure) {
        ShowMessage(SettingsNotSavedText(path, failure.what()));
        return -1;
    }
    return 0;
}

void LoadSettingsAtCreate(SettingsControls& controls) {
    try {
        WriteLanguageFiles();
        OpenAndReadINI(controls);
    } catch (const std::exception&) {
        DbgMsg("TMainForm.FormCreate() - OpenAndReadINI", 396);
    }
}

std::string SettingsNotSavedText(const std::string& path, const std::string& reason) {
    // The failure texts of the file helpers begin with "<what> <path>: ".
    std::string why = reason;
    if (const auto at = reason.find(path + ": "); at != std::string::npos)
        why = reason.substr(at + path.size() + 2);
    return "The settings could not be saved.\r\rFile: " + path + "\rReason: " + why;
}
