#pragma once

#include <string>

namespace pixtrimmo {

// The one place where the picture libraries' warnings and errors (libtiff,
// FreeImage, libheif, Exiv2) end up. Nothing reaches the terminal unless
// verbose output is switched on; then every message goes to standard error,
// prefixed with the file it came from. The last error of a file is kept as
// the reason when that file cannot be read.

enum class LibraryMessageLevel { Warning, Error };

/// Routes libtiff's messages here (FreeImage's decoder routes its own).
/// Idempotent; the loader calls it before every file, as other readers may
/// have redirected libtiff.
void InstallLibraryMessageHandlers();

/// On: messages are printed to standard error. Off (the default): kept quiet.
void SetLibraryMessagesVerbose(bool verbose);
bool LibraryMessagesVerbose();

/// One message of a library, about the current file.
void ReportLibraryMessage(LibraryMessageLevel level, const std::string& library,
                          const std::string& text);

/// Names the file the libraries are working on (on this thread) while it
/// lives and collects the file's last error; the previous file comes back
/// at its end.
class LibraryMessageScope {
public:
    explicit LibraryMessageScope(const std::string& path);
    ~LibraryMessageScope();
    LibraryMessageScope(const LibraryMessageScope&) = delete;
    LibraryMessageScope& operator=(const LibraryMessageScope&) = delete;

    /// The last error reported about the file so far; empty when none.
    const std::string& lastError() const { return lastError_; }

private:
    friend void ReportLibraryMessage(LibraryMessageLevel, const std::string&, const std::string&);
    std::string path_;
    std::string lastError_;
    LibraryMessageScope* previous_;
};

} // namespace pixtrimmo
