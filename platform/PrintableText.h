#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pixtrimmo {

// Texts that reach a terminal, the log window or a report: control
// characters (ESC sequences and the like, from file names) are shown
// escaped, as `ls -b` does, so that a crafted name cannot rewrite the
// screen, and neither can bidirectional formatting make it read as another.

/// The text with every hidden control (IsHiddenControl) but the line breaks
/// CR and LF, and every byte that is not part of valid UTF-8, written as
/// \xHH (a character of several bytes as several).
std::string PrintableText(const std::string& text);

/// A single name or path: the same, and CR and LF escaped too.
std::string PrintableName(const std::string& name);

/// Characters never shown as they are: the C0 controls, DEL, the C1
/// controls, and the bidirectional marks, embeddings, overrides and
/// isolates (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069).
bool IsHiddenControl(char32_t code);

/// One character of a UTF-8 text: its length in bytes and its value.
struct Utf8Char {
    std::size_t length = 0; // 0: the byte there starts no valid sequence
    char32_t code = 0;
};

/// The character at `at`. Overlong forms, surrogates, values above U+10FFFF
/// and cut sequences are not valid.
Utf8Char Utf8CharAt(std::string_view text, std::size_t at);

} // namespace pixtrimmo
