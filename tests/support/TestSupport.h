#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "WindowMessages.h"

/// A temporary folder removed at the end of the test; path() ends with '/'.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    /// Full path of a name inside the folder.
    std::string operator/(const std::string& name) const { return path_ + name; }

private:
    std::string path_;
};

/// Records every posted message; pending messages are processed as they come
/// (the posting order is what tests assert).
class RecordingTarget : public MessageTarget {
public:
    void postMessage(WindowMessage message) override { messages.push_back(std::move(message)); }
    std::vector<WindowMessage> messages;
};

/// Records message boxes and answers folder dialogs from a script.
/// Installs itself for its lifetime.
class RecordingDialogs : public UserDialogs {
public:
    RecordingDialogs();
    ~RecordingDialogs() override;
    void messageBox(const std::string& text) override { messages.push_back(text); }
    std::optional<std::string> chooseFolder(const std::string& caption,
                                            const std::string& start) override;
    std::vector<std::string> messages;
    std::vector<std::optional<std::string>> folderAnswers; // taken from the front
    std::vector<std::string> folderCaptions;

private:
    UserDialogs* previous_;
};

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
void WriteTextFile(const std::string& path, const std::string& text);
std::vector<std::uint8_t> ReadFile(const std::string& path);

/// Writes a test picture (a smooth colour pattern) in the format the
/// extension names (jpg, png, bmp, tif, ...), via Qt's image writers.
void WritePicture(const std::string& path, int width, int height, int quality = 90);

/// Runs a shell command; returns its exit code, and its output in *out.
int RunCommand(const std::string& command, std::string* out = nullptr);

/// True when the tool is on the PATH.
bool HaveTool(const std::string& name);

/// Path of a file in tests/fixtures.
std::string FixturePath(const std::string& name);
