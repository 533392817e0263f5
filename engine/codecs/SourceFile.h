#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace pixtrimmo {

// One source picture file as a worker holds it: opened once, read-only, its
// bytes mapped, its format known from its first bytes.

/// The picture formats told apart by their content.
enum class SourceFormat {
    Unknown, // left to the readers that know the rarer formats
    Jpeg,    // FF D8
    Png,
    Gif,
    Bmp,
    Tiff,
    WebP,
    Heif, // an ISO base media file libheif may read (HEIC, AVIF, ...)
};

class SourceFile {
public:
    SourceFile() = default;
    ~SourceFile();
    SourceFile(SourceFile&& other) noexcept;
    SourceFile& operator=(SourceFile&& other) noexcept;
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    /// Opens a regular file and maps it. Anything else (a folder, a FIFO, a
    /// device, a socket) is never opened: the source then stays closed and
    /// `reason()` says why, as it does for a file that cannot be opened.
    static SourceFile open(const std::string& path);

    bool isOpen() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    /// Why the file is not open; empty when it is.
    const std::string& reason() const { return reason_; }
    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
    SourceFormat format() const { return format_; }
    /// True while the name still leads to the file as it was opened.
    bool isCurrent() const;
    /// Lets the memory go of the mapped bytes before `offset` that a decoder
    /// has read; they stay readable and come back from the file when read
    /// again. Nothing happens for bytes that are not mapped.
    void letGoBefore(std::size_t offset) const;

private:
    void close();

    std::string path_;
    std::string reason_;
    int fd_ = -1;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    bool mapped_ = false;
    mutable std::size_t letGo_ = 0; // the mapped bytes let go of, in whole pages
    struct Identity {
        unsigned long long device = 0, inode = 0;
        long long size = 0, modifiedSeconds = 0, modifiedNanoseconds = 0;
        bool operator==(const Identity&) const = default;
    } identity_;
    SourceFormat format_ = SourceFormat::Unknown;
};

/// The format the first bytes of a file show.
SourceFormat DetectSourceFormat(std::span<const std::uint8_t> head);

} // namespace pixtrimmo
