/*
 * Pure string rules that derive destination folders, file names and extensions from paths split at
 * '/'. Nothing here touches the disk, so the paths need not exist. A folder made by
 * DestinationFolderFor ends in a separator, which lets RelativeDestination append the rest of a
 * path to it directly.
 */
#include "files/PathRules.h"

namespace pixtrimmo {

std::string DestinationFolderFor(const std::string& sourcePath, const std::string& suffix) {
    // The file-system root keeps its separator: "/" gives "/_SUFFIX/".
    std::string base = sourcePath;
    if (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base + suffix + "/";
}

std::string RelativeDestination(const std::string& filePath, const std::string& sourcePath,
                                const std::string& folder) {
    // The cut goes by length alone, so filePath has to begin with sourcePath: "/a/b/c.png" under
    // "/a/" with folder "/a_X/" gives "/a_X/b/c.png".
    if (filePath.size() <= sourcePath.size())
        return folder;
    return folder + filePath.substr(sourcePath.size());
}

std::string ReplaceExtension(const std::string& path, const std::string& extension) {
    std::size_t nameStart = path.find_last_of('/');
    nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
    std::size_t dot = path.find_last_of('.');
    // A dot before nameStart belongs to a folder: in "/a.b/c" the dot is at 2 and the name starts
    // at 5, so the extension is appended.
    if (dot == std::string::npos || dot < nameStart)
        return path + "." + extension;
    return path.substr(0, dot) + "." + extension;
}

std::string FileNamePart(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string LowerExtension(const std::string& path) {
    std::string name = FileNamePart(path);
    std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos)
        return {};
    std::string ext = name.substr(dot);
    // Lowered by hand to stay independent of the locale; the bytes of multi-byte UTF-8 characters
    // pass unchanged.
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

std::string FolderPart(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace pixtrimmo
