#pragma once

#include <string>

namespace pixtrimmo {

// Texts that reach a terminal or the log window: control characters (ESC
// sequences and the like, from file names) are shown escaped, as `ls -b`
// does, so that a crafted name cannot rewrite the screen.

/// The text with every control character but the line breaks CR and LF,
/// DEL, the C1 controls and every byte that is not part of valid UTF-8
/// written as \xHH.
std::string PrintableText(const std::string& text);

/// A single name or path: the same, and CR and LF escaped too.
std::string PrintableName(const std::string& name);

} // namespace pixtrimmo
