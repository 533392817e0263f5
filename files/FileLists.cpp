#include "files/FileLists.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <tuple>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCollator>
#include <QString>

#include "platform/FileSystem.h"
#include "files/PathRules.h"

namespace pixtrimmo {

namespace fs = std::filesystem;

namespace {

const std::string AnyFile = "*";

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return LowerAscii(x) == LowerAscii(y);
           });
}

/// A name matches when it ends with "." + extension (any letter case); "*" matches all.
bool MatchesExtension(const std::string& name, const std::string& extension) {
    if (extension == AnyFile)
        return true;
    if (name.size() < extension.size() + 1)
        return false;
    std::size_t dot = name.size() - extension.size() - 1;
    return name[dot] == '.' && EqualNoCase(name.substr(dot + 1), extension);
}

/// The extension text split at its dots; a leading dot is dropped, empty parts
/// are skipped, and an empty result stands for every file.
std::vector<std::string> SplitExtensions(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = !text.empty() && text[0] == '.' ? 1 : 0;
    while (start <= text.size()) {
        std::size_t dot = text.find('.', start);
        std::string part =
            text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (!part.empty())
            parts.push_back(part);
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    if (parts.empty())
        parts.push_back(AnyFile);
    return parts;
}

void ResetList(std::unique_ptr<FileList>& list) {
    if (!list)
        list = std::make_unique<FileList>();
    list->clear();
}

enum class EntryKind { File, Folder, Other };

/// Folders and files are judged through links; a link that leads nowhere
/// counts as a file (loading it fails later like any unreadable file). FIFOs,
/// sockets and devices are never listed: opening them could block the run;
/// the run is told about those with a picture's name.
EntryKind KindOf(const fs::directory_entry& entry) {
    std::error_code ec;
    fs::file_status status = entry.status(ec);
    if (ec || status.type() == fs::file_type::not_found)
        return entry.is_symlink(ec) ? EntryKind::File : EntryKind::Other;
    if (status.type() == fs::file_type::directory)
        return EntryKind::Folder;
    if (status.type() == fs::file_type::regular)
        return EntryKind::File;
    return EntryKind::Other;
}

struct FolderId {
    dev_t dev;
    ino_t ino;
    bool operator<(const FolderId& o) const { return std::tie(dev, ino) < std::tie(o.dev, o.ino); }
    bool operator==(const FolderId&) const = default;
};

class TreeWalker {
public:
    TreeWalker(FileList& list, const std::string& extension, std::vector<ListingProblem>* problems,
               std::optional<FolderId> leftOut = std::nullopt)
        : list_(list), extension_(extension), problems_(problems), leftOut_(leftOut) {}

    /// Whether the walk came to the folder it leaves out.
    bool reachedLeftOut() const { return reachedLeftOut_; }

    void walk(const std::string& folder, bool root = true) {
        // Each folder once, so that a link back up the tree cannot loop.
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0) {
            if (!(root && errno == ENOENT))
                tell(folder, errno);
            return;
        }
        const FolderId id{st.st_dev, st.st_ino};
        if (leftOut_ && id == *leftOut_) {
            reachedLeftOut_ = true;
            return;
        }
        if (!visited_.insert(id).second)
            return;
        std::vector<std::string> subFolders;
        std::error_code ec;
        fs::directory_iterator it(folder, ec);
        for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
            std::string name = it->path().filename().string();
            switch (KindOf(*it)) {
            case EntryKind::File:
                if (MatchesExtension(name, extension_))
                    list_.push_back(folder + name);
                break;
            case EntryKind::Folder:
                if (!IsHiddenName(name))
                    subFolders.push_back(folder + name + "/");
                break;
            case EntryKind::Other:
                // Never opened, but named: a picture that is not a file.
                if (problems_ && MatchesExtension(name, extension_) && IsSupportedImageFile(name))
                    problems_->push_back({folder + name, 0, true});
                break;
            }
        }
        if (ec)
            tell(folder, ec.value());
        for (const std::string& sub : subFolders)
            walk(sub, false);
    }

