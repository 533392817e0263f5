#include "platform/TemporaryFile.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileSystem.h"

namespace pixtrimmo {

namespace fs = std::filesystem;

namespace {

const std::string Prefix = ".pxt-";
const std::string Suffix = ".tmp";
constexpr std::size_t RandomChars = 8;
const std::string Alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

/// Eight random characters; from the kernel, so that forked processes never
/// share a sequence.
std::string RandomPart() {
    unsigned char raw[RandomChars] = {};
    std::size_t got = 0;
    while (got < sizeof raw) {
        const ssize_t n = ::getrandom(raw + got, sizeof raw - got, 0);
        if (n > 0)
            got += static_cast<std::size_t>(n);
        else if (errno != EINTR)
            break; // a clash is caught by O_EXCL and another name is tried
    }
    std::string part;
    for (unsigned char c : raw)
        part += Alphabet[c % Alphabet.size()];
    return part;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

constexpr int kAttempts = 100;

/// Gives an unnamed file (O_TMPFILE) a temporary name in the folder.
bool LinkUnnamed(int fd, const std::string& folder, std::string& path) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        path = folder + Prefix + RandomPart() + Suffix;
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
            ::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0)
            return true;
        if (errno != EEXIST)
            return false;
    }
    return false;
}

/// A new file in the folder, locked before it has a name, so that no sweep
/// can ever take it; -1 where the file system makes no unnamed files.
int CreateUnnamedLocked(const std::string& folder, std::string& path) {
    const std::string dir = folder.empty() ? "." : folder;
    const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    ::flock(fd, LOCK_SH);
    if (LinkUnnamed(fd, folder, path))
        return fd;
    ::close(fd);
    return -1;
}

/// Creates, opens and locks a new temporary file in the folder; -errno when
/// it cannot. Makers hold a shared lock: a sweep, which needs the file to
/// itself, stays away, and a run that takes over a worker's file holds it
/// beside the worker, with no moment in which nobody holds it.
int CreateLocked(const std::string& folder, std::string& path, const TemporaryCreated& created) {
    if (const int fd = CreateUnnamedLocked(folder, path); fd >= 0) {
        if (created)
            created(path);
        return fd;
    }
    // Without unnamed files: made by name, then locked at once.
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        path = folder + Prefix + RandomPart() + Suffix;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::flock(fd, LOCK_SH);
            if (created)
                created(path);
            return fd;
        }
        if (errno != EEXIST)
            return -errno;
    }
    return -EEXIST;
}

int WriteAll(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

int SetDate(int fd, const std::optional<FileTime>& modified) {
    if (!modified)
        return 0; // the file keeps the time of its writing
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<std::time_t>(modified->seconds);
    times[1].tv_nsec = static_cast<long>(modified->nanoseconds);
    return ::futimens(fd, times) == 0 ? 0 : errno;
}

} // namespace

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : path_(std::move(other.path_)), error_(other.error_), lockFd_(other.lockFd_) {
    other.lockFd_ = -1;
}

TemporaryFile& TemporaryFile::operator=(TemporaryFile&& other) noexcept {
    if (this != &other) {
        if (lockFd_ >= 0)
            ::close(lockFd_);
        path_ = std::move(other.path_);
        error_ = other.error_;
        lockFd_ = other.lockFd_;
        other.lockFd_ = -1;
    }
    return *this;
}

TemporaryFile::~TemporaryFile() {
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

TemporaryFile WriteTemporaryBeside(const std::string& destination,
                                   const std::vector<std::uint8_t>& bytes,
                                   std::optional<FileTime> modified,
                                   const TemporaryCreated& created) {
    std::string path;
    const int fd = CreateLocked(FolderOf(destination), path, created);
    if (fd < 0)
        return TemporaryFile({}, -fd, -1);
    int error = WriteAll(fd, bytes);
    if (error == 0)
        error = SetDate(fd, modified);
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    // The lock stays with a second descriptor of the same open file: closing
    // the writing one reports the last errors of the write.
    const int lockFd = error == 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    if (error == 0 && lockFd < 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        ::unlink(path.c_str());
        if (lockFd >= 0)
            ::close(lockFd);
        return TemporaryFile({}, error, -1);
    }
    return TemporaryFile(path, 0, lockFd);
}

int CommitTemporary(const std::string& tempPath, const std::string& destination) {
    if (::rename(tempPath.c_str(), destination.c_str()) == 0)
        return 0;
    const int error = errno;
    ::unlink(tempPath.c_str());
    return error;
}

int WriteFileSafely(const std::string& destination, const std::vector<std::uint8_t>& bytes,
                    std::optional<FileTime> modified) {
    TemporaryFile temp = WriteTemporaryBeside(destination, bytes, modified);
    if (temp.error() != 0)
        return temp.error();
    return CommitTemporary(temp.path(), destination);
}

int HoldTemporary(const std::string& tempPath) {
    const int fd = ::open(tempPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // Shared, granted beside the maker's own shared lock.
    while (::flock(fd, LOCK_SH) != 0 && errno == EINTR) {
    }
    return fd;
}

bool IsTemporaryName(const std::string& name) {
    if (name.size() != Prefix.size() + RandomChars + Suffix.size() || name.rfind(Prefix, 0) != 0 ||
        name.compare(name.size() - Suffix.size(), Suffix.size(), Suffix) != 0)
        return false;
    for (std::size_t i = Prefix.size(); i < Prefix.size() + RandomChars; ++i)
        if (Alphabet.find(name[i]) == std::string::npos)
            return false;
    return true;
}

namespace {

/// Removes the file when nobody holds its lock, and it is still the file
/// that was locked.
bool RemoveIfStale(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool removed = false;
    struct stat locked {};
    struct stat current {};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &locked) == 0 &&
        S_ISREG(locked.st_mode) && ::lstat(path.c_str(), &current) == 0 &&
        current.st_dev == locked.st_dev && current.st_ino == locked.st_ino)
        removed = ::unlink(path.c_str()) == 0;
    ::close(fd);
    return removed;
}

} // namespace

/// The stale temporaries among what `Iterator` lists of `folder`, removed.
template <typename Iterator> int RemoveStaleListed(const std::string& folder) {
    int removed = 0;
    std::error_code ec;
    Iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (const Iterator end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (IsTemporaryName(name) && RemoveIfStale(it->path().string()))
            ++removed;
    }
    return removed;
}

int RemoveStaleTemporaries(const std::string& folder) {
    return RemoveStaleListed<fs::recursive_directory_iterator>(folder);
}

int RemoveStaleTemporariesBeside(const std::string& path) {
    const std::string folder = FolderOf(path);
    return folder.empty() ? 0 : RemoveStaleListed<fs::directory_iterator>(folder);
}

void WriteFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    if (const int err = WriteFileSafely(path, bytes))
        throw FileWriteError(path, err);
}

} // namespace pixtrimmo
