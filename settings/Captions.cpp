/*
 * Supplies the window texts of a language, from its language file or else from the built-in texts.
 * The Keys table drives both ways: each entry ties a section and key to one member of Captions.
 * fromTexts fills the built-in captions once and builtIn keeps them for the life of the program;
 * ReadCaptions reads a file by the same table and takes its German fallbacks from there.
 * ProgressCaption and FillIn then turn texts with the markers %1 and %2 into what is shown.
 */
#include "settings/Captions.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <exception>
#include <vector>

#include "platform/Dialogs.h"
#include "platform/FileSystem.h"
#include "platform/IniFile.h"
#include "settings/LanguageFiles.h"
#include "settings/LanguageTexts.h"

namespace pixtrimmo {

namespace {
// How a key that a language file lacks is read: the captions of the
// original table become empty, every later key keeps the German text.
enum class Missing { Empty, German };

// One row of the read table. The pointer to member lets a plain loop fill any Captions object,
// with no code per caption.
struct CaptionKey {
    const char* section;
    const char* key;
    std::string Captions::*text;
    Missing missing;
};

// Short names that keep the last column of the table narrow.
constexpr Missing E = Missing::Empty;
constexpr Missing G = Missing::German;

// A new caption needs a row here and a matching key in LanguageKeys, with its text at the same
// position in every built-in language. A member of Captions without a row is filled by neither
// reader.
const CaptionKey Keys[] = {
    {"MainForm", "Pages[0].Caption", &Captions::Page1, E},
    {"MainForm", "Pages[1].Caption", &Captions::Page2, E},
    {"MainForm", "Pages[2].Caption", &Captions::AboutPage, E},
    {"MainForm", "Pages[3].Caption", &Captions::FileNamesPage, E},
    {"MainForm", "PathButton.Caption1", &Captions::PathButton1, E},
    {"MainForm", "PathButton.Caption2", &Captions::PathButton2, E},
    {"MainForm", "RadioGroupPath.Items[1]", &Captions::RadioGroupPathItem1, E},
    {"MainForm", "RadioGroupPath.Items[2]", &Captions::RadioGroupPathItem2, E},
    {"MainForm", "RadioGroupPixel.Caption", &Captions::RadioGroupPixel, E},
    {"MainForm", "OptionsGroupBox.Caption", &Captions::GroupBoxOptions, E},
    {"MainForm", "OverwriteCheckBox.Caption", &Captions::OverwriteCheckBox, E},
    {"MainForm", "TextCheckBox.Caption", &Captions::TextCheckBox, E},
    {"MainForm", "ResizeButton1.Caption", &Captions::ResizeButton1, E},
    {"MainForm", "RadioGroup2.Caption", &Captions::RadioGroupKB, E},
    {"MainForm", "ResizeButton2.Caption", &Captions::ResizeButton2, E},
    {"MainForm", "GroupBox4.caption", &Captions::GroupBox4, E},
    {"MainForm", "Label8.caption", &Captions::Label8, E},
    {"MainForm", "Label9.caption", &Captions::Label9, E},
    {"MainForm", "Label10.caption", &Captions::Label10, E},
    {"MainForm", "Label11.caption", &Captions::Label11, E},
    {"MainForm", "Label12.caption", &Captions::Label12, E},
    {"MainForm", "RadioGroup3.Caption", &Captions::RadioGroup3, E},
    {"MainForm", "EditFileNameButton.Caption", &Captions::EditFileNameButton, E},
    {"MainForm", "GroupBox5.Caption", &Captions::GroupBox5, E},
    {"MainForm", "RadioGroupMaxSize.caption", &Captions::RadioGroupMaxSize, G},
    {"MainForm", "RadioGroupMaxSize.Items[0]", &Captions::MaxSizeItem0, G},
    {"MainForm", "RadioGroupMaxSize.Items[1]", &Captions::MaxSizeItem1, G},
    {"MainForm", "RadioGroupMaxSize.Items[2]", &Captions::MaxSizeItem2, G},
    {"MainForm", "RadioGroupPixel.hint", &Captions::RadioGroupPixelHint, G},
    {"MainForm", "RadioGroup2.hint", &Captions::RadioGroupKBHint, G},
    {"MainForm", "PreViewCheckBox.caption", &Captions::PreViewCheckBox, G},
    {"MainForm", "ComboBoxPath.prompt", &Captions::ComboBoxPathPrompt, G},
    {"MainForm", "RadioGroup3.Items[0]", &Captions::RenameFormat0, G},
    {"MainForm", "RadioGroup3.Items[1]", &Captions::RenameFormat1, G},
    {"MainForm", "RadioGroup3.Items[2]", &Captions::RenameFormat2, G},
    {"MainForm", "ProgressLabel.caption", &Captions::ProgressLabel, G},
    {"MainForm", "AbbrechenBitBtn.caption", &Captions::AbbrechenBitBtn, G},
    {"MainForm", "StatusBar1.caption", &Captions::StatusBar, G},
    {"MainForm", "StatusBar1.FolderChosen", &Captions::StatusFolderChosen, G},
    {"MainForm", "StatusBar1.TreeResized", &Captions::StatusTreeResized, G},
    {"MainForm", "StatusBar1.Cancelled", &Captions::StatusCancelled, G},
    {"MainForm", "StatusBar1.Renamed", &Captions::StatusRenamed, G},
    {"MainForm", "NumberError.text", &Captions::NumberError, G},
    {"MainForm", "FolderDialog.caption", &Captions::FolderDialogTitle, G},
    {"MainForm", "RadioGroupPixel.Items[0]", &Captions::PixelItem0, G},
    {"MainForm", "RadioGroupPixel.Items[1]", &Captions::PixelItem1, G},
    {"MainForm", "RadioGroupPixel.Items[2]", &Captions::PixelItem2, G},
    {"MainForm", "RadioGroupPixel.Items[3]", &Captions::PixelItem3, G},
    {"MainForm", "RadioGroupPixel.Items[4]", &Captions::PixelItem4, G},
    {"MainForm", "RadioGroupPixel.Items[5]", &Captions::PixelItem5, G},
    {"MainForm", "RadioGroupPixel.Items[6]", &Captions::PixelItem6, G},
    {"MainForm", "RadioGroupPixel.Items[7]", &Captions::PixelItem7, G},
    {"MainForm", "AboutLabel1.caption", &Captions::WrittenBy, G},
    {"MainForm", "AboutLabel2.caption", &Captions::DonateText, G},
    {"MainForm", "AboutLabel3.caption", &Captions::SupportQuestions, G},
    {"MainForm", "AboutLabel4.caption", &Captions::SupportWriteTo, G},
    {"MainForm", "Image6.caption", &Captions::DonateButton, G},
    {"MainForm", "MessageForm.caption", &Captions::MessageFormTitle, G},
    {"MainForm", "SaveLogButton.caption", &Captions::SaveLogButton, G},
    {"MainForm", "StatusBar1.FilesWritten", &Captions::StatusFilesWritten, G},
    {"MainForm", "StatusBar1.NoFileWritten", &Captions::StatusNoFileWritten, G},
    {"PathWindow", "Caption", &Captions::PathWindowTitle, G},
    {"PathWindow", "LabelDescription.caption", &Captions::LabelDescription, G},
    {"PathWindow", "AddPathButton.caption", &Captions::AddPathButton, G},
    {"PathWindow", "DeletePathButton.caption", &Captions::DeletePathButton, G},
    {"PathWindow", "Button1.caption", &Captions::PathWindowOK, G},
};

bool sameWithoutCase(const std::string& a, const char* b) {
    // With both ends given, std::equal also compares the lengths, so a key that merely begins like
    // another does not match.
    return std::equal(a.begin(), a.end(), b, b + std::char_traits<char>::length(b),
                      [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

// The built-in texts of one language, by the read table.
Captions fromTexts(const std::vector<std::string>& texts) {
    const std::vector<LanguageKey>& written = LanguageKeys();
    Captions captions;
    for (const CaptionKey& entry : Keys) {
        // Sections must match exactly, keys in any letter case: "Label8.caption" also finds
        // "Label8.Caption".
        const auto at = std::find_if(written.begin(), written.end(), [&](const LanguageKey& k) {
            return std::string(k.section) == entry.section && sameWithoutCase(k.key, entry.key);
        });
        // The position of the key in LanguageKeys is the index of its text: a key found at
        // position 3 takes texts[3]. at() throws std::out_of_range when the list of texts is too
        // short for that position.
        captions.*entry.text = texts.at(static_cast<std::size_t>(at - written.begin()));
    }
    return captions;
}

const std::vector<std::pair<std::string, Captions>>& builtIn() {
    // Built on the first call and never changed afterwards, so the pointers and references that
    // BuiltInCaptions and DefaultCaptions give out stay valid while the program runs.
    static const std::vector<std::pair<std::string, Captions>> languages = [] {
        std::vector<std::pair<std::string, Captions>> all;
        for (const BuiltInLanguage& language : BuiltInLanguages())
            all.emplace_back(language.entry(), fromTexts(language.texts));
        return all;
    }();
    return languages;
}

// Replaces every `marker` in `text` by `value`.
void replaceAll(std::string& text, const std::string& marker, const std::string& value) {
    // The search goes on behind the inserted value, so a value that contains the marker itself is
    // not replaced again and the loop ends.
    for (std::size_t at = text.find(marker); at != std::string::npos;
         at = text.find(marker, at + value.size()))
        text.replace(at, marker.size(), value);
}

} // namespace

const Captions& DefaultCaptions() {
    // Relies on a built-in language whose entry is exactly "German".
    return *BuiltInCaptions("German");
}

const Captions* BuiltInCaptions(const std::string& name) {
    // The name must match the entry in letter case too; an unknown name gives null, which
    // ReadCaptions turns into an empty result.
    for (const auto& [entry, captions] : builtIn())
        if (entry == name)
            return &captions;
    return nullptr;
}

std::optional<Captions> ReadCaptions(const std::string& name) {
    const std::string path = LanguageFilePath(name);
    // A file goes before the built-in texts of the same name, which serve only when there is no
    // file. Having neither gives nothing, without a message.
    if (!FileExists(path)) {
        if (const Captions* captions = BuiltInCaptions(name))
            return *captions;
        return std::nullopt;
    }
    try {
        const IniFile ini(path);
        const Captions& german = DefaultCaptions();
        Captions captions;
        // Each key gets its own fallback: without "Label8.caption" that label is empty, without
        // "StatusBar1.caption" the status bar has the German text.
        for (const CaptionKey& entry : Keys)
            captions.*entry.text =
                ini.readString(entry.section, entry.key,
                               entry.missing == Missing::Empty ? "" : german.*entry.text);
        return captions;
    } catch (const std::exception&) {
        // Any exception while the file is opened or read ends here. Captions filled so far are
        // dropped, so the caller gets a full set or nothing, and the built-in texts are not tried.
        ShowMessage("Fatal error:  could not load Language INI file(s)");
    }
    return std::nullopt;
}

std::string ProgressCaption(const Captions& captions) {
    // Keeps what stands before %1, or the whole text when it has no %1: "File %1 of %2" becomes
    // "File " and, less its trailing blanks, "File".
    std::string caption = captions.ProgressLabel.substr(0, captions.ProgressLabel.find("%1"));
    while (!caption.empty() && caption.back() == ' ')
        caption.pop_back();
    return caption;
}

std::string FillIn(std::string pattern, const std::string& first, const std::string& second) {
    // %2 is filled first, so that a "%2" inside `first`, such as in a file name, stays as it is:
    // "%1: %2" with "a%2" and "9" gives "a%2: 9".
    replaceAll(pattern, "%2", second);
    replaceAll(pattern, "%1", first);
    return pattern;
}

} // namespace pixtrimmo
