#include "FileSystem.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
std::runtime_error fileError(const std::string& what, const std::string& path, int err) {
    return std::runtime_error(what + " " + path + ": " + std::strerror(err));
}
} // namespace

bool FileExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ForceDirectories(const std::string& path) {
    if (path.empty())
        return false;
    std::error_code ec;
    fs::create_directories(path, ec);
    return DirectoryExists(path);
}

bool IsHiddenName(const std::string& name) { return !name.empty() && name[0] == '.'; }

std::int32_t PackLocalTime(int year, int month, int day, int hour, int minute, int second) {
    if (year < 1980 || year > 2107)
        return -1;
    return static_cast<std::int32_t>(((year - 1980) << 25) | (month << 21) | (day << 16) |
                                     (hour << 11) | (minute << 5) | (second / 2));
}

std::int32_t FileAgePacked(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return -1;
    std::tm local{};
    time_t t = st.st_mtime;
    if (!localtime_r(&t, &local))
        return -1;
    return PackLocalTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                         local.tm_min, local.tm_sec);
}

bool SetFileAgePacked(const std::string& path, std::int32_t packed) {
    if (packed == -1)
        return false;
    std::uint32_t p = static_cast<std::uint32_t>(packed);
    std::tm local{};
    local.tm_year = static_cast<int>((p >> 25) & 0x7F) + 1980 - 1900;
    local.tm_mon = static_cast<int>((p >> 21) & 0x0F) - 1;
    local.tm_mday = static_cast<int>((p >> 16) & 0x1F);
    local.tm_hour = static_cast<int>((p >> 11) & 0x1F);
    local.tm_min = static_cast<int>((p >> 5) & 0x3F);
    local.tm_sec = static_cast<int>(p & 0x1F) * 2;
    local.tm_isdst = -1;
    time_t t = std::mktime(&local);
    if (t == static_cast<time_t>(-1))
        return false;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = t;
    times[1].tv_nsec = 0;
    // A file that is still on its way keeps the date on its temporary file.
    return ::utimensat(AT_FDCWD, PendingFileFor(path).c_str(), times, 0) == 0;
}

bool MakeOwnerWritable(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    return ::chmod(path.c_str(), st.st_mode | S_IWUSR) == 0;
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
#endif
    // File systems without renameat2 support: link fails when the target exists.
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    if (::unlink(from.c_str()) != 0) {
        ::unlink(to.c_str());
        return false;
    }
    return true;
}

namespace {
TemporaryFileHandler* temporaryHandler = nullptr;
} // namespace

void InstallTemporaryFileHandler(TemporaryFileHandler* handler) {
    temporaryHandler = handler;
}

std::string PendingFileFor(const std::string& path) {
    if (temporaryHandler) {
        std::string temp = temporaryHandler->pending(path);
        if (!temp.empty())
            return temp;
    }
    return path;
}

std::string TempPathBeside(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    fs::path p(path);
    std::string name = "." + p.filename().string() + ".tmp" + std::to_string(::getpid()) + "_" +
                       std::to_string(counter++);
    std::string temp = (p.parent_path() / name).string();
    if (temporaryHandler)
        temporaryHandler->created(temp);
    return temp;
}

void ReplaceFileWith(const std::string& tempPath, const std::string& path) {
    if (temporaryHandler) {
        temporaryHandler->finished(tempPath, path);
        return;
    }
    if (std::rename(tempPath.c_str(), path.c_str()) != 0) {
        int err = errno;
        std::remove(tempPath.c_str());
        throw fileError("cannot replace", path, err);
    }
}

void WriteFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::string temp = TempPathBeside(path);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        throw fileError("cannot write", path, errno);
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int err = errno;
            ::close(fd);
            std::remove(temp.c_str());
            throw fileError("cannot write", path, err);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) {
        int err = errno;
        std::remove(temp.c_str());
        throw fileError("cannot write", path, err);
    }
    ReplaceFileWith(temp, path);
}

std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw fileError("cannot open", path, errno);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (in.bad())
        throw fileError("cannot read", path, errno);
    return bytes;
}
