/*
 * Moves the program's settings between its INI file and a StoredSettings value. At start
 * LoadSettingsAtCreate first writes the language files and then reads the settings, falling back
 * to DefaultSettings if reading throws. Reading stops at a refused selection index and reports
 * this through Refused, with the fields after it left unset. WriteSettings replaces both of its
 * sections completely, with writeFrom filling unset fields with fallback values or leaving their
 * keys out.
 */
#include "settings/SettingsFile.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include <QDir>

#include "diagnostics/DbgMsg.h"
#include "platform/Dialogs.h"
#include "platform/FileSystem.h"
#include "platform/IniFile.h"
#include "settings/LanguageFiles.h"
#include "platform/ProgramFolder.h"

namespace pixtrimmo {

namespace {
const std::string Settings = "Settings";
const std::string PathSection = "Path";
// The keys are numbered from 1, "Path1" to "Path3"; the plain key "Path" in the same section holds
// the source folder.
constexpr int FolderKeys = 3;

// An empty folder stays empty, since adding the slash would turn it into the root folder. "/a"
// becomes "/a/", and "/a/" stays.
std::string withSeparator(std::string folder) {
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

std::string folderKey(int n) {
    return "Path" + std::to_string(n);
}

// A selection index as its radio group takes it: -1 (none) to items - 1.
std::optional<int> selection(const IniFile& ini, const char* key, int fallback, int items) {
    // Keeps "none selected" (-1) apart from a refused value (no value): with 3 items, -1 to 2 are
    // returned, while -2 and 3 are refused.
    const int index = ini.readInteger(Settings, key, fallback);
    if (index < -1 || index >= items)
        return std::nullopt;
    return index;
}

// The reading steps up to the first refused selection index; false there.
bool readInto(const IniFile& ini, StoredSettings& s) {
    s.CopyrightText = ini.readString(Settings, "CopyrightText", "Copyright Karl Beispiel");
    s.SizeEdit1 = ini.readString(Settings, "SizeEdit1", "720");
    s.SizeEdit2 = ini.readString(Settings, "SizeEdit2", "30");

    // The order of the reads matters: the texts above are kept even when an index is refused, but
    // everything below the refused index stays unset.
    s.SizeSelected1 = selection(ini, "SizeSelected1", 4, PixelItems);
    if (!s.SizeSelected1)
        return false;
    // The pixel group must have a selection, so -1 becomes the default 4; the next two groups keep
    // a stored -1.
    if (*s.SizeSelected1 < 0)
        s.SizeSelected1 = 4;
    s.SizeSelected2 = selection(ini, "SizeSelected2", 1, KBItems);
    if (!s.SizeSelected2)
        return false;
    s.SizeSelected3 = selection(ini, "SizeSelected3", 0, RenameFormatItems);
    if (!s.SizeSelected3)
        return false;

    // Every start begins in the choose-a-folder mode, whatever mode was saved.
    s.PathMode = 1;
    // A missing key leaves the field unset, which differs from 0, a real position in the language
    // list.
    if (ini.hasKey(Settings, "LanguageCode"))
        s.LanguageCode = ini.readInteger(Settings, "LanguageCode", 0);
    if (const std::string name = ini.readString(Settings, "Language", ""); !name.empty())
        s.Language = name;
    s.Overwrite = ini.readBool(Settings, "Overwrite", false);
    s.CopyrightTextCheckbox = ini.readBool(Settings, "CopyrightTextCheckbox", false);
    s.PreViewCheckBox = ini.readBool(Settings, "PreViewCheckBox", false);

    // Unlike the three selections above, a page out of range is passed over and the reading goes
    // on.
    const int page = ini.readInteger(Settings, "ActivePageIndex", 0);
    if (page >= 0 && page < PageCount)
        s.ActivePageIndex = page;
    s.PreView = ini.readBool(Settings, "PreView", false);
    s.Jobs = std::max(ini.readInteger(Settings, "Jobs", 0), 0);
    // Out-of-range numbers are moved to the nearest limit: a Quality of 0 becomes 1 and 250
    // becomes 100, as a negative Jobs becomes 0.
    s.Quality = std::clamp(ini.readInteger(Settings, "Quality", 75), 1, 100);
    s.NoEnlarge = ini.readBool(Settings, "NoEnlarge", false);
    s.StripGps = ini.readBool(Settings, "StripGps", false);
    s.Strip = ini.readBool(Settings, "Strip", false);
    s.ToSrgb = ini.readBool(Settings, "ToSrgb", false);
    s.Update = ini.readBool(Settings, "Update", false);
    // A later key: a value out of range keeps the default, the reading goes on.
    s.MaxSizeSelected = selection(ini, "MaxSizeSelected", 0, MaxSizeItems).value_or(0);
    if (*s.MaxSizeSelected < 0)
        s.MaxSizeSelected = 0;
    if (std::string filter = ini.readString(Settings, "ScaleFilter", ""); !filter.empty())
        s.ScaleFilter = filter;

    // Folders that are empty or missing on disk are skipped and the rest move up: if only "Path2"
    // exists, it becomes Folders[0] and is written as "Path1" next time.
    for (int n = 1; n <= FolderKeys; ++n) {
        const std::string folder = ini.readString(PathSection, folderKey(n), "");
        if (!folder.empty() && DirectoryExists(folder))
            s.Folders.push_back(folder);
    }
    // The home folder stands in only for a missing key. A stored folder that no longer exists
    // leaves SourcePath unset, so the next writing omits the key and the reading after that starts
    // from the home folder.
    const std::string source = ini.readString(PathSection, "Path", DefaultSourceFolder());
    if (!source.empty() && DirectoryExists(source))
        s.SourcePath = withSeparator(source);
    return true;
}

void writeFrom(const StoredSettings& s, IniFile& ini) {
    // Some keys are written only when they have a value, so without erasing, an old "Language",
    // "ScaleFilter" or "Path3" would survive. It also means that a new setting in these sections
    // must be added here as well as in readInto, or each save drops it.
    ini.eraseSection(Settings);
    ini.eraseSection(PathSection);
    // The fallbacks repeat those of readInto, such as "720", 4 and 75; change a default in both
    // places.
    ini.writeString(Settings, "CopyrightText", s.CopyrightText.value_or("Copyright Karl Beispiel"));
    ini.writeString(Settings, "SizeEdit1", s.SizeEdit1.value_or("720"));
    ini.writeString(Settings, "SizeEdit2", s.SizeEdit2.value_or("30"));
    ini.writeInteger(Settings, "SizeSelected1", s.SizeSelected1.value_or(4));
    ini.writeInteger(Settings, "SizeSelected2", s.SizeSelected2.value_or(1));
    ini.writeInteger(Settings, "SizeSelected3", s.SizeSelected3.value_or(0));
    // Not to be confused with "Path" in the section [Path]: this one is the mode number, which
    // readInto does not read back.
    ini.writeInteger(Settings, "Path", s.PathMode.value_or(1));
    ini.writeInteger(Settings, "LanguageCode", s.LanguageCode.value_or(0));
    if (s.Language && !s.Language->empty())
        ini.writeString(Settings, "Language", *s.Language);
    // Page indexes above 1 are stored as 1, so leaving the program on page 3 makes it start on
    // page 1.
    ini.writeInteger(Settings, "ActivePageIndex", std::min(s.ActivePageIndex.value_or(0), 1));
    ini.writeBool(Settings, "Overwrite", s.Overwrite.value_or(false));
    ini.writeBool(Settings, "CopyrightTextCheckbox", s.CopyrightTextCheckbox.value_or(false));
    ini.writeBool(Settings, "PreViewCheckBox", s.PreViewCheckBox.value_or(false));
    ini.writeBool(Settings, "PreView", s.PreView.value_or(false));
    ini.writeInteger(Settings, "Jobs", s.Jobs.value_or(0));
    ini.writeInteger(Settings, "Quality", s.Quality.value_or(75));
    ini.writeBool(Settings, "NoEnlarge", s.NoEnlarge.value_or(false));
    ini.writeBool(Settings, "StripGps", s.StripGps.value_or(false));
    ini.writeBool(Settings, "Strip", s.Strip.value_or(false));
    ini.writeBool(Settings, "ToSrgb", s.ToSrgb.value_or(false));
    ini.writeBool(Settings, "Update", s.Update.value_or(false));
    ini.writeInteger(Settings, "MaxSizeSelected", s.MaxSizeSelected.value_or(0));
    if (s.ScaleFilter)
        ini.writeString(Settings, "ScaleFilter", *s.ScaleFilter);

    // The size check keeps a list of fewer than three folders from being read past its end; an
    // empty entry is left out but keeps its number.
    for (int n = 1; n <= FolderKeys && n <= static_cast<int>(s.Folders.size()); ++n)
        if (!s.Folders[n - 1].empty())
            ini.writeString(PathSection, folderKey(n), s.Folders[n - 1]);
    if (s.SourcePath && !s.SourcePath->empty())
        ini.writeString(PathSection, "Path", *s.SourcePath);
}
} // namespace

std::string SettingsFilePath() {
    return ProgramFolder() + "pixtrimmo.ini";
}

std::string DefaultSourceFolder() {
    return withSeparator(QDir::homePath().toStdString());
}

// Settings that were read before a refusal are kept in the result, so a caller must look at
// Refused to know whether it is complete.
StoredSettings ReadSettings(const IniFile& ini) {
    StoredSettings settings;
    settings.Refused = !readInto(ini, settings);
    return settings;
}

StoredSettings DefaultSettings() {
    return ReadSettings(IniFile(std::string()));
}

// A refused index is only reported, and the partly filled settings are still returned; an
// exception from opening the file goes on to the caller.
StoredSettings OpenAndReadINI() {
    const IniFile ini(SettingsFilePath());
    StoredSettings settings = ReadSettings(ini);
    if (settings.Refused)
        DbgMsg("OpenAndReadINI()", 429);
    return settings;
}

// Returns 0 when saved and -1 after showing the reason. Opening, filling and saving share one try
// block, so a std::runtime_error from any of them ends in the same message.
int WriteSettings(const StoredSettings& settings) {
    const std::string path = SettingsFilePath();
    try {
        IniFile ini(path);
        writeFrom(settings, ini);
        ini.save();
    } catch (const std::runtime_error& failure) {
        ShowMessage(SettingsNotSavedText(path, failure.what()));
        return -1;
    }
    return 0;
}

// Each step catches its own failure: language files that cannot be written do not keep the
// settings from being read.
StoredSettings LoadSettingsAtCreate() {
    try {
        WriteLanguageFiles();
    } catch (const std::runtime_error& failure) {
        ShowMessage(LanguageFilesNotWrittenText(failure.what()));
    }
    try {
        return OpenAndReadINI();
    } catch (const std::exception&) {
        DbgMsg("TMainForm.FormCreate() - OpenAndReadINI", 396);
    }
    return DefaultSettings();
}

std::string SettingsNotSavedText(const std::string& path, const std::string& reason) {
    // The failure texts of the file helpers begin with "<what> <path>: ".
    std::string why = reason;
    // The 2 skips the ": " after the path, so "Cannot write /p/x.ini: disk full" gives "disk
    // full". A reason without the path is shown whole.
    if (const auto at = reason.find(path + ": "); at != std::string::npos)
        why = reason.substr(at + path.size() + 2);
    return "The settings could not be saved.\r\rFile: " + path + "\rReason: " + why;
}

} // namespace pixtrimmo
