#include "diagnostics/RunLog.h"

void AppendLogLine(const std::string& text, ErrorLogLines& list) {
    list.push_back(text + "\r\n");
}
