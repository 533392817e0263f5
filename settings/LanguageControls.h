#pragma once

#include <string>
#include <vector>

// Binding: the main window implements LanguageControls over its widgets.
// FormShow calls ShowLanguagesAtStart(*this) (fills ComboBoxLanguage, selects
// LanguageCode, applies it; returns LanguageFileName); the combo box's change
// signal calls ComboBoxLanguageChange(*this); RadioGroupPathClick calls
// ApplyLanguage(languageText(), *this). setCaption maps each Caption value to
// the widget named in it.

/// The captions that a language file sets, in the order they are applied.
enum class Caption {
    Page1,               // Pages[0].Caption
    Page2,               // Pages[1].Caption
    AboutPage,           // Pages[2].Caption
    FileNamesPage,       // Pages[3].Caption
    ButtonPath,          // PathButton.Caption1 or PathButton.Caption2
    RadioGroupPathItem1, // RadioGroupPath.Items[1]
    RadioGroupPathItem2, // RadioGroupPath.Items[2]
    RadioGroupPixel,     // RadioGroupPixel.Caption
    GroupBoxOptions,     // OptionsGroupBox.Caption
    OverwriteCheckBox,   // OverwriteCheckBox.Caption
    TextCheckBox,        // TextCheckBox.Caption
    ResizeButton1,       // ResizeButton1.Caption
    RadioGroupKB,        // RadioGroup2.Caption
    ResizeButton2,       // ResizeButton2.Caption
    GroupBox4,           // GroupBox4.caption
    Label8,
    Label9,
    Label10,
    Label11,
    Label12,
    RadioGroup3,        // RadioGroup3.Caption
    EditFileNameButton, // EditFileNameButton.Caption
    GroupBox5,          // GroupBox5.Caption
};

/// The main window's translated controls and its language combo box.
class LanguageControls {
public:
    virtual ~LanguageControls() = default;

    virtual void setCaption(Caption control, const std::string& text) = 0;
    /// Selected index of RadioGroupPath (1 = choose a folder, 2 = from the list).
    virtual int pathModeIndex() const = 0;

    /// ComboBoxLanguage: replaces its items (already sorted without regard to case).
    virtual void setLanguageItems(const std::vector<std::string>& names) = 0;
    /// Selects an entry; -1 (or any index outside the list) selects none and empties the text.
    virtual void setLanguageIndex(int index) = 0;
    virtual int languageIndex() const = 0;
    /// Text of the selected entry (empty with none selected).
    virtual std::string languageText() const = 0;

    /// GlobalParameters.LanguageCode.
    virtual int languageCode() const = 0;
    virtual void setLanguageCode(int code) = 0;
};
