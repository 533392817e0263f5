/*
 * Gathers library messages on one path: libtiff's printf-style callbacks are formatted into
 * strings and, like the finished texts of other callers, go through ReportLibraryMessage. That
 * function first stores an error in the thread's innermost scope, then prints the message if
 * verbose output is on. The scopes form a stack per thread, linked through previous_, so they must
 * end in the reverse order of their creation.
 */
#include "engine/codecs/LibraryMessages.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include <tiffio.h>

#include "platform/PrintableText.h"

namespace pixtrimmo {

namespace {

std::atomic<bool> verboseOutput{false};
std::mutex printing;
thread_local LibraryMessageScope* currentScope = nullptr;

std::string Format(const char* format, va_list args) {
    // The measuring pass uses up the list it is given, so it runs on a copy and leaves args for
    // the writing pass.
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0)
        return {};
    // One byte more for the terminating zero: a text of 3 characters gets 4 bytes and is cut back
    // to 3.
    std::string text(std::size_t(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(std::size_t(length));
    return text;
}

/// libtiff's module name (the routine that complains) leads its text.
void ReportTiff(LibraryMessageLevel level, const char* module, const char* format, va_list args) {
    std::string text = Format(format, args);
    if (module != nullptr && *module != '\0')
        text = std::string(module) + ": " + text;
    ReportLibraryMessage(level, "libtiff", text);
}

void OnTiffWarning(const char* module, const char* format, va_list args) {
    ReportTiff(LibraryMessageLevel::Warning, module, format, args);
}

void OnTiffError(const char* module, const char* format, va_list args) {
    ReportTiff(LibraryMessageLevel::Error, module, format, args);
}

} // namespace

void InstallLibraryMessageHandlers() {
    TIFFSetWarningHandler(OnTiffWarning);
    TIFFSetErrorHandler(OnTiffError);
}

void SetLibraryMessagesVerbose(bool verbose) {
    verboseOutput = verbose;
}

bool LibraryMessagesVerbose() {
    return verboseOutput;
}

void ReportLibraryMessage(LibraryMessageLevel level, const std::string& library,
                          const std::string& text) {
    LibraryMessageScope* scope = currentScope;
    // Errors are kept before the verbose check, so a quiet run has a reason to show too; a later
    // error replaces an earlier one.
    if (scope != nullptr && level == LibraryMessageLevel::Error)
        scope->lastError_ = text;
    if (!verboseOutput)
        return;
    std::string line = scope != nullptr ? scope->path_ + ": " : std::string();
    line += library + (level == LibraryMessageLevel::Error ? " error: " : " warning: ") + text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    // The name leads the line, and libraries quote it in their texts too:
    // the whole line is escaped, as one line.
    line = PrintableName(line);
    const std::lock_guard<std::mutex> lock(printing);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

// An empty path takes over the name of the enclosing scope, but errors stay with the inner scope
// and are not passed outwards.
LibraryMessageScope::LibraryMessageScope(const std::string& path)
    : path_(path.empty() && currentScope ? currentScope->path_ : path), previous_(currentScope) {
    currentScope = this;
}

LibraryMessageScope::~LibraryMessageScope() {
    currentScope = previous_;
}

} // namespace pixtrimmo
