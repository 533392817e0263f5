/*
 * Routes message boxes to whichever dialogs are installed, falling back to a built-in object that
 * writes to standard error. One process-wide pointer holds the choice and does not own its target,
 * so installed dialogs must stay alive until they are replaced.
 */
#include "platform/Dialogs.h"

#include <cstdio>

#include "platform/PrintableText.h"

namespace pixtrimmo {

namespace {
StderrDialogs& fallback() {
    static StderrDialogs d;
    return d;
}
UserDialogs*& current() {
    static UserDialogs* d = nullptr;
    return d;
}
} // namespace

void StderrDialogs::messageBox(const std::string& text) {
    // Line breaks are unified first because PrintableText lets CR through, and a bare CR would
    // send the terminal back to the line start.
    std::fprintf(stderr, "%s\n", PrintableText(DisplayText(text)).c_str());
}

UserDialogs* InstallDialogs(UserDialogs* dialogs) {
    UserDialogs* previous = current();
    current() = dialogs;
    return previous;
}

UserDialogs& Dialogs() {
    return current() ? *current() : fallback();
}

void ShowMessage(const std::string& text) {
    Dialogs().messageBox(text);
}

std::string DisplayText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            // Skips the LF of a CR LF pair so that it counts as one break: "a\r\nb\rc" becomes
            // "a\nb\nc".
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace pixtrimmo
