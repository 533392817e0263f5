#include "engine/metadata/ExifPatch.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "engine/metadata/JpegSegments.h"
#include "engine/metadata/TiffBytes.h"

namespace pixtrimmo {

namespace {

using Bytes = std::vector<std::uint8_t>;
using Entry = std::array<std::uint8_t, kTiffEntrySize>;

constexpr std::uint16_t kImageWidth = 0x0100;
constexpr std::uint16_t kImageLength = 0x0101;
constexpr std::uint16_t kXmpPacket = 0x02BC;
constexpr std::uint16_t kExifDirectory = 0x8769;
constexpr std::uint16_t kExifImageWidth = 0xA002;
constexpr std::uint16_t kExifImageLength = 0xA003;
constexpr std::uint16_t kGpsPointer = 0x8825;
constexpr std::uint16_t kSubDirectoryTags[] = {0x8769, kGpsPointer, 0xA005}; // EXIF, GPS, interop
constexpr std::uint16_t kTypeShort = 3;
constexpr std::uint16_t kTypeLong = 4;
constexpr std::uint16_t kTypeIfd = 13;
constexpr std::size_t kExifPrefix = 6; // "Exif" and two bytes
constexpr std::size_t kDanglingGap = 16;

/// Bytes per value of a field type; 0 for a type that no reader knows.
std::uint64_t TypeSize(std::uint16_t type) {
    switch (type) {
    case 1:   // BYTE
    case 2:   // ASCII
    case 6:   // SBYTE
    case 7:   // UNDEFINED
    case 129: // UTF-8
        return 1;
    case 3: // SHORT
    case 8: // SSHORT
        return 2;
    case 4:  // LONG
    case 9:  // SLONG
    case 11: // FLOAT
    case 13: // IFD
        return 4;
    case 5:  // RATIONAL
    case 10: // SRATIONAL
    case 12: // DOUBLE
        return 8;
    default:
        return 0;
    }
}

Entry CopyEntry(const Bytes& bytes, std::size_t at) {
    Entry out;
    std::copy_n(bytes.begin() + std::ptrdiff_t(at), kTiffEntrySize, out.begin());
    return out;
}

/// Where a directory lies: its entry count, the entries and the link onwards.
struct Directory {
    std::size_t start = 0;
    std::size_t count = 0;
    std::uint32_t next = 0;
    bool linkCut = false; // the block ends inside the link onwards

    std::size_t entry(std::size_t i) const { return start + 2 + i * kTiffEntrySize; }
    std::size_t end() const { return entry(count) + 4; }
    bool overlaps(const Directory& other) const {
        return start < other.end() && other.start < end();
    }
};

/// The source block as directories and entries.
class Structure {
public:
    Structure(const Bytes& tiff, bool bigEndian) : tiff_(tiff), bytes_(tiff, bigEndian) {}

    /// The directory at `offset` when its entries lie inside the block; a link
    /// onwards that the block's end cuts off reads as none.
    std::optional<Directory> directoryAt(std::uint64_t offset) const {
        if (offset < kTiffHeaderSize || !bytes_.holds(offset, 2))
            return std::nullopt;
        Directory dir;
        dir.start = std::size_t(offset);
        dir.count = bytes_.read(dir.start, 2);
        if (!bytes_.holds(dir.start + 2, dir.count * kTiffEntrySize))
            return std::nullopt;
        dir.linkCut = !bytes_.holds(dir.entry(dir.count), 4);
        if (!dir.linkCut)
            dir.next = bytes_.read(dir.entry(dir.count), 4);
        return dir;
    }

    std::uint16_t tag(std::size_t entry) const { return std::uint16_t(bytes_.read(entry, 2)); }
    std::uint16_t type(std::size_t entry) const { return std::uint16_t(bytes_.read(entry + 2, 2)); }
    std::uint32_t count(std::size_t entry) const { return bytes_.read(entry + 4, 4); }
    /// The value field: the value itself when it fits there, else its offset.
    std::uint32_t field(std::size_t entry) const { return bytes_.read(entry + 8, 4); }

