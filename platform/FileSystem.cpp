/*
 * Wraps POSIX calls and std::filesystem for existence tests, folder creation, file times, renaming
 * and reading. Most failures come back as false, -1, an empty optional or an error number, while
 * ReadWholeFile throws. Packed times pass through PackLocalTime and UnpackLocalTime, which must
 * agree on the same bit layout.
 */
#include "platform/FileSystem.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pixtrimmo {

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
    return CreateFolders(path) == 0;
}

int CreateFolders(const std::string& path) {
    if (path.empty())
        return ENOENT;
    std::error_code ec;
    fs::create_directories(path, ec);
    // The outcome is judged by whether the folder is there, not by ec, so a folder that already
    // exists or that another process just made counts as success.
    if (DirectoryExists(path))
        return 0;
    // ENOTDIR stands in when no error was reported and there is still no folder, since returning 0
    // would claim success.
    return ec ? ec.value() : ENOTDIR; // POSIX error codes are errno values
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    // Inode numbers are unique only within one device, hence both comparisons. Two hard links to
    // one file also count as the same.
    return !a.empty() && !b.empty() && ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool IsHiddenName(const std::string& name) {
    return !name.empty() && name[0] == '.';
}

std::int32_t PackLocalTime(int year, int month, int day, int hour, int minute, int second) {
    if (year < 1980 || year > 2107)
        return -1;
    // Bits from the top: 7 year, 4 month, 5 day, 5 hour, 6 minute, 5 half-seconds. 2024-03-05
    // 14:30:07 packs 44, 3, 5, 14, 30, 3 into 1483043779. From 2044 on the top bit is set and the
    // value is negative, so test for failure with == -1, not < 0; a real date cannot give -1, as
    // its month field would be 15.
    return static_cast<std::int32_t>(((year - 1980) << 25) | (month << 21) | (day << 16) |
                                     (hour << 11) | (minute << 5) | (second / 2));
}

std::optional<FileTime> ModificationTime(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FileTime{st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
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

bool UnpackLocalTime(std::int32_t packed, std::time_t& when) {
    if (packed == -1)
        return false;
    // Unsigned, so that shifting a value from 2044 or later does not drag the sign bit along.
    std::uint32_t p = static_cast<std::uint32_t>(packed);
    std::tm local{};
    local.tm_year = static_cast<int>((p >> 25) & 0x7F) + 1980 - 1900;
    local.tm_mon = static_cast<int>((p >> 21) & 0x0F) - 1;
    local.tm_mday = static_cast<int>((p >> 16) & 0x1F);
    local.tm_hour = static_cast<int>((p >> 11) & 0x1F);
    local.tm_min = static_cast<int>((p >> 5) & 0x3F);
    local.tm_sec = static_cast<int>(p & 0x1F) * 2;
    // Lets mktime work out whether daylight saving time applied on that date; the packed form does
    // not record it.
    local.tm_isdst = -1;
    when = std::mktime(&local);
    // -1 is one second before 1970, outside the packed range that starts in 1980, so here it can
    // only mean failure.
    return when != static_cast<std::time_t>(-1);
}

bool SetFileAgePacked(const std::string& path, std::int32_t packed) {
    std::time_t t = 0;
    if (!UnpackLocalTime(packed, t))
        return false;
    struct timespec times[2];
    times[0].tv_sec = 0;
    // Leaves the access time as it is; only the modification time is set.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = t;
    times[1].tv_nsec = 0;
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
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
    // Only these two errors mean that the call or its flag is unsupported and lead to the
    // fallback. Others, such as EEXIST for a taken target, are final.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
#endif
    // File systems without renameat2 support: link fails when the target exists.
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    // Between link and unlink the file has both names. If the old one cannot be removed, the new
    // one is taken away again, so a failed rename leaves the file under its old name.
    if (::unlink(from.c_str()) != 0) {
        ::unlink(to.c_str());
        return false;
    }
    return true;
}

FileWriteError::FileWriteError(const std::string& path, int error)
    : std::runtime_error(fileError("cannot write", path, error).what()), path_(path),
      error_(error) {}

std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw fileError("cannot open", path, errno);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (in.bad())
        throw fileError("cannot read", path, errno);
    return bytes;
}

} // namespace pixtrimmo
