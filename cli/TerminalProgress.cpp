/*
 * Keeps a single progress line on a terminal by rewriting it in place. The counts and the text
 * arrive through separate calls, each of which stores its part and redraws the whole line. The
 * line ends without a line break, so other output to the terminal needs clearLine first, as
 * TerminalDialogs does before a message box.
 */
#include "cli/TerminalProgress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/PrintableText.h"

namespace pixtrimmo {

namespace {

int TerminalWidth(std::FILE* out) {
    struct winsize ws {};
    // A failed query or a reported width of ten columns or less, 0 included, falls back to 80.
    if (::ioctl(::fileno(out), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 10)
        return ws.ws_col;
    return 80;
}

/// Shortens a text to `width` characters (UTF-8 aware), keeping its end.
std::string KeepEnd(const std::string& text, std::size_t width) {
    std::size_t chars = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx; leaving them out counts characters, not
    // bytes.
    for (unsigned char c : text)
        chars += (c & 0xC0) != 0x80 ? 1 : 0;
    if (chars <= width)
        return text;
    std::size_t skip = chars - width + 3;
    std::size_t i = 0;
    for (; i < text.size() && skip > 0; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && --skip == 0)
            break;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
        ++i;
    return "..." + text.substr(i);
}

} // namespace

TerminalProgress::TerminalProgress(std::FILE* out)
    : out_(out), terminal_(::isatty(::fileno(out))) {}

TerminalProgress::~TerminalProgress() {
    clearLine();
}

void TerminalProgress::progress(long number, long total) {
    // The end mark leaves the last counts alone, so filesDone still answers correctly after the
    // run.
    if (total != 0) {
        done_ = number;
        total_ = total;
    }
    draw();
}

void TerminalProgress::current(const std::string& text) {
    current_ = PrintableName(text); // one line, no control characters
    draw();
}

void TerminalProgress::draw() {
    if (!terminal_)
        return;
    std::string line = std::to_string(done_) + "/" + std::to_string(total_) + "  ";
    const int width = TerminalWidth(out_) - 1;
    // The sizes are compared before subtracting because an unsigned difference below zero would
    // wrap to a huge width.
    line += KeepEnd(current_, width > static_cast<int>(line.size())
                                  ? static_cast<std::size_t>(width) - line.size()
                                  : 0);
    // The carriage return goes back to the first column and ESC [K erases to the line's end, so a
    // shorter text leaves no remains of a longer one.
    std::fprintf(out_, "\r\033[K%s", line.c_str());
    std::fflush(out_);
    lineShown_ = true;
}

void TerminalProgress::clearLine() {
    if (!lineShown_)
        return;
    std::fprintf(out_, "\r\033[K");
    std::fflush(out_);
    lineShown_ = false;
}

void TerminalDialogs::messageBox(const std::string& text) {
    ++shown_;
    progress_.clearLine();
    StderrDialogs::messageBox(text);
}

} // namespace pixtrimmo
