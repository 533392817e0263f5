/*
 * Hands out empty lists, created when the caller has none and cleared otherwise, and supports no
 * extension.
 */
#include "FileLists.h"

// Placeholder until the file lists land.
int GetFileListEx(std::unique_ptr<FileList>& list, const std::string& root, const std::string&) {
    // Returns before the list is created, so a null list stays null.
    if (root.empty())
        return -1;
    if (!list)
        list = std::make_unique<FileList>();
    list->clear();
    return 0;
}

int GetFileList(std::unique_ptr<FileList>& list, const std::string&, const std::string&) {
    if (!list)
        list = std::make_unique<FileList>();
    list->clear();
    return 0;
}

// ConvertPICsWholeTree2 takes a size below 1 as a failed save.
std::int64_t GetFileSizeByName(const std::string&) { return -1; }

const std::vector<std::string>& SupportedImageExtensions() {
    static const std::vector<std::string> table;
    return table;
}

bool IsSupportedImageFile(const std::string&) { return false; }
