#pragma once

#include <string>
#include <vector>

namespace pixtrimmo {

/// The run log: one entry per problem, each entry a text followed by CR LF.
using ErrorLogLines = std::vector<std::string>;

/// The only way entries are added: appends text + "\r\n".
void AppendLogLine(const std::string& text, ErrorLogLines& list);

} // namespace pixtrimmo
