#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pixtrimmo {

/// What the command line asks of an unattended run.
struct CommandLineJob {
    std::string SourcePath;      // ends with '/'
    std::string DestinationPath; // ends with '/'; empty = derived from the source
    std::int32_t PixelSize = 0;  // the edge length
    bool Overwrite = false;
    bool Unattended = false;
};

/// The program's arguments without the program name, as main() received them.
void SetProgramArguments(std::vector<std::string> arguments);
const std::vector<std::string>& ProgramArguments();

/// What the switches gave besides the job's fields.
struct CommandLineSwitches {
    bool AnyArgument = false;
    /// The last /p: value was not a whole number; it is kept for the message.
    bool PixelValueRefused = false;
    std::string PixelValue;
};

/// Reads /s:, /d:, /o: and /p: into the job; touches no file. The switch is
/// matched without regard to case, its value keeps its case; folder values
/// end with '/'; when a switch comes more than once, the last one wins;
/// other arguments are ignored.
CommandLineSwitches ParseCommandLine(const std::vector<std::string>& arguments,
                                     CommandLineJob& job);

enum class CommandLineVerdict { NoArguments, Unattended, OpenFolder, Refused };

struct CommandLineOutcome {
    CommandLineVerdict Verdict = CommandLineVerdict::NoArguments;
    /// The text of the message box when the command line is refused.
    std::string Message;
    /// The folder to choose as the source folder (OpenFolder): absolute,
    /// ending in '/'.
    std::string Folder;
    /// Refused: what is wrong, one line for each switch ("/d: /x/ does not
    /// exist"), for standard error.
    std::vector<std::string> Faults;
};

/// The folder that a command line of bare paths names (the form "Open with"
/// of a file manager uses): no switch among the arguments, and the first
/// argument an existing folder, or a file standing for its folder. Empty
/// otherwise.
std::string FolderToOpen(const std::vector<std::string>& arguments);

/// The command-line step of the start: Unattended := false; a bare existing
/// folder or file gives OpenFolder; otherwise, with arguments, the switches
/// are read, and both folders must exist (then Unattended := true) and /p:
/// must be a whole number; otherwise the outcome is Refused.
CommandLineOutcome ReadCommandLine(const std::vector<std::string>& arguments, CommandLineJob& job);

/// The answer to --help or --version (or -h) as the only argument; empty
/// for any other command line.
std::string InformationAnswer(const std::vector<std::string>& arguments);

/// Prints a refused command line's faults on standard error, one a line.
void PrintCommandLineFaults(const CommandLineOutcome& outcome);

} // namespace pixtrimmo
