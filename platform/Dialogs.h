#pragma once

#include <optional>
#include <string>

namespace pixtrimmo {

/// Every modal message box and folder dialog goes through this interface, so
/// that the windows show real dialogs, tests script the answers and an
/// unattended run never waits for a person.
class UserDialogs {
public:
    virtual ~UserDialogs() = default;
    /// A modal message box with an OK button. "\r" in the text is a line break.
    virtual void messageBox(const std::string& text) = 0;
    /// A folder dialog; nullopt when cancelled.
    virtual std::optional<std::string> chooseFolder(const std::string& caption,
                                                    const std::string& startFolder) = 0;
    /// A dialog that asks where to save a file, `suggested` (a path) filled
    /// in; nullopt when cancelled, and wherever no person can answer.
    virtual std::optional<std::string> chooseSaveFile(const std::string& /*caption*/,
                                                      const std::string& /*suggested*/) {
        return std::nullopt;
    }
};

/// Writes message boxes to standard error and cancels every folder dialog.
class StderrDialogs : public UserDialogs {
public:
    void messageBox(const std::string& text) override;
    std::optional<std::string> chooseFolder(const std::string&, const std::string&) override {
        return std::nullopt;
    }
};

/// Installs the dialogs in use (null: back to StderrDialogs); returns the previous ones.
UserDialogs* InstallDialogs(UserDialogs* dialogs);
UserDialogs& Dialogs();

/// Installs dialogs for a scope and puts the former ones back at its end.
class ScopedDialogs {
public:
    explicit ScopedDialogs(UserDialogs* dialogs) : previous_(InstallDialogs(dialogs)) {}
    ~ScopedDialogs() { InstallDialogs(previous_); }
    ScopedDialogs(const ScopedDialogs&) = delete;
    ScopedDialogs& operator=(const ScopedDialogs&) = delete;

private:
    UserDialogs* previous_;
};

/// Shorthand for Dialogs().messageBox(text).
void ShowMessage(const std::string& text);

/// The text as it is displayed: every "\r\n" and every lone "\r" becomes "\n".
std::string DisplayText(const std::string& text);

} // namespace pixtrimmo
