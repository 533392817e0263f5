/*
 * Keeps the run log in order of reporting, newest entry last.
 */
#include "diagnostics/RunLog.h"

namespace pixtrimmo {

void AppendLogLine(const std::string& text, ErrorLogLines& list) {
    list.push_back(text + "\r\n");
}

} // namespace pixtrimmo
