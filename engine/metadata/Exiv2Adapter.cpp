/*
 * Decodes EXIF and IPTC data into Exiv2's containers and builds segment data from them again.
 * ExifBlock keeps the source's TIFF bytes beside the tags, so that encode() can update a copy of
 * them in place and lay the block out anew only when Exiv2 must. Exiv2's exceptions are caught
 * around its parser calls and become empty tags or nullopt. Its log messages pass through one
 * handler for the whole process, which also sets the flag that layOut() reads to learn that a
 * block came out incomplete.
 */
#include "engine/metadata/Exiv2Adapter.h"

#include <cstring>
#include <string>

#include <exiv2/exiv2.hpp>

#include "engine/metadata/JpegSegments.h"
#include "engine/codecs/LibraryMessages.h"

namespace pixtrimmo {

namespace {

constexpr std::uint8_t kExifId[] = {'E', 'x', 'i', 'f'};
constexpr std::size_t kTiffStart = 6; // "Exif" and two bytes
constexpr char kPhotoshopId[] = "Photoshop 3.0";
constexpr char kMakerNoteKey[] = "Exif.Photo.MakerNote";

// Exiv2 reports problems of odd files on standard error. Its messages are
// swallowed here instead; only one is of use: when a block does not fit into
// a segment, Exiv2 leaves large tags out on its own ("... not encoded").
bool exiv2LeftTagsOut = false;

// Called by Exiv2 while it encodes, so the flag is up to date as soon as encode() returns.
void OnExiv2Message(int, const char* text) {
    if (std::strstr(text, "not encoded") != nullptr)
        exiv2LeftTagsOut = true;
}

// Both constructors call this, so the handler is in place before a decode or encode. The static
// local makes the body run a single time however many objects are created.
void QuietExiv2() {
    static const bool once = [] {
        Exiv2::LogMsg::setHandler([](int level, const char* text) {
            OnExiv2Message(level, text);
            ReportLibraryMessage(level >= Exiv2::LogMsg::error ? LibraryMessageLevel::Error
                                                               : LibraryMessageLevel::Warning,
                                 "Exiv2", text);
        });
        // Lower levels (debug, info) are dropped; warnings and errors still reach the handler,
        // which needs them to see "not encoded".
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::warn);
        Exiv2::XmpParser::initialize();
        return true;
    }();
    (void)once;
}

/// A maker note that Exiv2 only holds as opaque bytes: moving it would break
/// the offsets inside it.
bool HasOpaqueMakerNote(const Exiv2::ExifData& data) {
    if (data.findKey(Exiv2::ExifKey(kMakerNoteKey)) == data.end())
        return false;
    for (const Exiv2::Exifdatum& datum : data) {
        // A tag in a maker's own group shows that Exiv2 has parsed the note and can write its
        // offsets anew. The general group "MakerNote" is no such proof.
        const std::string group = datum.groupName();
        if (group != "MakerNote" && Exiv2::ExifTags::isMakerGroup(group))
            return false;
    }
    return true;
}

/// Sets a size tag that the block has, in its own type where that holds the
/// value (else LONG); a missing one stays missing.
void SetSizeWhereThere(Exiv2::ExifData& data, const char* key, std::uint32_t value) {
    const auto tag = data.findKey(Exiv2::ExifKey(key));
    if (tag == data.end())
        return;
    // Setting the value from text keeps the tag's type, while assigning the number makes it LONG.
    // A SHORT tag set to 4000 stays SHORT; set to 70000 it turns LONG, since a SHORT ends at
    // 65535.
    if (tag->typeId() == Exiv2::unsignedShort && value <= 0xFFFF)
        tag->setValue(std::to_string(value));
    else
        *tag = value;
}

} // namespace

struct ExifBlock::Impl {
    Exiv2::ExifData tags;
    Exiv2::ByteOrder order = Exiv2::invalidByteOrder;
    // Set by decode() when it succeeds, with an IFD0 offset of 0 already replaced by 8.
    std::vector<std::uint8_t> tiff; // the source's TIFF structure

