#pragma once

#include <string>

namespace pixtrimmo {

/// The installed manual of the window program, an HTML page made from its
/// manual page: "pixtrimmo.html" in doc/pixtrimmo/ of the data folder beside
/// the program's folder (../share), else of the user's and the system's data
/// folders ($XDG_DATA_HOME, $XDG_DATA_DIRS). Empty when there is none.
std::string InstalledManual();

} // namespace pixtrimmo