private:
    void tell(const std::string& folder, int error) {
        if (problems_)
            problems_->push_back({folder, error});
    }

    FileList& list_;
    const std::string& extension_;
    std::vector<ListingProblem>* problems_;
    std::optional<FolderId> leftOut_;
    bool reachedLeftOut_ = false;
    std::set<FolderId> visited_;
};

/// The identity of the folder at `path`; none when there is none.
std::optional<FolderId> FolderIdOf(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return FolderId{st.st_dev, st.st_ino};
}

/// Locale-aware and without regard to case (case folded first: the C locale's
/// collation keys would keep the case); equal texts fall back to their bytes
/// so that the order is the same on every run.
void SortList(FileList& list) {
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<std::pair<QCollatorSortKey, std::size_t>> keys;
    keys.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i)
        keys.emplace_back(collator.sortKey(QString::fromStdString(list[i]).toCaseFolded()), i);
    std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        int c = a.first.compare(b.first);
        return c != 0 ? c < 0 : list[a.second] < list[b.second];
    });
    FileList sorted;
    sorted.reserve(list.size());
    for (const auto& key : keys)
        sorted.push_back(std::move(list[key.second]));
    list = std::move(sorted);
}

std::string WithSeparator(const std::string& folder) {
    return !folder.empty() && folder.back() == '/' ? folder : folder + "/";
}

bool MatchesAny(const std::string& name, const std::vector<std::string>& extensions) {
    return std::any_of(extensions.begin(), extensions.end(),
                       [&](const std::string& e) { return MatchesExtension(name, e); });
}

/// The part of `path` below `folder`, or nothing when it lies elsewhere.
std::optional<fs::path> PartBelow(const fs::path& path, const fs::path& folder) {
    const fs::path part = path.lexically_relative(folder);
    if (part.empty() || *part.begin() == ".." || part == ".")
        return std::nullopt;
    return part;
}

/// The part of an absolute, normalised path below `folder`; nothing when it
/// lies outside. Links count only when the plain names do not already place
/// it inside.
std::optional<fs::path> PartBelowFolder(const fs::path& path, const std::string& folder) {
    auto part = PartBelow(path, fs::path(folder).lexically_normal());
    if (!part) {
        std::error_code ec1, ec2;
        const fs::path real = fs::weakly_canonical(path, ec1);
        const fs::path realFolder = fs::weakly_canonical(folder, ec2);
        if (!ec1 && !ec2)
            part = PartBelow(real, realFolder / "");
    }
    return part;
}

/// True when a folder of the relative path is hidden.
bool InHiddenFolder(const fs::path& part) {
    const fs::path folders = part.parent_path();
    return std::any_of(folders.begin(), folders.end(),
                       [](const fs::path& name) { return IsHiddenName(name.string()); });
}

/// Why a listed path is no file the run can read; empty when it is one.
/// Why a listed path is no file to convert: nothing there at all (a
/// dangling link is something), or not a regular file; none for a file.
std::optional<ListedPathProblem> ListedPathRefusal(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int error = errno;
        struct stat link {};
        if (::lstat(path.c_str(), &link) != 0 && errno == ENOENT)
            return ListedPathProblem{ListedPathProblem::Missing, path, std::strerror(ENOENT)};
        return ListedPathProblem{ListedPathProblem::NotAFile, path, std::strerror(error)};
    }
    if (S_ISDIR(st.st_mode))
        return ListedPathProblem{ListedPathProblem::NotAFile, path, std::strerror(EISDIR)};
    if (!S_ISREG(st.st_mode))
        return ListedPathProblem{ListedPathProblem::NotAFile, path, NotARegularFileText};
    return std::nullopt;
}

} // namespace

int GetFileListEx(std::unique_ptr<FileList>& list, const std::string& root,
                  const std::string& extensions) {
    std::vector<ListingProblem> ignored;
    return GetFileListTelling(list, root, extensions, ignored);
}

