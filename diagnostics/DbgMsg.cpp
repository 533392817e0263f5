#include "diagnostics/DbgMsg.h"

#include "platform/Dialogs.h"

namespace pixtrimmo {

std::string DbgMsgText(const std::string& where, const std::string& line) {
    return "DbgMsg:  Exception in " + where + " in line " + line;
}

void DbgMsg(const std::string& where, int line) {
    DbgMsg(where, std::to_string(line));
}

void DbgMsg(const std::string& where, const std::string& line) {
    ShowMessage(DbgMsgText(where, line));
}

} // namespace pixtrimmo
