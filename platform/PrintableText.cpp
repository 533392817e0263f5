/*
 * Makes text fit for display by replacing hidden controls and invalid UTF-8 bytes with \xHH.
 * Escaped walks the text one character at a time: Utf8CharAt decodes and validates,
 * IsHiddenControl classifies, and AppendEscaped writes the replacement. The two public functions
 * differ only in whether CR and LF survive.
 */
#include "platform/PrintableText.h"

#include <cstdint>

namespace pixtrimmo {

namespace {

void AppendEscaped(std::string& out, unsigned char byte) {
    static const char Hex[] = "0123456789abcdef";
    out += "\\x";
    out += Hex[byte >> 4];
    out += Hex[byte & 0x0F];
}

std::string Escaped(const std::string& text, bool keepLineBreaks) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Char c = Utf8CharAt(text, i);
        const bool lineBreak = c.code == '\r' || c.code == '\n';
        if (c.length == 0 || (IsHiddenControl(c.code) && !(lineBreak && keepLineBreaks))) {
            // An invalid byte is escaped alone and decoding resumes at the next one, so a damaged
            // sequence does not swallow the valid text after it. A valid but hidden character is
            // escaped whole: U+202E becomes "\xe2\x80\xae".
            const std::size_t length = c.length == 0 ? 1 : c.length;
            for (std::size_t k = 0; k < length; ++k)
                AppendEscaped(out, static_cast<unsigned char>(text[i + k]));
            i += length;
            continue;
        }
        out.append(text, i, c.length);
        i += c.length;
    }
    return out;
}

} // namespace

bool IsHiddenControl(char32_t code) {
    // Tab falls below 0x20 and is therefore escaped too.
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x061C || code == 0x200E ||
           code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069);
}

Utf8Char Utf8CharAt(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    // Read without a bounds check, so `at` must be less than text.size().
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return {1, lead};
    std::size_t length = 0;
    std::uint32_t code = 0;
    // C0 and C1 could only start overlong two-byte forms, so they are left out here, and the
    // overlong test below needs only lengths 3 and 4.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return {};
    }
    if (at + length > text.size())
        return {};
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(k) & 0xC0) != 0x80)
            return {};
        // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes (3 << 6) | 0x29 =
        // 0xE9.
        code = (code << 6) | (byte(k) & 0x3F);
    }
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    // F4 may still lead beyond the Unicode range, as F4 90 80 80 gives 0x110000, so the upper
    // limit is tested on the decoded value.
    if (overlong || surrogate || code > 0x10FFFF)
        return {};
    return {length, code};
}

std::string PrintableText(const std::string& text) {
    return Escaped(text, true);
}

std::string PrintableName(const std::string& name) {
    return Escaped(name, false);
}

} // namespace pixtrimmo
