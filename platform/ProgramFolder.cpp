/*
 * Decides where the program keeps its own files, taking the first place that qualifies: the
 * environment override, the executable's folder, then a per-user configuration folder. The
 * environment and disk are consulted anew on each call, and folders other than the executable's
 * are created on the way.
 */
#include "platform/ProgramFolder.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace pixtrimmo {

namespace fs = std::filesystem;

namespace {
std::string withSeparator(std::string path) {
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

/// An installed program finds its desktop entry at the installed place
/// beside its own folder; it never writes into that folder, even when it may.
bool IsInstalled(const std::string& exeFolder) {
    const std::string mark = PIXTRIMMO_INSTALL_MARK;
    std::error_code ec;
    // An empty mark means the program never counts as installed. With the error code, a failed
    // lookup yields false instead of throwing.
    return !mark.empty() && fs::exists(fs::path(exeFolder) / mark, ec);
}
} // namespace

std::string ExecutableFolder() {
    std::error_code ec;
    // On Linux this link leads to the running program file, whatever the current folder is; that
    // folder serves only when the link cannot be read.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return withSeparator(fs::current_path().string());
    return withSeparator(exe.parent_path().string());
}

std::string ProgramFolder() {
    // A variable that is set but empty counts as unset, here and for the two below.
    if (const char* home = std::getenv("PIXTRIMMO_HOME"); home && *home) {
        std::error_code ec;
        fs::create_directories(home, ec);
        return withSeparator(home);
    }
    std::string exeFolder = ExecutableFolder();
    if (!IsInstalled(exeFolder) && access(exeFolder.c_str(), W_OK) == 0)
        return exeFolder;

    fs::path config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        config = xdg;
    else if (const char* userHome = std::getenv("HOME"); userHome && *userHome)
        config = fs::path(userHome) / ".config";
    else
        config = fs::temp_directory_path();
    config /= "pixtrimmo";
    std::error_code ec;
    fs::create_directories(config, ec);
    return withSeparator(config.string());
}

} // namespace pixtrimmo
