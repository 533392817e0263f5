#pragma once

#include <string>

namespace pixtrimmo {

/// The folder a run writes into when the caller gives none:
/// "/a/" + "_MAXSIZE1024" gives "/a_MAXSIZE1024/", "/" gives "/_MAXSIZE1024/".
std::string DestinationFolderFor(const std::string& sourcePath, const std::string& suffix);

/// `folder` followed by the part of `filePath` after the first
/// sourcePath.size() characters.
std::string RelativeDestination(const std::string& filePath, const std::string& sourcePath,
                                const std::string& folder);

/// The path with the extension of its file-name part replaced by `extension`
/// (given without dot); a name without dot gets "." + extension appended.
std::string ReplaceExtension(const std::string& path, const std::string& extension);

/// The file-name part of a path (after the last separator).
std::string FileNamePart(const std::string& path);

/// The extension of the file-name part with its dot, ASCII letters lowered;
/// empty when the name has no dot.
std::string LowerExtension(const std::string& path);

/// The folder part of a path, with its trailing separator.
std::string FolderPart(const std::string& path);

} // namespace pixtrimmo
