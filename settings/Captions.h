#pragma once

#include <optional>
#include <string>

namespace pixtrimmo {

// Every text of the main window and the folder-list editor that a language
// file sets, as plain values.

struct Captions {
    // Tabs.
    std::string Page1, Page2, AboutPage, FileNamesPage;
    // Page 1.
    std::string RadioGroupMaxSize;
    std::string MaxSizeItem0, MaxSizeItem1, MaxSizeItem2;
    std::string RadioGroupPixel, RadioGroupPixelHint;
    std::string PixelItem0, PixelItem1, PixelItem2, PixelItem3; // "1920 Pixel", ...
    std::string PixelItem4, PixelItem5, PixelItem6, PixelItem7;
    std::string GroupBoxOptions, OverwriteCheckBox, TextCheckBox;
    std::string PathButton1; // ButtonPath in the choose-a-folder mode
    std::string PathButton2; // ButtonPath in the from-the-list mode
    std::string RadioGroupPathItem1, RadioGroupPathItem2;
    std::string ComboBoxPathPrompt;
    std::string PreViewCheckBox;
    std::string ResizeButton1;
    // Page 2.
    std::string RadioGroupKB, RadioGroupKBHint;
    std::string ResizeButton2;
    // Page 3, the donation page; the support address follows SupportWriteTo.
    std::string WrittenBy, DonateText, SupportQuestions, SupportWriteTo, DonateButton;
    // Page 4, the camera file renaming.
    std::string GroupBox4, Label8, Label9, Label10, Label11, Label12;
    std::string GroupBox5, RadioGroup3;
    std::string RenameFormat0, RenameFormat1, RenameFormat2;
    std::string EditFileNameButton;
    // Progress panel and status bar; %1 and %2 stand for numbers or a folder.
    std::string ProgressLabel; // "%1" file number, "%2" total
    std::string AbbrechenBitBtn;
    std::string StatusBar;
    std::string StatusFolderChosen;
    std::string StatusTreeResized; // followed by the folder
    std::string StatusCancelled;
    std::string StatusRenamed; // "%1" number of files
    // After the end of a run: how many files it wrote ("%1"), or that it wrote none.
    std::string StatusFilesWritten, StatusNoFileWritten;
    // Message and dialog texts.
    std::string NumberError; // "%1" the text that is not a number
    std::string FolderDialogTitle;
    // The log window.
    std::string MessageFormTitle, SaveLogButton;
    // The folder-list editor.
    std::string PathWindowTitle, LabelDescription, AddPathButton, DeletePathButton, PathWindowOK;
};

/// The built-in German texts: the window's design texts.
const Captions& DefaultCaptions();

/// The texts of a built-in language by its entry in the language box
/// ("German", "English", ...); null for any other name.
const Captions* BuiltInCaptions(const std::string& name);

/// The texts of the language `name` (its entry in the language box). From
/// its file in the program folder when there is one: a key that the file
/// lacks gives the empty text for the captions of the original table and the
/// built-in German text for every later key. Without a file, a built-in
/// language gives its built-in texts and any other name nothing. A file that
/// cannot be read shows "Fatal error:  could not load Language INI file(s)"
/// and gives nothing.
std::optional<Captions> ReadCaptions(const std::string& name);

/// The progress panel's caption before any count is known: the progress
/// text up to its first number, without the blanks ("Fortschritt:").
std::string ProgressCaption(const Captions& captions);

/// `pattern` with "%1" replaced by `first` and "%2" by `second`.
std::string FillIn(std::string pattern, const std::string& first, const std::string& second = {});

} // namespace pixtrimmo
