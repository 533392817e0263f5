#include "engine/run/RunSafety.h"

#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/PathRules.h"
#include "platform/FileSystem.h"

namespace pixtrimmo {

namespace {

constexpr int FilesInARowOnAFullDisk = 3;

bool NoSpace(int error) {
    return error == ENOSPC || error == EDQUOT;
}

} // namespace

bool DestinationIsSourceFolder(const RunRequest& request) {
    return SameFile(request.source, request.destination);
}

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
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return {};
    }
    const int error = errno;
    struct stat st {};
    if (error == ENOENT && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        return "a symbolic link to nothing";
    return std::strerror(error);
}

std::unique_ptr<FileList> ListRunFiles(const std::string& root, const std::string& mask,
                                       RunObserver& observer) {
    std::unique_ptr<FileList> list;
    std::vector<ListingProblem> problems;
    GetFileListTelling(list, root, mask, problems);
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
                     RunObserver& observer) {
    if (!request.files)
        return std::move(*ListRunFiles(request.source, extensions, observer));
    std::vector<ListedPathProblem> problems;
    FileList list = ListedFiles(request.source, *request.files, extensions, problems);
    for (const ListedPathProblem& p : problems)
        observer.problem({p.kind == ListedPathProblem::Outside ? ProblemKind::OutsideSource
                                                               : ProblemKind::NotReadable,
                          p.path, p.reason});
    return list;
}

bool DiskFullWatch::stopsAfter(bool written, RunObserver& observer) {
    bool noSpace = false;
    bool otherFailure = false;
    for (; seen_ < report_.problems.size(); ++seen_) {
        const Problem& p = report_.problems[seen_];
        if (p.kind == ProblemKind::NotWritten) {
            noSpace = noSpace || NoSpace(p.error);
            otherFailure = otherFailure || !NoSpace(p.error);
        }
    }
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
