#pragma once

#include <string>

#include "SettingsControls.h"

// The settings file "pixtrimmo.ini" in the program folder: read once while the
// main window is created, written once when it closes.

/// Program folder + "pixtrimmo.ini".
std::string SettingsFilePath();

/// The source folder used when none is stored: the user's home folder, ending in '/'.
std::string DefaultSourceFolder();

/// Reads every stored value into the controls, key by key. A selection index
/// that its radio group does not accept stops the reading there with
/// DbgMsg("OpenAndReadINI()", 429); the rest keep their design values. An
/// absent file reads as empty. Other failures (an unreadable file) are thrown
/// as std::runtime_error. Returns 0.
int OpenAndReadINI(SettingsControls& controls);

/// Replaces the sections [Settings] and [Path] with the controls' values
/// (other sections stay) and saves the file atomically. When the file cannot
/// be written, a message box names the file and the reason and -1 is
/// returned; the caller goes on closing. Returns 0 otherwise.
int WriteSettings(const SettingsControls& controls);

/// The guarded block of the main window's creation: writes the built-in
/// language files, then reads the settings; a failure in either is reported
/// with DbgMsg("TMainForm.FormCreate() - OpenAndReadINI", 396).
void LoadSettingsAtCreate(SettingsControls& controls);

/// The message shown when the settings cannot be written.
std::string SettingsNotSavedText(const std::string& path, const std::string& reason);