    /// A known format, and a value inside the block.
    bool readable(std::size_t entry) const {
        const std::uint64_t size = TypeSize(type(entry)) * count(entry);
        return TypeSize(type(entry)) != 0 && (size <= 4 || bytes_.holds(field(entry), size));
    }

    Entry copy(std::size_t entry) const { return CopyEntry(tiff_, entry); }

    /// The bytes of a value kept apart from its entry: none when it fits there.
    std::pair<std::size_t, std::size_t> outOfLineValue(std::size_t entry) const {
        const std::uint64_t size = TypeSize(type(entry)) * count(entry);
        if (size <= 4 || !readable(entry))
            return {0, 0};
        return {field(entry), std::size_t(size)};
    }

    std::uint32_t ifd0Offset() const {
        const std::uint32_t offset = bytes_.read(4, 4);
        return offset == 0 ? kTiffHeaderSize : offset; // 0 means right after the header
    }

private:
    const Bytes& tiff_;
    TiffBytes bytes_;
};

Entry SizeEntry(std::uint16_t tag, std::uint32_t value, bool asShort, bool bigEndian) {
    Entry entry{};
    WriteTiffNumber(entry.data(), tag, 2, bigEndian);
    WriteTiffNumber(entry.data() + 2, asShort ? kTypeShort : kTypeLong, 2, bigEndian);
    WriteTiffNumber(entry.data() + 4, 1, 4, bigEndian);
    WriteTiffNumber(entry.data() + 8, value, asShort ? 2 : 4, bigEndian);
    return entry;
}

/// The new value of a size entry (ImageWidth, ImageLength, ExifImageWidth,
/// ExifImageLength); nullopt for other tags.
std::optional<std::uint32_t> SizeValue(std::uint16_t tag, PictureSize size) {
    if (tag == kImageWidth || tag == kExifImageWidth)
        return static_cast<std::uint32_t>(size.width);
    if (tag == kImageLength || tag == kExifImageLength)
        return static_cast<std::uint32_t>(size.height);
    return std::nullopt;
}

/// Sets the ExifImageWidth and ExifImageLength entries of a directory in
/// `out` (the source's bytes) to the new size, in place: in their own type,
/// a SHORT turned LONG when the value needs it.
void SetExifImageSize(Bytes& out, const Structure& s, const Directory& dir, PictureSize size,
                      bool bigEndian) {
    for (std::size_t i = 0; i < dir.count; ++i) {
        const std::size_t entry = dir.entry(i);
        const std::uint16_t tag = s.tag(entry);
        const std::uint16_t type = s.type(entry);
        if ((tag != kExifImageWidth && tag != kExifImageLength) || s.count(entry) != 1 ||
            (type != kTypeShort && type != kTypeLong))
            continue;
        const std::uint32_t value = *SizeValue(tag, size);
        const Entry updated =
            SizeEntry(tag, value, type == kTypeShort && value <= 0xFFFF, bigEndian);
        std::copy(updated.begin(), updated.end(), out.begin() + std::ptrdiff_t(entry));
    }
}

/// Writes a directory at `start`, inside `out`.
void WriteDirectory(Bytes& out, std::size_t start, const std::vector<Entry>& entries,
                    std::uint32_t next, bool bigEndian) {
    WriteTiffNumber(out.data() + start, std::uint32_t(entries.size()), 2, bigEndian);
    std::uint8_t* at = out.data() + start + 2;
    for (const Entry& entry : entries)
        at = std::copy(entry.begin(), entry.end(), at);
    WriteTiffNumber(at, next, 4, bigEndian);
}

/// Appends a directory on a word boundary; returns where it starts.
std::size_t AppendDirectory(Bytes& out, const std::vector<Entry>& entries, std::uint32_t next,
                            bool bigEndian) {
    if (out.size() % 2 != 0)
        out.push_back(0);
    const std::size_t start = out.size();
    out.resize(start + 2 + entries.size() * kTiffEntrySize + 4);
    WriteDirectory(out, start, entries, next, bigEndian);
    return start;
}

/// Writes a directory over an old one that holds at least as many entries,
/// zeros over the rest of the old one's bytes; false when the old one's link
/// is cut off by the block's end and the new one needs those bytes.
bool OverwriteDirectory(Bytes& out, const Directory& old, const std::vector<Entry>& entries,
                        std::uint32_t next, bool bigEndian) {
    const std::size_t end = old.start + 2 + entries.size() * kTiffEntrySize + 4;
    if (entries.size() > old.count || end > out.size())
        return false;
    std::fill(out.begin() + std::ptrdiff_t(old.start),
              out.begin() + std::ptrdiff_t(std::min(old.end(), out.size())), 0);
    WriteDirectory(out, old.start, entries, next, bigEndian);
    return true;
}

} // namespace

namespace {

/// Clears a directory's entries and the values they keep apart, so that no
/// reader finds them in the block's bytes any more.
void ClearDirectory(Bytes& out, const Structure& s, const Directory& dir) {
    for (std::size_t i = 0; i < dir.count; ++i) {
        const auto [start, size] = s.outOfLineValue(dir.entry(i));
        std::fill_n(out.begin() + std::ptrdiff_t(start), size, 0);
    }
    std::fill(out.begin() + std::ptrdiff_t(dir.start), out.begin() + std::ptrdiff_t(dir.end() - 4),
              0);
}

} // namespace

namespace {

enum class Placement {
    Appended, // a new IFD0 behind the source's bytes
    InPlace,  // IFD0 written over the old one
};

std::optional<Bytes> Patch(const Bytes& tiff, std::optional<PictureSize> size, bool withoutGps,
                           Placement placement) {
    const std::optional<bool> bigEndian = TiffBigEndian(tiff);
    // Offsets of the appended directories must fit their 32-bit fields.
    if (!bigEndian || tiff.size() > std::numeric_limits<std::uint32_t>::max() / 2)
        return std::nullopt;
    const bool be = *bigEndian;
    const Structure s(tiff, be);
    const std::optional<Directory> ifd0 = s.directoryAt(s.ifd0Offset());
    if (!ifd0)
        return std::nullopt;

    std::optional<Directory> ifd1;
    if (ifd0->next != 0) {
        ifd1 = s.directoryAt(ifd0->next);
        if (ifd1 && ifd1->overlaps(*ifd0))
            ifd1.reset();
    }
    auto soundSubDirectory = [&](std::size_t entry) {
        if (s.count(entry) != 1 || (s.type(entry) != kTypeLong && s.type(entry) != kTypeIfd))
            return false;
        const std::optional<Directory> dir = s.directoryAt(s.field(entry));
        return dir && !dir->overlaps(*ifd0) && !(ifd1 && dir->overlaps(*ifd1));
    };
    auto kept = [&](std::size_t entry) {
        const std::uint16_t tag = s.tag(entry);
        if (tag == kXmpPacket || !s.readable(entry) || (withoutGps && tag == kGpsPointer))
            return false;
        const bool pointer = std::find(std::begin(kSubDirectoryTags), std::end(kSubDirectoryTags),
                                       tag) != std::end(kSubDirectoryTags);
        return !pointer || soundSubDirectory(entry);
    };

    // IFD1 stays in place unless an entry of it cannot be read, or its link
    // onwards loops back, leads nowhere or is cut off by the block's end (the
    // bytes behind the block are new ones): then a cleaned copy ends the chain.
    std::vector<Entry> entries1;
    bool copyIfd1 = false;
    if (ifd1) {
        if (ifd1->next != 0) {
            const std::optional<Directory> further = s.directoryAt(ifd1->next);
            copyIfd1 = !further || further->overlaps(*ifd0) || further->overlaps(*ifd1);
        }
        copyIfd1 = copyIfd1 || ifd1->linkCut;
        for (std::size_t i = 0; i < ifd1->count; ++i) {
            if (kept(ifd1->entry(i)))
                entries1.push_back(s.copy(ifd1->entry(i)));
            else
                copyIfd1 = true;
        }
        if (copyIfd1 && entries1.empty())
            ifd1.reset();
    }

    Bytes out = tiff;
    if (size)
        SetExifImageSize(out, s, *ifd0, *size, be); // where a camera put them into IFD0
    std::vector<Entry> entries0;
    std::optional<Directory> exif;
    std::vector<Directory> gps; // emptied when the GPS data is left out
    for (std::size_t i = 0; i < ifd0->count; ++i) {
        const std::size_t entry = ifd0->entry(i);
        const std::uint16_t tag = s.tag(entry);
        if (tag == kExifDirectory && kept(entry))
            exif = s.directoryAt(s.field(entry));
        if (tag == kGpsPointer && withoutGps && soundSubDirectory(entry))
            gps.push_back(*s.directoryAt(s.field(entry)));
        if (size && (tag == kImageWidth || tag == kImageLength)) {
            // Set where the source has it, never added.
            const std::uint32_t value = *SizeValue(tag, *size);
            const bool isShort = s.type(entry) == kTypeShort && s.count(entry) == 1;
            entries0.push_back(SizeEntry(tag, value, isShort && value <= 0xFFFF, be));
            continue;
        }
        if (kept(entry))
            entries0.push_back(CopyEntry(out, entry));
    }
    if (entries0.empty() && !ifd1)
        return std::nullopt;

    if (size && exif)
        SetExifImageSize(out, s, *exif, *size, be);
    for (const Directory& directory : gps)
        ClearDirectory(out, s, directory);
    if (placement == Placement::InPlace) {
        // Directories only lose entries: each fits where it was.
        const std::uint32_t next = ifd1 ? std::uint32_t(ifd1->start) : 0;
        if (!OverwriteDirectory(out, *ifd0, entries0, next, be) ||
            (ifd1 && copyIfd1 && !OverwriteDirectory(out, *ifd1, entries1, 0, be)))
            return std::nullopt;
        WriteTiffNumber(out.data() + 4, std::uint32_t(ifd0->start), 4, be);
        return out;
    }
    const std::uint32_t link = ifd1 && !copyIfd1 ? std::uint32_t(ifd1->start) : 0;
    // Offsets that ran just past the source's end (cut-off maker notes) find
    // zeros there, an empty directory, rather than the new IFD0.
    out.resize(out.size() + kDanglingGap, 0);
    const std::size_t newIfd0 = AppendDirectory(out, entries0, link, be);
    // Readers that measure IFD1 by the room behind IFD0 find it whole.
    if (ifd1 && !copyIfd1)
        out.resize(std::max(out.size(), newIfd0 + 2 + ifd1->count * kTiffEntrySize), 0);
    if (ifd1 && copyIfd1) {
        const std::size_t newIfd1 = AppendDirectory(out, entries1, 0, be);
        WriteTiffNumber(out.data() + newIfd0 + 2 + entries0.size() * kTiffEntrySize,
                        std::uint32_t(newIfd1), 4, be);
    }
    WriteTiffNumber(out.data() + 4, std::uint32_t(newIfd0), 4, be);
    return out;
}

} // namespace

std::optional<Bytes> PatchTiffBlock(const Bytes& tiff, std::optional<PictureSize> size,
                                    bool withoutGps) {
    return Patch(tiff, size, withoutGps, Placement::Appended);
}

std::optional<Bytes> PatchExifApp1(const Bytes& app1Data, std::optional<PictureSize> size,
                                   bool withoutGps) {
    if (app1Data.size() < kExifPrefix || std::memcmp(app1Data.data(), "Exif", 4) != 0)
        return std::nullopt;
    const Bytes source(app1Data.begin() + kExifPrefix, app1Data.end());
    std::optional<Bytes> tiff = Patch(source, size, withoutGps, Placement::Appended);
    // A block near a segment's limit (cameras that keep a large preview in
    // their maker notes) is patched where it lies.
    if (tiff && kExifPrefix + tiff->size() > kMaxSegmentData)
        tiff = Patch(source, size, withoutGps, Placement::InPlace);
    if (!tiff || kExifPrefix + tiff->size() > kMaxSegmentData)
        return std::nullopt;
    Bytes app1 = {'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), tiff->begin(), tiff->end());
    return app1;
}

} // namespace pixtrimmo
