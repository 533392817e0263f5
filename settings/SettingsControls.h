#pragma once

#include <string>
#include <vector>

// Binding: the main window implements SettingsControls over its real widgets
// (TMainForm::FormCreate calls LoadSettingsAtCreate(*this), FormClose calls
// WriteSettings(*this)). Each enum value names the control it stands for.
// Setters behave like code setting the widget: setting a radio group's index
// or a check box's state runs its click handler when the value changes.
// The settings logic checks a selection index against itemCount() before it
// calls setItemIndex(), so a setter only ever sees an accepted value.

/// The text boxes whose texts are stored.
enum class SettingsText {
    PictureText, // key CopyrightText
    SizeEdit1,
    SizeEdit2,
};

/// The radio groups whose selected index is stored.
enum class SettingsChoice {
    RadioGroupPixel, // key SizeSelected1, 8 items
    RadioGroupKB,    // key SizeSelected2, 8 items
    RadioGroup3,     // key SizeSelected3, 3 items
    RadioGroupPath,  // key [Settings] Path (written only), 3 items
};

/// The check boxes whose check mark is stored.
enum class SettingsCheck {
    OverwriteCheckBox,
    TextCheckBox, // key CopyrightTextCheckbox
    PreViewCheckBox,
};

/// The main window's controls and variables as the settings file sees them.
class SettingsControls {
public:
    virtual ~SettingsControls() = default;

    virtual std::string text(SettingsText control) const = 0;
    virtual void setText(SettingsText control, const std::string& text) = 0;

    /// Selected index, -1 = none.
    virtual int itemIndex(SettingsChoice control) const = 0;
    virtual int itemCount(SettingsChoice control) const = 0;
    /// Only called with -1 .. itemCount() - 1.
    virtual void setItemIndex(SettingsChoice control, int index) = 0;

    virtual bool checked(SettingsCheck control) const = 0;
    virtual void setChecked(SettingsCheck control, bool checked) = 0;

    /// PageControl1: active page index and number of pages.
    virtual int activePageIndex() const = 0;
    virtual int pageCount() const = 0;
    /// Only called with 0 .. pageCount() - 1.
    virtual void setActivePageIndex(int index) = 0;

    /// Makes PathEdit visible and hides ComboBoxPath (the choose-a-folder mode).
    virtual void showPathEditMode() = 0;

    /// GlobalParameters.LanguageCode: index into the sorted language list.
    virtual int languageCode() const = 0;
    virtual void setLanguageCode(int code) = 0;

    /// The stored flag "PreView" that nothing else uses.
    virtual bool preViewFlag() const = 0;
    virtual void setPreViewFlag(bool flag) = 0;

    /// Items of ComboBoxPath (the favourite folders).
    virtual std::vector<std::string> folderItems() const = 0;
    virtual void appendFolderItem(const std::string& folder) = 0;

    /// GlobalParameters.SourcePath (ends in '/', or empty).
    virtual std::string sourcePath() const = 0;
    virtual void setSourcePath(const std::string& folder) = 0;

    /// True in an unattended start: the command line's source folder stays.
    virtual bool unattended() const = 0;
};
