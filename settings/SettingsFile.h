#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pixtrimmo {

class IniFile;

// The settings file "pixtrimmo.ini" in the program folder: read once while the
// main window is created, written once when it closes.

/// The stored values, by key. Reading stops at the first selection index that
/// its radio group would refuse: that field and every later one stay unset,
/// and the window keeps its design values for them.
struct StoredSettings {
    std::optional<std::string> CopyrightText;
    std::optional<std::string> SizeEdit1;
    std::optional<std::string> SizeEdit2;
    std::optional<int> SizeSelected1; // RadioGroupPixel, 8 items
    std::optional<int> SizeSelected2; // RadioGroupKB, 8 items
    std::optional<int> SizeSelected3; // RadioGroup3, 3 items
    /// RadioGroupMaxSize, 3 items: width, height or the longer edge.
    std::optional<int> MaxSizeSelected;
    /// RadioGroupPath: written from the window, never read back; reading
    /// always gives 1, the choose-a-folder mode.
    std::optional<int> PathMode;
    /// The index of the language box; unset when the file has no such key
    /// (a first start).
    std::optional<int> LanguageCode;
    /// The chosen language by its own name (String_CurrentLanguage), which
    /// an added or removed language file does not change; unset when the
    /// file has none.
    std::optional<std::string> Language;
    std::optional<bool> Overwrite;
    std::optional<bool> CopyrightTextCheckbox;
    std::optional<bool> PreViewCheckBox;
    /// Read only within the four pages; stored as at most 1.
    std::optional<int> ActivePageIndex;
    std::optional<bool> PreView;
    /// Worker processes of a run; 0 = one per core.
    std::optional<int> Jobs;
    /// JPEG quality of the written files, 1 to 100.
    std::optional<int> Quality;
    /// Pictures smaller than the asked size keep their size.
    std::optional<bool> NoEnlarge;
    /// The GPS position is left out of the written files.
    std::optional<bool> StripGps;
    /// Only the colour profile is carried into the written files.
    std::optional<bool> Strip;
    /// Every picture with a colour profile is converted to sRGB.
    std::optional<bool> ToSrgb;
    /// An existing destination is converted again when it is older than its source.
    std::optional<bool> Update;
    /// "box" keeps the box filter's exact pixels; anything else scales with
    /// Lanczos-3. Written back only when set.
    std::optional<std::string> ScaleFilter;
    /// [Path] Path1 to Path3: read, only those that name an existing folder.
    std::vector<std::string> Folders;
    /// [Path] Path: read only when it names an existing folder; ends in '/'.
    std::optional<std::string> SourcePath;
    /// A selection index was refused and the reading stopped there.
    bool Refused = false;
};

/// Number of items of the radio groups whose index is stored, and of pages.
inline constexpr int PixelItems = 8;
inline constexpr int KBItems = 8;
inline constexpr int RenameFormatItems = 3;
inline constexpr int MaxSizeItems = 3;
inline constexpr int PageCount = 4;

/// Program folder + "pixtrimmo.ini".
std::string SettingsFilePath();

/// The source folder used when none is stored: the user's home folder, ending in '/'.
std::string DefaultSourceFolder();

/// Every key of the file in reading order, with its default when missing.
StoredSettings ReadSettings(const IniFile& ini);

/// The values of a first start (no settings file).
StoredSettings DefaultSettings();

/// Reads the settings file (an absent file reads as empty). A refused
/// selection index is reported with DbgMsg("OpenAndReadINI()", 429). Other
/// failures (an unreadable file) are thrown as std::runtime_error.
StoredSettings OpenAndReadINI();

/// Replaces the sections [Settings] and [Path] with the values (other
/// sections stay) and saves the file atomically. An unset value is written
/// as its default. When the file cannot be written, a message box names the
/// file and the reason and -1 is returned; the caller goes on closing.
/// Returns 0 otherwise.
int WriteSettings(const StoredSettings& settings);

/// The guarded start-up block of the main window: writes the built-in
/// language files, then reads the settings. Language files that cannot be
/// written are reported by name (LanguageFilesNotWrittenText) and the
/// settings are read all the same; a failure while reading them is reported
/// with DbgMsg("TMainForm.FormCreate() - OpenAndReadINI", 396) and the
/// defaults apply.
StoredSettings LoadSettingsAtCreate();

/// The message shown when the settings cannot be written.
std::string SettingsNotSavedText(const std::string& path, const std::string& reason);

} // namespace pixtrimmo
