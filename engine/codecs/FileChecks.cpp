#include "engine/codecs/FileChecks.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/codecs/BmpHeader.h"
#include "files/PathRules.h"

namespace pixtrimmo {

namespace {

/// A read failure of the walk (not the end of the data).
class ReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A file opened read-only for a check; reads never go past its end.
class CheckedFile {
public:
    explicit CheckedFile(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0)
            throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
        struct stat st {};
        if (::fstat(fd_, &st) != 0) {
            const int err = errno;
            ::close(fd_);
            throw std::runtime_error("cannot open " + path + ": " + std::strerror(err));
        }
        size_ = st.st_size;
    }
    ~CheckedFile() { close(); }
    CheckedFile(const CheckedFile&) = delete;
    CheckedFile& operator=(const CheckedFile&) = delete;

    void close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    /// Reads `n` bytes at `pos`; false when the file holds fewer. Throws
    /// ReadError when the read itself fails.
    bool read(std::int64_t pos, std::uint8_t* out, std::size_t n) const {
        if (pos < 0 || pos + static_cast<std::int64_t>(n) > size_)
            return false;
        std::size_t done = 0;
        while (done < n) {
            const ssize_t got = ::pread(fd_, out + done, n - done, pos + done);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                throw ReadError(got < 0 ? std::strerror(errno) : "short read");
            done += static_cast<std::size_t>(got);
        }
        return true;
    }

private:
    int fd_ = -1;
    std::int64_t size_ = 0;
};

const char* const kCleanupMessage = "CheckFileTypes / get_jpeg_size():   CLEANUP - End Of File";

/// The two marker bytes as a little-endian number in upper-case hex (DAFF).
std::string MarkerHex(std::uint8_t b1, std::uint8_t b2) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned>(b1 | (b2 << 8)));
    return buf;
}

bool IsStandaloneMarker(std::uint8_t code) {
    return code == 0x01 || (code >= 0xD0 && code <= 0xD8);
}

/// The walk over the marker segments up to the frame header; true when the
/// frame gives a height of at least 2. A walk that stops at a scan or out of
/// step closes the file and adds its messages to `messages`.
bool WalkToFrameHeader(CheckedFile& file, std::vector<std::string>& messages) {
    std::uint8_t b[2];
    if (!file.read(0, b, 2) || b[0] != 0xFF || b[1] != 0xD8)
        return false;
    std::int64_t pos = 2;
    for (;;) {
        if (!file.read(pos, b, 2))
            return false; // out of data
        const std::uint8_t b1 = b[0], b2 = b[1];
        if (b1 == 0xFF && b2 == 0xFF) {
            ++pos; // a fill byte before the marker
            continue;
        }
        if (b1 == 0xFF && (b2 == 0xC0 || b2 == 0xC1 || b2 == 0xC2)) {
            // Length (2), sample precision (1), height (2), width (2).
            std::uint8_t frame[7];
            if (!file.read(pos + 2, frame, sizeof frame))
                return false;
            const int height = (frame[3] << 8) | frame[4];
            return height >= 2;
        }
        if (b1 != 0xFF || b2 == 0xDA) {
            const std::string what = b2 == 0xDA && b1 == 0xFF ? "StartOfScan" : "RestartMarker";
            messages.push_back("FOUND " + what + " = $" + MarkerHex(b1, b2) + "\r\r" +
                               "at Position = " + std::to_string(pos));
            file.close();
            messages.push_back(kCleanupMessage);
            return false;
        }
        if (b2 == 0xD9)
            return false; // end of image before any frame
        if (IsStandaloneMarker(b2)) {
            pos += 2;
            continue;
        }
        std::uint8_t len[2];
        if (!file.read(pos + 2, len, 2))
            return false;
        const int length = (len[0] << 8) | len[1];
        if (length < 2)
            return false; // a length shorter than its own field
        pos += 2 + length;
    }
}

} // namespace

void CheckFileTypes(const std::string& fileName, ValidationInfoStruct& info) {
    info.IsValid = 0;
    const std::string ext = LowerExtension(fileName);
    if (ext == ".jpg" || ext == ".jpeg" || ext == ".jpe" || ext == ".jfif" || ext == ".jif")
        get_jpeg_size(fileName, info);
    else if (ext == ".bmp")
        check_bmp_header(fileName, info);
}

void get_jpeg_size(const std::string& fileName, ValidationInfoStruct& info) {
    info.IsValid = 0;
    info.Checked = 1;
    info.Checked2 = 1;
    CheckedFile file(fileName);
    try {
        info.IsValid = WalkToFrameHeader(file, info.Messages) ? 1 : 0;
    } catch (const ReadError&) {
        file.close();
        info.Messages.push_back("Exception in CheckFileTypes / get_jpeg_size()\"");
    }
}

void check_bmp_header(const std::string& fileName, ValidationInfoStruct& info) {
    std::uint8_t header[BmpRowsHeaderSize] = {};
    bool complete = false;
    {
        CheckedFile file(fileName);
        complete = file.read(0, header, 8);
        // How the rows are stored, where the file is long enough to tell
        // (a shorter file leaves the bytes zero).
        if (complete)
            file.read(0, header, sizeof header);
    }
    info.IsValid = 0;
    info.Checked = 1;
    info.Checked2 = 1;
    if (complete && header[0] == 'B' && header[1] == 'M' && header[6] == 0 && header[7] == 0 &&
        !BmpTopDownRunLength(header))
        info.IsValid = 1;
}

} // namespace pixtrimmo
