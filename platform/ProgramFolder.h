#pragma once

#include <string>

namespace pixtrimmo {

/// The folder in which the program keeps its own files (settings, language
/// files, saved log), with a trailing separator: $PIXTRIMMO_HOME when set,
/// else the folder of the running program file when it can be written and the
/// program is not an installed one (found by its desktop entry in the data
/// folder beside the program's folder), else the per-user configuration folder
/// ($XDG_CONFIG_HOME/pixtrimmo or ~/.config/pixtrimmo), created on demand.
std::string ProgramFolder();

/// The folder of the running program file, with a trailing separator.
std::string ExecutableFolder();

} // namespace pixtrimmo
