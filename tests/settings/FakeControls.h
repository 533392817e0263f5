/*
 * Two in-memory implementations of the window interfaces, so that code written against
 * SettingsControls and LanguageControls can run without a window. The setters store into public
 * members and the getters read them back, so a test can prepare state directly in the fields and
 * inspect it there afterwards. Almost nothing is checked on the way in. The one exception is the
 * language index, which is compared with the list of items, so the items have to be set first.
 */
#pragma once

#include <map>
#include <string>
#include <vector>

#include "LanguageControls.h"
#include "SettingsControls.h"

/// The main window's controls as plain values, at their design values.
class FakeSettingsControls : public SettingsControls {
public:
    // text() reads with at(), so a SettingsText without an entry throws std::out_of_range until
    // setText() has added one.
    std::map<SettingsText, std::string> texts{
        {SettingsText::PictureText, "Foto Copyright Karl Beispiel X"},
        {SettingsText::SizeEdit1, "design1"},
        {SettingsText::SizeEdit2, "design2"}};
    // RadioGroupPixel starts at -1, the index for no selection, while the other three start on
    // their first item.
    std::map<SettingsChoice, int> indexes{{SettingsChoice::RadioGroupPixel, -1},
                                          {SettingsChoice::RadioGroupKB, 0},
                                          {SettingsChoice::RadioGroup3, 0},
                                          {SettingsChoice::RadioGroupPath, 0}};
    std::map<SettingsCheck, bool> checks{{SettingsCheck::OverwriteCheckBox, false},
                                         {SettingsCheck::TextCheckBox, false},
                                         {SettingsCheck::PreViewCheckBox, true}};
    int page = 0;
    int pages = 4;
    bool pathEditMode = false;
    int language = 0;
    bool preView = false;
    std::vector<std::string> folders;
    std::string source;
    bool isUnattended = false;

    std::string text(SettingsText c) const override { return texts.at(c); }
    void setText(SettingsText c, const std::string& t) override { texts[c] = t; }
    int itemIndex(SettingsChoice c) const override { return indexes.at(c); }
    // The counts are fixed: the last valid index is 2 for RadioGroup3 and RadioGroupPath and 7 for
    // the others.
    int itemCount(SettingsChoice c) const override {
        return c == SettingsChoice::RadioGroup3 || c == SettingsChoice::RadioGroupPath ? 3 : 8;
    }
    // Stores the index without comparing it with itemCount(), so a test sees exactly what the
    // caller passed.
    void setItemIndex(SettingsChoice c, int i) override { indexes[c] = i; }
    bool checked(SettingsCheck c) const override { return checks.at(c); }
    void setChecked(SettingsCheck c, bool v) override { checks[c] = v; }
    int activePageIndex() const override { return page; }
    int pageCount() const override { return pages; }
    void setActivePageIndex(int i) override { page = i; }
    void showPathEditMode() override { pathEditMode = true; }
    int languageCode() const override { return language; }
    void setLanguageCode(int code) override { language = code; }
    bool preViewFlag() const override { return preView; }
    void setPreViewFlag(bool flag) override { preView = flag; }
    std::vector<std::string> folderItems() const override { return folders; }
    void appendFolderItem(const std::string& f) override { folders.push_back(f); }
    std::string sourcePath() const override { return source; }
    void setSourcePath(const std::string& f) override { source = f; }
    bool unattended() const override { return isUnattended; }
};

/// The translated captions and the language combo box as plain values.
class FakeLanguageControls : public LanguageControls {
public:
    std::map<Caption, std::string> captions; // only those set
    int pathMode = 1;
    std::vector<std::string> items;
    int selected = -1;
    int code = 0;

    void setCaption(Caption c, const std::string& t) override { captions[c] = t; }
    int pathModeIndex() const override { return pathMode; }
    void setLanguageItems(const std::vector<std::string>& names) override { items = names; }
    // An index outside the items becomes -1. With three items 2 is kept, while 3 and -1 both give
    // -1; with no items the result is -1 for any index.
    void setLanguageIndex(int i) override {
        selected = i >= 0 && i < static_cast<int>(items.size()) ? i : -1;
    }
    int languageIndex() const override { return selected; }
    std::string languageText() const override { return selected < 0 ? "" : items[selected]; }
    int languageCode() const override { return code; }
    void setLanguageCode(int c) override { code = c; }
};
