#pragma once

#include <string>

namespace pixtrimmo {

/// The folder browser of the favourite-folder editor and the renaming page:
/// asks through Dialogs().chooseFolder with `title`, starting at the
/// file-system root. Sets `folder` to the chosen folder ending in '/';
/// leaves it unchanged when the user cancels.
void BrowseForFolder(std::string& folder, const std::string& title);

} // namespace pixtrimmo
