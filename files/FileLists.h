#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pixtrimmo {

/// A file list owned by the caller; the listing functions create it when the
/// caller hands in none (a null pointer).
using FileList = std::vector<std::string>;

/// The reason given for a FIFO, device or socket, which is never opened.
inline const std::string NotARegularFileText = "not a regular file";

/// A folder of the tree that could not be read, and the system's reason; or
/// (with `notAFile`) a FIFO, device or socket that carries a picture's name.
struct ListingProblem {
    std::string folder;
    int error = 0;
    bool notAFile = false;
};

/// Full paths of all files of the tree below `root` whose names carry one of
/// the extensions (dot-separated list, empty = every file), sorted without
/// regard to case. -1 when `root` is empty (the list is then untouched),
/// otherwise the number of entries. Folders that cannot be read add nothing.
int GetFileListEx(std::unique_ptr<FileList>& list, const std::string& root,
                  const std::string& extensions);
/// A folder whose tree a listing leaves out, wherever the walk comes to it
/// (through a link too): a run's destination inside its source tree.
struct LeftOutFolder {
    std::string path;
    bool reached = false; // the walk came to it
};

/// GetFileListEx; the folders that could not be read are added to `problems`
/// (a root that does not exist is none: the list is just empty), and the
/// tree of `leftOut` is not listed.
int GetFileListTelling(std::unique_ptr<FileList>& list, const std::string& root,
                       const std::string& extensions, std::vector<ListingProblem>& problems,
                       LeftOutFolder* leftOut = nullptr);

/// A listed path that a run leaves out, and why.
struct ListedPathProblem {
    enum Kind { Outside, Missing, NotAFile } kind;
    std::string path;
    std::string reason; // Missing, NotAFile: the system's reason
};

/// Those of the listed paths (absolute or relative to `root`) that carry one
/// of the extensions and lie in no hidden folder and not below `leftOut`, in
/// their order and each once. A path outside `root`, one where nothing is
/// and one that is no readable file are added to `problems` and left out.
FileList ListedFiles(const std::string& root, const std::vector<std::string>& files,
                     const std::string& extensions, std::vector<ListedPathProblem>& problems,
                     const std::string& leftOut = {});

/// Bare names of the files of one folder matching the mask (one extension,
/// empty or "." = every file), sorted. Returns the number of entries. An
/// empty folder name lists nothing and sets `problem` (where given) to the
/// message the user is shown.
int GetFileList(std::unique_ptr<FileList>& list, const std::string& folder, const std::string& mask,
                std::string* problem = nullptr);

/// Size of the file in bytes, -1 when there is no such file. Throws
/// std::runtime_error when an existing file cannot be opened.
std::int64_t GetFileSizeByName(const std::string& path);

/// The 51 extensions (with dot, lower case) of the pictures that the
/// interactive conversions take, in table order: FreeImage's formats, then
/// HEIF and AVIF.
const std::vector<std::string>& SupportedImageExtensions();

/// True when the lower-cased extension of the name is in the table.
bool IsSupportedImageFile(const std::string& fileName);

} // namespace pixtrimmo
