#pragma once

#include <string>

namespace pixtrimmo {

/// Reports an unexpected failure caught by a guarded block: a modal message
/// "DbgMsg:  Exception in " + where + " in line " + line.
void DbgMsg(const std::string& where, int line);
void DbgMsg(const std::string& where, const std::string& line);

/// The text that DbgMsg shows.
std::string DbgMsgText(const std::string& where, const std::string& line);

} // namespace pixtrimmo
