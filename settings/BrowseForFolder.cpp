/*
 * Asks for a folder and ends it in '/'; without a choice the caller's text stays untouched.
 */
#include "BrowseForFolder.h"

#include "Dialogs.h"

void BrowseForFolder(std::string& folder) {
    const std::optional<std::string> chosen =
        Dialogs().chooseFolder("Bitte wählen Sie einen Ordner aus:", "/");
    if (!chosen || chosen->empty())
        return;
    folder = *chosen;
    if (folder.back() != '/')
        folder += '/';
}
