/*
 * Guards the source files and watches for a full disk. Paths are compared by device and inode as
 * well as by spelling, because links can lead a destination back into the source tree.
 * WritesOverSource and OriginalsGuard judge one destination at a time, and the guard must be told
 * of each written file through wrote() to let the run replace its own output. The listing
 * functions turn what could not be listed into problems for the observer.
 */
#include "engine/run/RunSafety.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/PathRules.h"
#include "platform/FileSystem.h"

namespace pixtrimmo {

namespace {

namespace fs = std::filesystem;

constexpr int FilesInARowOnAFullDisk = 3;

bool NoSpace(int error) {
    return error == ENOSPC || error == EDQUOT;
}

using FileId = std::pair<std::uint64_t, std::uint64_t>;

/// The device and inode of what the path names: with `follow`, of what its
/// links lead to; otherwise of a last link itself, which a rename replaces.
std::optional<FileId> IdOf(const std::string& path, bool follow) {
    struct stat st {};
    if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0)
        return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

/// True when the spelling of `path` alone places it below `folder`.
bool SpelledBelow(const std::string& path, const std::string& folder) {
    std::error_code ec1, ec2;
    // Compares text only, so the folders need not exist. Below /a/src, "/a/src/out" leaves "out"
    // and counts; "/a/other" leaves "../other" and /a/src itself leaves ".", and neither does.
    const fs::path a = fs::absolute(path, ec1).lexically_normal();
    const fs::path b = fs::absolute(folder, ec2).lexically_normal();
    if (path.empty() || folder.empty() || ec1 || ec2)
        return false;
    const fs::path part = a.lexically_relative(b);
    return !part.empty() && *part.begin() != ".." && part != ".";
}

/// True when the folder at `path` is `folder` or lies below it, wherever its
/// links lead.
bool LiesIn(const std::string& path, const FileId& folder) {
    std::error_code ec;
    // Resolves the links once, then climbs one parent at a time. A path that cannot be resolved
    // ends the loop at once and gives false.
    for (fs::path p = fs::canonical(path, ec); !ec; p = p.parent_path()) {
        if (IdOf(p, true) == folder)
            return true;
        // The root is its own parent; without this test the climb would not end.
        if (p == p.parent_path())
            break;
    }
    return false;
}

} // namespace

bool DestinationIsSourceFolder(const RunRequest& request) {
    return SameFile(request.source, request.destination);
}

// These codes differ from those of an invalid request, so a caller can tell the two refusals
// apart.
int SameFolderRefusal(RunMode mode) {
    switch (mode) {
    case RunMode::EdgeLimits:
        return -26002;
    case RunMode::TargetKB:
        return -26102;
    case RunMode::UnattendedBmp:
        return 200302;
    case RunMode::UnattendedJpeg:
        break;
    }
    return 200205;
}

bool WritesOverSource(const std::string& source, const std::string& destination,
                      RunObserver& observer) {
    if (SameFile(source, destination)) {
        observer.problem({ProblemKind::DestinationIsSource, source, destination});
        return true;
    }
    // A folder of the destination tree that leads into the source tree: the
    // new file would replace or join the sources.
    if (SameFile(FolderPart(source), FolderPart(destination))) {
        observer.problem({ProblemKind::DestinationInSourceFolder, source, destination});
        return true;
    }
    return false;
}

std::string UnreadableReason(const std::string& path) {
    // A FIFO or a device is never opened: opening alone may block or act.
    struct stat kind {};
    if (::stat(path.c_str(), &kind) == 0 && !S_ISREG(kind.st_mode) && !S_ISDIR(kind.st_mode))
        return NotARegularFileText;
    // O_NONBLOCK keeps the open from waiting should a FIFO have taken the file's place since the
    // check above.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return {};
    }
    // Saved at once, since the lstat below may overwrite errno.
    const int error = errno;
    struct stat st {};
    // Opening gives ENOENT both for a missing file and for a link whose target is missing; lstat
    // looks at the link itself and tells them apart.
    if (error == ENOENT && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        return "a symbolic link to nothing";
    return std::strerror(error);
}

std::unique_ptr<FileList> ListRunFiles(const std::string& root, const std::string& mask,
                                       RunObserver& observer, LeftOutFolder* leftOut) {
    std::unique_ptr<FileList> list;
    std::vector<ListingProblem> problems;
    GetFileListTelling(list, root, mask, problems, leftOut);
    // The result is never null, which RunFileList relies on when it dereferences it.
    if (!list)
        list = std::make_unique<FileList>();
    for (const ListingProblem& p : problems) {
        if (p.notAFile)
            observer.problem({ProblemKind::NotReadable, p.folder, NotARegularFileText});
        else
            observer.problem(
                {ProblemKind::FolderNotRead, p.folder, std::strerror(p.error), p.error});
    }
    return list;
}

FileList RunFileList(const RunRequest& request, const std::string& extensions,
                     RunObserver& observer, bool* destinationReached) {
    // A destination inside the source tree holds no sources of the run.
    if (!request.files) {
        LeftOutFolder destination{request.destination};
        FileList list =
            std::move(*ListRunFiles(request.source, extensions, observer, &destination));
        // Tells whether the listing came upon the destination folder inside the source tree;
        // OriginalsGuard takes this as a constructor argument.
        if (destinationReached)
            *destinationReached = destination.reached;
        return list;
    }
    std::vector<ListedPathProblem> problems;
    FileList list =
        ListedFiles(request.source, *request.files, extensions, problems, request.destination);
    // A path where nothing is carries the system's error: not found.
    for (const ListedPathProblem& p : problems)
        observer.problem({p.kind == ListedPathProblem::Outside ? ProblemKind::OutsideSource
                                                               : ProblemKind::NotReadable,
                          p.path, p.reason, p.kind == ListedPathProblem::Missing ? ENOENT : 0});
    return list;
}

OriginalsGuard::OriginalsGuard(const RunRequest& request, bool destinationReached)
    : source_(IdOf(request.source, true)),
      inside_(destinationReached || SpelledBelow(request.destination, request.source)) {}

std::optional<Problem> OriginalsGuard::refusal(const std::string& source,
                                               const std::string& destination) const {
    if (!source_ || destination.empty())
        return std::nullopt;
    // A last link is not followed, because a rename would replace the link and not its target.
    // Nothing there means nothing to replace, and a file this run wrote may be replaced again.
    const std::optional<FileId> there = IdOf(destination, false);
    if (!there || written_.count(*there) != 0)
        return std::nullopt;
    // WritesOverSource reports these two cases under kinds of their own.
    if (SameFile(source, destination) || SameFile(FolderPart(source), FolderPart(destination)))
        return std::nullopt;
    // When the destination is known to be inside the source tree, the climb through the parents is
    // spared.
    if (!inside_ && !LiesIn(FolderPart(destination), *source_))
        return std::nullopt;
    Problem problem{ProblemKind::ReplacesOriginal, source, destination};
    problem.destination = destination;
    return problem;
}

// Call it once the new file is in place: the id is looked up at the destination at that moment.
void OriginalsGuard::wrote(const std::string& destination) {
    if (const std::optional<FileId> id = IdOf(destination, false))
        written_.insert(*id);
}

bool DiskFullWatch::stopsAfter(bool written, RunObserver& observer) {
    bool noSpace = false;
    bool otherFailure = false;
    // `seen_` stays between calls, so each problem of the report is judged once, after the entry
    // that raised it.
    for (; seen_ < report_.problems.size(); ++seen_) {
        const Problem& p = report_.problems[seen_];
        if (p.kind == ProblemKind::NotWritten) {
            noSpace = noSpace || NoSpace(p.error);
            otherFailure = otherFailure || !NoSpace(p.error);
        }
    }
    // Two entries failing for lack of space count 1 and 2; a written file or another write failure
    // sets the count back to 0. An entry with neither leaves it at 2, and the next failure for
    // space stops the run.
    if (written || otherFailure)
        inARow_ = 0;
    else if (noSpace)
        ++inARow_;
    if (inARow_ < FilesInARowOnAFullDisk)
        return false;
    report_.diskFull = true;
    observer.problem({ProblemKind::DiskFull, {}, {}, ENOSPC});
    return true;
}

} // namespace pixtrimmo
