/*
 * Turns the program's arguments into a verdict: open the window, open it on a folder, run
 * unattended, or refuse. ReadCommandLine first tries the arguments as a bare path through
 * FolderToOpen, and only when that gives nothing does ParseCommandLine read the switches into the
 * job. Both folders are then checked on disk. A refusal carries a text for a message box and
 * separate fault lines, which PrintCommandLineFaults writes to standard error. The argument list
 * itself is stored once per process and handed out by reference.
 */
#include "app/CommandLine.h"

#include <charconv>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/FileSystem.h"
#include "platform/PrintableText.h"

namespace pixtrimmo {

namespace {

// Built on first use, so no start-up order matters. ProgramArguments returns a reference to this
// list, so a later SetProgramArguments changes what holders of that reference see.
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

// An empty folder becomes "/", the file-system root.
std::string WithSeparator(std::string folder) {
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

/// A signed decimal whole number of 32 bits, nothing before or after it.
bool ReadWholeNumber(const std::string& text, std::int32_t& value) {
    const char* first = text.data();
    const char* last = first + text.size();
    // std::from_chars takes a minus but no plus, so one plus is skipped by hand. "+-5" has to be
    // turned away here, since the rest would read as -5.
    if (first != last && *first == '+') {
        ++first;
        if (first != last && *first == '-')
            return false;
    }
    if (first == last)
        return false;
    const auto [end, error] = std::from_chars(first, last, value);
    // The end test refuses "800px"; a number beyond 32 bits, such as 2147483648, comes back as an
    // error.
    return error == std::errc() && end == last;
}

/// What is wrong with a folder switch's value; empty when it is a folder.
std::string FolderFault(const char* name, std::string folder) {
    const std::string head = std::string(name) + " ";
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back(); // as given: a file named with a '/' behind it is no folder either
    if (folder.empty())
        return head + "is missing (for example " + name + "/home/anna/Fotos)";
    std::error_code ec;
    // The not_found test stands before the test of ec, because the library may set ec for a
    // missing path as well, and the user would then read "cannot be read".
    const auto status = std::filesystem::status(folder, ec);
    if (status.type() == std::filesystem::file_type::not_found)
        return head + folder + " does not exist";
    if (ec)
        return head + folder + " cannot be read (" + ec.message() + ")";
    if (status.type() != std::filesystem::file_type::directory)
        return head + folder + " is not a folder";
    return {};
}

// Arguments shorter than three characters are fine: substr(0, 3) returns what there is.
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

CommandLineSwitches ParseCommandLine(const std::vector<std::string>& arguments,
                                     CommandLineJob& job) {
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
            // Any other answer means no, so "/o:no" behind "/o:yes" switches overwriting off
            // again.
            job.Overwrite = answer == "ja" || answer == "y" || answer == "yes";
        } else if (key == "/p:") {
            std::int32_t size = 0;
            // The number goes into a local first, so a refused value leaves job.PixelSize as it
            // was. The flag follows the last /p: alone: "/p:abc /p:800" is accepted with 800.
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
    // One switch anywhere makes the whole line a switch line, even when the first argument is an
    // existing folder.
    for (const std::string& argument : arguments)
        if (IsSwitch(argument))
            return {};
    namespace fs = std::filesystem;
    std::error_code ec;
    // A relative path is resolved against the current folder, and "." and ".." are folded by text
    // alone, without following links.
    fs::path path = fs::absolute(arguments.front(), ec).lexically_normal();
    if (ec)
        return {};
    if (!DirectoryExists(path.string())) {
        if (!FileExists(path.string()))
            return {};
        // A file stands for its folder: "/home/a/x.jpg" gives "/home/a/".
        path = path.parent_path();
    }
    return WithSeparator(path.string());
}

CommandLineOutcome ReadCommandLine(const std::vector<std::string>& arguments, CommandLineJob& job) {
    job.Unattended = false;
    // On this way out no switch is read, so the job keeps its other fields.
    if (std::string folder = FolderToOpen(arguments); !folder.empty())
        return {CommandLineVerdict::OpenFolder, {}, std::move(folder), {}};
    const CommandLineSwitches switches = ParseCommandLine(arguments, job);
    if (!switches.AnyArgument)
        return {};
    // The switches are already in the job here, also when the line is refused, since the message
    // below quotes them.
    if (DirectoryExists(job.SourcePath) && DirectoryExists(job.DestinationPath) &&
        !switches.PixelValueRefused) {
        job.Unattended = true;
        return {CommandLineVerdict::Unattended, {}, {}, {}};
    }
    std::string message =
        "Error on Commandline - please verify :\r\rSourcePath [ /s: ]  = " + job.SourcePath + "\r" +
        "DestPath [ /d: ] = " + job.DestinationPath;
    if (switches.PixelValueRefused)
        message += "\rPixelSize [ /p: ] = " + switches.PixelValue + "   (not a whole number)";
    CommandLineOutcome outcome{CommandLineVerdict::Refused, message, {}, {}};
    // Both folders are examined, so one refusal can report a fault for each.
    for (const auto& [name, folder] :
         {std::pair{"/s:", job.SourcePath}, std::pair{"/d:", job.DestinationPath}})
        if (std::string fault = FolderFault(name, folder); !fault.empty())
            outcome.Faults.push_back(std::move(fault));
    if (switches.PixelValueRefused)
        outcome.Faults.push_back("/p: " + switches.PixelValue + " is not a whole number");
    return outcome;
}

std::string InformationAnswer(const std::vector<std::string>& arguments) {
    if (arguments.size() != 1)
        return {};
    // The version macro has to expand to a string literal, because it is joined to its neighbours
    // at compile time.
    if (arguments[0] == "--version")
        return "pixtrimmo " PIXTRIMMO_VERSION "\n";
    if (arguments[0] != "--help" && arguments[0] != "-h")
        return {};
    return "Usage: pixtrimmo [FOLDER | FILE]\n"
           "       pixtrimmo /s:SOURCE /d:DESTINATION [/p:PIXELS] [/o:yes]\n"
           "       pixtrimmo --help | --version\n"
           "\n"
           "Shrinks photographs. Without arguments the window opens; a folder (or a\n"
           "file standing for its folder) opens the window on it.\n"
           "\n"
           "Unattended, without questions, and ending by itself:\n"
           "  /s:SOURCE       the source folder\n"
           "  /d:DESTINATION  the destination folder (it must exist)\n"
           "  /p:PIXELS       the edge length: every BMP becomes a JPEG of quality 90 and\n"
           "                  every JPEG is scaled, both to PIXELS\n"
           "  /o:yes          replace destination files that exist\n"
           "Without a display the unattended run prints its progress and run log on\n"
           "standard error.\n"
           "\n"
           "Exit status: 0 when the unattended run logged nothing, 1 when it logged\n"
           "problems, 2 on a refused command line. For scripts, see also\n"
           "pixtrimmo-batch(1).\n";
}

void PrintCommandLineFaults(const CommandLineOutcome& outcome) {
    // The faults quote text as it was typed, so each passes through PrintableText on its way out.
    for (const std::string& fault : outcome.Faults)
        std::fprintf(stderr, "pixtrimmo: %s\n", PrintableText(fault).c_str());
    std::fflush(stderr);
}

} // namespace pixtrimmo
