/*
 * Asks for a folder and changes the caller's string only for a non-empty answer, adding a missing
 * final '/'.
 */
#include "app/BrowseForFolder.h"

#include "platform/Dialogs.h"

namespace pixtrimmo {

void BrowseForFolder(std::string& folder, const std::string& title) {
    const std::optional<std::string> chosen = Dialogs().chooseFolder(title, "/");
    if (!chosen || chosen->empty())
        return;
    folder = *chosen;
    if (folder.back() != '/')
        folder += '/';
}

} // namespace pixtrimmo