    /// The TIFF structure for `data`: in place when Exiv2 can update the
    /// source's bytes, else laid out anew. Empty when Exiv2 fails or when the
    /// block does not fit into a segment as it is.
    std::vector<std::uint8_t> layOut(Exiv2::ExifData& data) const {
        // Exiv2 writes in-place changes straight into the buffer it is given, so it gets a copy
        // and the source bytes stay fit for another attempt.
        std::vector<std::uint8_t> work = tiff;
        Exiv2::Blob blob;
        Exiv2::WriteMethod method;
        exiv2LeftTagsOut = false;
        try {
            method = Exiv2::ExifParser::encode(blob, work.data(), std::uint32_t(work.size()), order,
                                               data);
            // wmIntrusive means a new layout in which data moves. An opaque maker note is then
            // erased and the encoding started over from the source bytes, an empty blob and a
            // lowered flag, so that nothing of the first attempt remains. The note is erased from
            // the caller's `data`, so a later call with it no longer has the note.
            if (method == Exiv2::wmIntrusive && HasOpaqueMakerNote(data)) {
                data.erase(data.findKey(Exiv2::ExifKey(kMakerNoteKey)));
                work = tiff;
                blob.clear();
                exiv2LeftTagsOut = false;
                method = Exiv2::ExifParser::encode(blob, work.data(), std::uint32_t(work.size()),
                                                   order, data);
            }
        } catch (const Exiv2::Error&) {
            return {};
        }
        // A block with tags missing counts as a failure, which lets encode() try again without the
        // thumbnail.
        if (exiv2LeftTagsOut)
            return {};
        // In this case the result is in `work`; otherwise it is in `blob`.
        if (method == Exiv2::wmNonIntrusive)
            return work;
        return std::vector<std::uint8_t>(blob.begin(), blob.end());
    }
};

ExifBlock::ExifBlock() : impl_(std::make_unique<Impl>()) {
    QuietExiv2();
}
ExifBlock::~ExifBlock() = default;

// A fresh Impl resets tags, byte order and TIFF bytes together; layOut() needs the three to belong
// to the same block.
void ExifBlock::clear() {
    *impl_ = Impl{};
}

bool ExifBlock::empty() const {
    return impl_->tags.empty();
}

bool ExifBlock::bigEndian() const {
    return impl_->order == Exiv2::bigEndian;
}

int ExifBlock::orientation() const {
    const auto tag = impl_->tags.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (tag == impl_->tags.end() || tag->count() < 1)
        return 1;
    const long value = tag->toLong(0);
    // A value such as 0 or 9 is read as 1, the normal orientation.
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
}

void ExifBlock::decode(const std::vector<std::uint8_t>& app1Data) {
    clear();
    // Six bytes of id and the eight-byte TIFF header make 14 at least, which keeps the reads of
    // tiff[0] to tiff[7] below inside the data.
    if (app1Data.size() < kTiffStart + 8 || std::memcmp(app1Data.data(), kExifId, 4) != 0)
        return;
    std::vector<std::uint8_t> tiff(app1Data.begin() + kTiffStart, app1Data.end());
    const bool intel = tiff[0] == 'I' && tiff[1] == 'I';
    const bool motorola = tiff[0] == 'M' && tiff[1] == 'M';
    if (!intel && !motorola)
        return;
    // An IFD0 offset of 0 means the usual place right after the header.
    if (tiff[4] == 0 && tiff[5] == 0 && tiff[6] == 0 && tiff[7] == 0)
        tiff[intel ? 4 : 7] = 8;
    try {
        impl_->order =
            Exiv2::ExifParser::decode(impl_->tags, tiff.data(), std::uint32_t(tiff.size()));
    } catch (const Exiv2::Error&) {
        clear();
        return;
    }
    // Either way nothing half read is left: empty() is true and encode() gives nullopt.
    if (impl_->order == Exiv2::invalidByteOrder || impl_->tags.empty()) {
        clear();
        return;
    }
    impl_->tiff = std::move(tiff);
}