int GetFileListTelling(std::unique_ptr<FileList>& list, const std::string& root,
                       const std::string& extensions, std::vector<ListingProblem>& problems,
                       LeftOutFolder* leftOut) {
    if (root.empty())
        return -1;
    ResetList(list);
    const std::string folder = WithSeparator(root);
    const std::optional<FolderId> leftOutId =
        leftOut ? FolderIdOf(leftOut->path) : std::optional<FolderId>();
    // The tree is walked once per extension; each folder is told once.
    std::vector<ListingProblem> found;
    for (const std::string& extension : SplitExtensions(extensions)) {
        TreeWalker walker(*list, extension, &found, leftOutId);
        walker.walk(folder);
        if (leftOut)
            leftOut->reached = leftOut->reached || walker.reachedLeftOut();
    }
    std::set<std::string> told;
    for (ListingProblem& p : found)
        if (told.insert(p.folder).second)
            problems.push_back(std::move(p));
    SortList(*list);
    return static_cast<int>(list->size());
}

FileList ListedFiles(const std::string& root, const std::vector<std::string>& files,
                     const std::string& extensions, std::vector<ListedPathProblem>& problems,
                     const std::string& leftOut) {
    FileList list;
    const std::string source = WithSeparator(root);
    const std::vector<std::string> wanted = SplitExtensions(extensions);
    std::set<std::string> taken;
    for (const std::string& listed : files) {
        if (listed.empty())
            continue;
        const fs::path absolute =
            (listed[0] == '/' ? fs::path(listed) : fs::path(source + listed)).lexically_normal();
        const std::optional<fs::path> part = PartBelowFolder(absolute, source);
        if (!part) {
            problems.push_back({ListedPathProblem::Outside, absolute.string(), {}});
            continue;
        }
        // Passed over as the tree's listing passes over hidden folders and
        // the folder it leaves out.
        const std::string path = source + part->string();
        if (InHiddenFolder(*part) || !MatchesAny(path, wanted) || taken.count(path) ||
            (!leftOut.empty() && PartBelowFolder(path, WithSeparator(leftOut))))
            continue;
        if (std::optional<ListedPathProblem> refusal = ListedPathRefusal(path)) {
            problems.push_back(std::move(*refusal));
            continue;
        }
        taken.insert(path);
        list.push_back(path);
    }
    return list;
}

int GetFileList(std::unique_ptr<FileList>& list, const std::string& folder, const std::string& mask,
                std::string* problem) {
    ResetList(list);
    if (folder.empty()) {
        if (problem)
            *problem = "GetFileList()   ...  Error ?\r\rPath = " + folder;
        return 0;
    }
    const std::string dir = WithSeparator(folder);
    const std::string extension = mask.empty() || mask == "." ? AnyFile : mask;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (KindOf(*it) == EntryKind::File && MatchesExtension(name, extension))
            list->push_back(name);
    }
    SortList(*list);
    return static_cast<int>(list->size());
}

std::int64_t GetFileSizeByName(const std::string& path) {
    if (!FileExists(path))
        return -1;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    struct stat st {};
    int rc = ::fstat(fd, &st);
    int err = errno;
    ::close(fd);
    if (rc != 0)
        throw std::runtime_error("cannot read the size of " + path + ": " + std::strerror(err));
    return static_cast<std::int64_t>(st.st_size);
}

const std::vector<std::string>& SupportedImageExtensions() {
    static const std::vector<std::string> table = {
        ".bmp", ".cut", ".dds", ".exr", ".g3", ".gif", ".hdr", ".ico", ".iff", ".lbm", ".j2k",
        ".j2c", ".jng", ".jp2", ".jpg", ".jif", ".jpeg", ".jpe", ".jxr", ".wdp", ".hdp", ".koa",
        ".mng", ".pbm", ".pcd", ".pcx", ".pfm", ".pgm", ".pct", ".pict", ".pic", ".png", ".ppm",
        ".psd", ".ras", ".raw", ".sgi", ".tga", ".targa", ".tif", ".tiff", ".wap", ".wbmp", ".wbm",
        ".webp", ".xbm", ".xpm",
        // phone photos, read through libheif
        ".heic", ".heif", ".hif", ".avif"};
    return table;
}

bool IsSupportedImageFile(const std::string& fileName) {
    const std::string name = FileNamePart(fileName);
    std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0)
        return false;
    const std::string extension = LowerExtension(name);
    const auto& table = SupportedImageExtensions();
    return std::find(table.begin(), table.end(), extension) != table.end();
}

} // namespace pixtrimmo
