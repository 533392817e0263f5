/*
 * Carries a source picture's metadata into a new JPEG in two steps, a read and then a merge. A
 * read clears Data, lets the segment walk or the HEIF reader fill the raw segments, and decodes
 * EXIF and IPTC from them. The merge turns that state into ready segments and has
 * MergeJpegSegments put them around the new stream. So the getters and the merge speak of the last
 * read, and before one they find nothing to carry.
 */
#include "engine/metadata/ExifReader.h"

#include <optional>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/metadata/ExifPatch.h"
#include "engine/metadata/Exiv2Adapter.h"
#include "platform/FileSystem.h"
#include "platform/TemporaryFile.h"
#include "engine/codecs/HeifPicture.h"
#include "engine/metadata/HeifSegments.h"
#include "engine/codecs/JpegPicture.h"
#include "engine/metadata/JpegSegments.h"
#include "engine/codecs/LibraryMessages.h"
#include "engine/metadata/XmpPacket.h"

namespace pixtrimmo {

namespace {

/// A whole file mapped read-only, opened by the bytes of its name.
class MappedFile {
public:
    explicit MappedFile(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        struct stat st {};
        // A mapping of length zero fails, so an empty file is treated like one that cannot be
        // opened: data() stays null.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
            // The mapping stays valid after the descriptor is closed below; the destructor ends
            // it.
            void* data = ::mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (data != MAP_FAILED) {
                data_ = static_cast<const std::uint8_t*>(data);
                size_ = std::size_t(st.st_size);
            }
        }
        ::close(fd);
    }
    ~MappedFile() {
        if (data_)
            ::munmap(const_cast<std::uint8_t*>(data_), size_);
    }
    // A copy would unmap the same pages a second time.
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace

// What the last read found. `exif` and `iptc` are decoded from `segments`, so the three are
// cleared together.
struct ExifReader::Data {
    SourceSegments segments;
    ExifBlock exif;
    IptcRecords iptc;

    void clear() {
        segments = SourceSegments{};
        exif.clear();
        iptc.clear();
    }
};

ExifReader::ExifReader() : d_(std::make_unique<Data>()) {}
ExifReader::~ExifReader() = default;

bool ExifReader::ReadSourceMetadata(const std::string& path) noexcept {
    d_->clear();
    const LibraryMessageScope messages(path);
    // Mapped rather than read: only the leading segments are ever touched.
    const MappedFile file(path);
    const std::uint8_t* bytes = file.data();
    if (bytes == nullptr || file.size() < 2)
        return false;
    // A JPEG starts with 0xFF, so the HEIF probe is spared for it.
    if (bytes[0] != 0xFF && IsHeifFile(path)) {
        // A HEIF or AVIF source: its EXIF block and colour profile.
        d_->segments = HeifSourceSegments(path);
        if (d_->segments.exifTaken)
            d_->exif.decode(d_->segments.exif);
        // XMP alone counts as a find here, unlike in the JPEG branch. A profile alone gives false
        // but stays in `segments` for the merge.
        return d_->segments.exifTaken || !d_->segments.xmp.empty();
    }
    return ReadSourceMetadataFromBytes(bytes, file.size());
}

bool ExifReader::ReadSourceMetadataFromBytes(const std::uint8_t* data, std::size_t size) noexcept {
    Data& d = *d_;
    d.clear();
    // APP1 and APP13 are decoded as they are met, so that the walk knows
    // whether anything worth carrying was found.
    auto found = [&d](const SourceSegments& so) {
        if (so.exifTaken)
            return true;
        // The walk may ask more than once; decode() starts from empty records, so a repeated call
        // does not double them.
        if (so.hasApp13)
            d.iptc.decode(so.photoshop);
        return !d.iptc.empty() || so.hasComment;
    };
    d.segments = WalkSourceSegments(data, size, found);
    if (d.segments.exifTaken)
        d.exif.decode(d.segments.exif);
    // Decoded again because further APP13 segments may have joined `photoshop` since the walk last
    // asked.
    if (d.segments.hasApp13)
        d.iptc.decode(d.segments.photoshop);
    return d.segments.exifTaken || !d.iptc.empty() || d.segments.hasComment;
}

bool ExifReader::HasExifBlock() const {
    // Tells that a segment was taken, not that its tags could be decoded.
    return d_->segments.exifTaken;
}

int ExifReader::Orientation() const {
    return d_->exif.orientation();
}

std::vector<std::uint8_t> ExifReader::MergeWithMetadata(const std::vector<std::uint8_t>& newJpeg,
                                                        int width, int height, bool adjustSize,
                                                        MetadataKept kept) const {
    const Data& d = *d_;
    // EXIF, XMP, IPTC, the comment and the source's APP0 stay behind here.
    if (kept == MetadataKept::ProfileOnly) {
        CarriedSegments carried;
        carried.icc = &d.segments.icc;
        return MergeJpegSegments(carried, newJpeg.data(), newJpeg.size());
    }
    const bool withoutGps = kept == MetadataKept::WithoutGps;
    std::optional<PictureSize> size;
    if (adjustSize)
        size = PictureSize{width, height};
    // The source's structure kept as it is; laid out anew by Exiv2 only when
    // that does not fit into a segment or IFD0 cannot be found.
    std::optional<ByteVector> exif;
    if (d.segments.exifTaken)
        exif = PatchExifApp1(d.segments.exif, size, withoutGps);
    // Reached without an EXIF block too; the tags are empty then and encode() gives nullopt.
    if (!exif)
        exif = d.exif.encode(adjustSize, std::uint32_t(width), std::uint32_t(height), withoutGps);
    const std::optional<ByteVector> app13 = d.iptc.encodeApp13();
    XmpChanges changes;
    changes.size = size;
    changes.withoutGps = withoutGps;
    const std::vector<ByteVector> xmp =
        CarriedXmpSegments(d.segments.xmp, d.segments.xmpExtended, changes);
    // Holds pointers, so `exif`, `xmp` and `app13` above must live until MergeJpegSegments
    // returns.
    CarriedSegments carried;
    carried.exif = exif ? &*exif : nullptr;
    carried.xmp = &xmp;
    carried.app0 = d.segments.hasApp0 ? &d.segments.app0 : nullptr;
    carried.app13 = app13 ? &*app13 : nullptr;
    carried.comment = &d.segments.comment;
    carried.icc = &d.segments.icc;
    return MergeJpegSegments(carried, newJpeg.data(), newJpeg.size());
}

void ExifReader::WriteJpegWithMetadata(const JpegPicture& picture, const std::string& path,
                                       bool adjustSize) {
    // Merged in full before the file is touched: a malformed stream throws here and leaves `path`
    // as it was. The call stays outside the try block so that its exception reaches the caller
    // unchanged.
    const std::vector<std::uint8_t> merged =
        MergeWithMetadata(picture.saveToMemory(), picture.width(), picture.height(), adjustSize);
    try {
        WriteFileAtomically(path, merged);
    } catch (const std::runtime_error& e) {
        throw JpegError(e.what());
    }
}

} // namespace pixtrimmo
