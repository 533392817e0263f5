#include "app/CommandLine.h"

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/FileSystem.h"

namespace {

std::vector<std::string>& Arguments() {
    static std::vector<std::string> arguments;
    return arguments;
}

std::string LowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string WithSeparator(std::string folder) {
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

/// A signed decimal whole number of 32 bits, nothing before or after it.
bool ReadWholeNumber(const std::string& text, std::int32_t& value) {
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+') {
        ++first;
        if (first != last && *first == '-')
            return false;
    }
    if (first == last)
        return false;
    const auto [end, error] = std::from_chars(first, last, value);
    return error == std::errc() && end == last;
}

bool IsSwitch(const std::string& argument) {
    const std::string key = LowerAscii(argument.substr(0, 3));
    return key == "/s:" || key == "/d:" || key == "/o:" || key == "/p:";
}

} // namespace

void SetProgramArguments(std::vector<std::string> arguments) {
    Arguments() = std::move(arguments);
}

const std::vector<std::string>& ProgramArguments() {
    return Arguments();
}

CommandLineSwitches ParseCommandLine(const std::vector<std::string>& arguments, ResizeJob& job) {
    CommandLineSwitches switches;
    switches.AnyArgument = !arguments.empty();
    for (const std::string& argument : arguments) {
        const std::string key = LowerAscii(argument.substr(0, 3));
        const std::string value = argument.size() > 3 ? argument.substr(3) : std::string();
        if (key == "/s:") {
            job.SourcePath = WithSeparator(value);
        } else if (key == "/d:") {
            job.DestinationPath = WithSeparator(value);
        } else if (key == "/o:") {
            const std::string answer = LowerAscii(value);
            job.Overwrite = answer == "ja" || answer == "y" || answer == "yes";
        } else if (key == "/p:") {
            std::int32_t size = 0;
            switches.PixelValueRefused = !ReadWholeNumber(value, size);
            switches.PixelValue = value;
            if (!switches.PixelValueRefused)
                job.PixelSize = size;
        }
    }
    return switches;
}

std::string FolderToOpen(const std::vector<std::string>& arguments) {
    if (arguments.empty() || arguments.front().empty())
        return {};
    for (const std::string& argument : arguments)
        if (IsSwitch(argument))
            return {};
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path path = fs::absolute(arguments.front(), ec).lexically_normal();
    if (ec)
        return {};
    if (!DirectoryExists(path.string())) {
        if (!FileExists(path.string()))
            return {};
        path = path.parent_path();
    }
    return WithSeparator(path.string());
}

CommandLineOutcome ReadCommandLine(const std::vector<std::string>& arguments, ResizeJob& job) {
    job.Unattended = false;
    if (std::string folder = FolderToOpen(arguments); !folder.empty())
        return {CommandLineVerdict::OpenFolder, {}, std::move(folder)};
    const CommandLineSwitches switches = ParseCommandLine(arguments, job);
    if (!switches.AnyArgument)
        return {};
    if (DirectoryExists(job.SourcePath) && DirectoryExists(job.DestinationPath) &&
        !switches.PixelValueRefused) {
        job.Unattended = true;
        return {CommandLineVerdict::Unattended, {}};
    }
    std::string message =
        "Error on Commandline - please verify :\r\rSourcePath [ /s: ]  = " + job.SourcePath + "\r" +
        "DestPath [ /d: ] = " + job.DestinationPath;
    if (switches.PixelValueRefused)
        message += "\rPixelSize [ /p: ] = " + switches.PixelValue + "   (not a whole number)";
    return {CommandLineVerdict::Refused, message};
}
