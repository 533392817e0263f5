#pragma once

#include <functional>
#include <memory>
#include <string>

#include "files/FileLists.h"
#include "platform/FileSystem.h"

namespace pixtrimmo {

/// Asks the user for a folder: sets it (ending in '/') or leaves it empty.
using FolderBrowser = std::function<void(std::string& folder)>;

/// The file-system steps of a renaming run, replaceable in tests.
struct CameraRenameSteps {
    std::function<int(std::unique_ptr<FileList>&, const std::string&, const std::string&)>
        listFiles = GetFileListEx;
    std::function<bool(const std::string& from, const std::string& to)> renameFile =
        RenameNoReplace;
};

/// Asks for a folder with `browse` and gives every camera-named JPEG file of
/// its tree a name built from its date in the format (bits of
/// CameraNameFormat). An existing file is never replaced. Shows the new path
/// of every listed file in a message box. Returns the number of files
/// renamed; 0 when cancelled.
int TreeRenameCameraFiles(int format, const FolderBrowser& browse,
                          const CameraRenameSteps& steps = {});

/// The renaming page's action: runs TreeRenameCameraFiles with the format of
/// the selected item of the format radio group (no run for no item or an
/// unknown index); the number of files renamed.
int RenameCameraFiles(int selectedItem, const FolderBrowser& browse);

} // namespace pixtrimmo
