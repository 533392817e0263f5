/*
 * Renames the camera pictures of a chosen folder in one pass: browse, list, then per file build
 * the new path and rename. A cancelled dialog or a failed listing ends the run with 0.
 */
#include "rename/CameraRenamer.h"

#include <exception>

#include "rename/CameraNameRules.h"
#include "diagnostics/DbgMsg.h"
#include "platform/Dialogs.h"

namespace pixtrimmo {

int TreeRenameCameraFiles(int format, const FolderBrowser& browse, const CameraRenameSteps& steps) {
    std::string folder;
    browse(folder);
    if (folder.empty())
        return 0;

    std::unique_ptr<FileList> files;
    try {
        steps.listFiles(files, folder, "jpg");
    } catch (const std::exception&) {
        DbgMsg("TreeRenameCameraFiles() - GetFileListEx", 413);
        return 0;
    }
    if (!files)
        return 0;

    int renamed = 0;
    for (const std::string& path : *files) {
        std::string newPath = path;
        // Caught per file, so that one failure is logged and the loop goes on with the next file.
        try {
            newPath = CameraFileNewPath(path, format, FileAgePacked(path));
            // An unchanged path means the rules gave no new name, so no rename is tried.
            if (newPath != path && steps.renameFile(path, newPath))
                ++renamed;
        } catch (const std::exception&) {
            DbgMsg("TreeRenameCameraFiles() - AssignFile", 429);
        }
        ShowMessage("result:\tNewFileList =\t" + newPath);
    }
    return renamed;
}

int RenameCameraFiles(int selectedItem, const FolderBrowser& browse) {
    int format = RenameFormatForItem(selectedItem);
    return format == 0 ? 0 : TreeRenameCameraFiles(format, browse);
}

} // namespace pixtrimmo