std::optional<std::vector<std::uint8_t>> ExifBlock::encode(bool adjustSize, std::uint32_t width,
                                                           std::uint32_t height,
                                                           bool withoutGps) const {
    if (empty())
        return std::nullopt;
    // Edited on a copy, so the decoded tags still serve a later call with another size or with
    // GPS.
    Exiv2::ExifData data = impl_->tags;
    if (withoutGps) {
        for (auto it = data.begin(); it != data.end();)
            it = it->groupName() == "GPSInfo" ? data.erase(it) : std::next(it);
        // Without its entries the pointer in IFD0 would lead to no directory, so it goes too.
        const auto pointer = data.findKey(Exiv2::ExifKey("Exif.Image.GPSTag"));
        if (pointer != data.end())
            data.erase(pointer);
    }
    if (adjustSize) {
        SetSizeWhereThere(data, "Exif.Image.ImageWidth", width);
        SetSizeWhereThere(data, "Exif.Image.ImageLength", height);
        // PixelXDimension and PixelYDimension are Exiv2's names for ExifImageWidth and
        // ExifImageLength.
        SetSizeWhereThere(data, "Exif.Photo.PixelXDimension", width);
        SetSizeWhereThere(data, "Exif.Photo.PixelYDimension", height);
    }
    auto fits = [](const std::vector<std::uint8_t>& tiff) {
        // The six bytes put in front below share the segment, so they count as well. An empty
        // result stands for a failed layout.
        return !tiff.empty() && kTiffStart + tiff.size() <= kMaxSegmentData;
    };
    std::vector<std::uint8_t> tiff = impl_->layOut(data);
    // One more try without the thumbnail, whether the layout was too long or failed.
    if (!fits(tiff)) {
        Exiv2::ExifThumb(data).erase();
        tiff = impl_->layOut(data);
        if (!fits(tiff))
            return std::nullopt;
    }
    std::vector<std::uint8_t> app1 = {'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), tiff.begin(), tiff.end());
    return app1;
}

struct IptcRecords::Impl {
    Exiv2::IptcData records;
};

IptcRecords::IptcRecords() : impl_(std::make_unique<Impl>()) {
    QuietExiv2();
}
IptcRecords::~IptcRecords() = default;

void IptcRecords::clear() {
    impl_->records.clear();
}

bool IptcRecords::empty() const {
    return impl_->records.empty();
}

void IptcRecords::decode(const std::vector<std::uint8_t>& photoshopData) {
    clear();
    // The records may be spread over several IPTC resources; join them.
    std::vector<std::uint8_t> joined;
    // `pos` and `left` advance together and describe the part still to be searched.
    const Exiv2::byte* pos = photoshopData.data();
    long left = long(photoshopData.size());
    try {
        while (left > 0) {
            const Exiv2::byte* record = nullptr;
            std::uint32_t headerSize = 0;
            std::uint32_t dataSize = 0;
            // Non-zero means that no further IPTC resource was found; what has been joined so far
            // is still decoded.
            if (Exiv2::Photoshop::locateIptcIrb(pos, left, &record, &headerSize, &dataSize) != 0)
                break;
            const Exiv2::byte* recordData = record + headerSize;
            const Exiv2::byte* end = photoshopData.data() + photoshopData.size();
            // The size is compared with the bytes that remain, so no pointer beyond the data is
            // formed from a large dataSize.
            if (recordData > end || dataSize > std::size_t(end - recordData))
                break;
            joined.insert(joined.end(), recordData, recordData + dataSize);
            // Resource data is padded to an even length: 7 bytes of records move on by 8.
            const Exiv2::byte* next = recordData + dataSize + (dataSize & 1);
            // Ends the loop when it would not move forward, or when the last pad byte is missing;
            // that resource has already been joined.
            if (next <= pos || next > end)
                break;
            left -= long(next - pos);
            pos = next;
        }
        if (!joined.empty() && Exiv2::IptcParser::decode(impl_->records, joined.data(),
                                                         std::uint32_t(joined.size())) != 0)
            clear();
    } catch (const Exiv2::Error&) {
        clear();
    }
}

std::optional<std::vector<std::uint8_t>> IptcRecords::encodeApp13() const {
    if (empty())
        return std::nullopt;
    Exiv2::DataBuf block;
    try {
        // Built on no earlier block, so the result holds the IPTC resource and none of the
        // source's other image resources.
        block = Exiv2::Photoshop::setIptcIrb(nullptr, 0, impl_->records);
    } catch (const Exiv2::Error&) {
        return std::nullopt;
    }
    // sizeof counts the terminating zero, which the segment's id needs.
    std::vector<std::uint8_t> app13(kPhotoshopId, kPhotoshopId + sizeof kPhotoshopId);
    app13.insert(app13.end(), block.pData_, block.pData_ + block.size_);
    if (block.size_ <= 0 || app13.size() > kMaxSegmentData)
        return std::nullopt;
    return app13;
}

} // namespace pixtrimmo
