/*
 * Opens a picture file read-only, maps its bytes and tells its format from them. SourceFile::open
 * hands back either an open source or a closed one that carries a reason, so a caller checks
 * isOpen before relying on the bytes. The descriptor and the mapping belong to one object at a
 * time: moves transfer them and close releases them. The device, inode, size and modification time
 * noted at opening let isCurrent compare them with what the path leads to later.
 */
#include "engine/codecs/SourceFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libheif/heif.h>

#include "files/FileLists.h"

namespace pixtrimmo {

namespace {

const std::string& kNotRegular = NotARegularFileText;

// A template because Identity is a private type of SourceFile: the member functions name it, this
// helper does not. The values are listed in the order of Identity's fields.
template <typename Identity> Identity IdentityOf(const struct stat& st) {
    return {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
            static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec),
            static_cast<long long>(st.st_mtim.tv_nsec)};
}

// The length is checked before memcmp, so a short or empty file is just no match. strlen ends at
// the first zero byte, so `text` cannot hold one.
bool StartsWith(std::span<const std::uint8_t> bytes, std::size_t at, const char* text) {
    const std::size_t n = std::strlen(text);
    return bytes.size() >= at + n && std::memcmp(bytes.data() + at, text, n) == 0;
}

} // namespace

SourceFormat DetectSourceFormat(std::span<const std::uint8_t> head) {
    if (head.size() >= 2 && head[0] == 0xFF && head[1] == 0xD8)
        return SourceFormat::Jpeg;
    if (StartsWith(head, 0, "\x89PNG\r\n\x1a\n"))
        return SourceFormat::Png;
    if (StartsWith(head, 0, "GIF87a") || StartsWith(head, 0, "GIF89a"))
        return SourceFormat::Gif;
    if (StartsWith(head, 0, "BM"))
        return SourceFormat::Bmp;
    if (StartsWith(head, 0, "II*") || StartsWith(head, 0, "MM")) {
        // Classic TIFF (42) and BigTIFF (43), in either byte order.
        if (head.size() >= 4 &&
            ((head[0] == 'I' && head[3] == 0 && (head[2] == 42 || head[2] == 43)) ||
             (head[0] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43))))
            return SourceFormat::Tiff;
    }
    // RIFF also opens WAV and AVI files, so the type after the four size bytes has to match too.
    if (StartsWith(head, 0, "RIFF") && StartsWith(head, 8, "WEBP"))
        return SourceFormat::WebP;
    // Every brand libheif does not rule out is tried: the decoder decides.
    if (head.size() >= 12 && StartsWith(head, 4, "ftyp") &&
        heif_check_filetype(head.data(), static_cast<int>(std::min<std::size_t>(
                                             head.size(), 64))) != heif_filetype_no)
        return SourceFormat::Heif;
    return SourceFormat::Unknown;
}

SourceFile::~SourceFile() {
    close();
}

SourceFile::SourceFile(SourceFile&& other) noexcept {
    *this = std::move(other);
}

// Releases what this object holds before taking over the other's. The other is left with fd_ at -1
// and mapped_ false, so its destructor neither unmaps nor closes what now belongs here.
SourceFile& SourceFile::operator=(SourceFile&& other) noexcept {
    if (this != &other) {
        close();
        path_ = std::move(other.path_);
        reason_ = std::move(other.reason_);
        fd_ = std::exchange(other.fd_, -1);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, false);
        letGo_ = std::exchange(other.letGo_, 0);
        identity_ = other.identity_;
        format_ = std::exchange(other.format_, SourceFormat::Unknown);
    }
    return *this;
}

void SourceFile::close() {
    if (mapped_)
        ::munmap(const_cast<std::uint8_t*>(data_), size_);
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    data_ = nullptr;
    size_ = 0;
    mapped_ = false;
    letGo_ = 0;
}

SourceFile SourceFile::open(const std::string& path) {
    SourceFile source;
    source.path_ = path;
    struct stat st {};
    // A FIFO or a device is never opened: opening alone may block or act.
    if (::stat(path.c_str(), &st) != 0) {
        // Kept before lstat, which may overwrite errno.
        const int error = errno;
        struct stat link {};
        source.reason_ =
            error == ENOENT && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)
                ? "a symbolic link to nothing"
                : std::strerror(error);
        return source;
    }
    if (S_ISDIR(st.st_mode)) {
        source.reason_ = std::strerror(EISDIR);
        return source;
    }
    if (!S_ISREG(st.st_mode)) {
        source.reason_ = kNotRegular;
        return source;
    }
    // O_NONBLOCK keeps the open from waiting if a FIFO took the name after stat.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        source.reason_ = std::strerror(errno);
        return source;
    }
    // Swapped for something else since the look: still only a regular file.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        source.reason_ = kNotRegular;
        return source;
    }
    source.fd_ = fd;
    source.identity_ = IdentityOf<Identity>(st);
    // mmap refuses a length of zero, so an empty file stays open with no bytes and the format
    // Unknown.
    if (st.st_size > 0) {
        void* data =
            ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (data == MAP_FAILED) {
            // Read before close, whose system calls may change errno; close leaves reason_ alone.
            source.reason_ = std::strerror(errno);
            source.close();
            return source;
        }
        source.data_ = static_cast<const std::uint8_t*>(data);
        source.size_ = static_cast<std::size_t>(st.st_size);
        source.mapped_ = true;
    }
    source.format_ = DetectSourceFormat(source.bytes());
    return source;
}

bool SourceFile::isCurrent() const {
    struct stat st {};
    if (fd_ < 0 || ::stat(path_.c_str(), &st) != 0)
        return false;
    return IdentityOf<Identity>(st) == identity_;
}

void SourceFile::letGoBefore(std::size_t offset) const {
    if (!mapped_)
        return;
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // Rounded down to whole pages, so the page that holds `offset` stays. With 4096-byte pages,
    // offset 10000 gives 8192; a later 12000 gives 8192 again and returns, and 13000 gives 12288,
    // dropping just the 4096 bytes after the last end.
    const std::size_t end = std::min(offset, size_) / page * page;
    if (end <= letGo_)
        return;
    // A private read-only mapping of a file: its pages are only dropped from
    // this process and fault back in from the file.
    ::madvise(const_cast<std::uint8_t*>(data_) + letGo_, end - letGo_, MADV_DONTNEED);
    letGo_ = end;
}

} // namespace pixtrimmo
