/*
 * Reads HEIF and AVIF files through libheif: a cheap content test, the header size, the decoded
 * pixels, and the EXIF, XMP and ICC data. Whatever comes after the content test opens a fresh
 * context, reads the file or byte span into it and takes the primary image's handle. libheif's
 * objects are held by owning pointers, so an early return releases them. Failed libheif calls pass
 * through `Succeeded` into the library messages; the header and decode paths open a message scope
 * before their first call and take their refusal text from it.
 */
#include "engine/codecs/HeifPicture.h"

#include <array>
#include <fstream>
#include <memory>
#include <new>
#include <string_view>

#include <libheif/heif.h>

#include "engine/codecs/LibraryMessages.h"
#include "engine/codecs/SourceFile.h"

namespace pixtrimmo {

namespace {

struct ContextFree {
    void operator()(heif_context* p) const { heif_context_free(p); }
};
struct HandleFree {
    void operator()(heif_image_handle* p) const { heif_image_handle_release(p); }
};
struct ImageFree {
    void operator()(heif_image* p) const { heif_image_release(p); }
};
using Context = std::unique_ptr<heif_context, ContextFree>;
using Handle = std::unique_ptr<heif_image_handle, HandleFree>;
using Image = std::unique_ptr<heif_image, ImageFree>;

/// True when the call succeeded; otherwise libheif's own words go to the
/// library messages.
bool Succeeded(const heif_error& error) {
    if (error.code == heif_error_Ok)
        return true;
    ReportLibraryMessage(LibraryMessageLevel::Error, "libheif",
                         error.message != nullptr ? error.message : "unknown error");
    return false;
}

// The static initialiser runs `heif_init` once for the process, also when several threads arrive
// together. Its result is not acted on. The returned context can be null, which both
// `OpenPrimaryImage` overloads test before reading.
Context NewContext() {
    static const bool initialised = [] { return heif_init(nullptr).code == heif_error_Ok; }();
    (void)initialised;
    return Context(heif_context_alloc());
}

Handle PrimaryImage(Context& context) {
    heif_image_handle* handle = nullptr;
    if (!Succeeded(heif_context_get_primary_image_handle(context.get(), &handle)))
        return nullptr;
    return Handle(handle);
}

/// The primary image's handle of a HEIF file; null after a reported error.
Handle OpenPrimaryImage(const std::string& path, Context& context) {
    context = NewContext();
    if (!context || !Succeeded(heif_context_read_from_file(context.get(), path.c_str(), nullptr)))
        return nullptr;
    return PrimaryImage(context);
}

/// The same over bytes that outlive the context.
Handle OpenPrimaryImage(std::span<const std::uint8_t> bytes, Context& context) {
    context = NewContext();
    // libheif keeps pointing into `bytes` instead of copying them, and decoding may still read
    // from there, so the buffer must stay alive and unchanged until the context is gone. A null
    // context reports no message, which leaves the caller with the general reason.
    if (!context || !Succeeded(heif_context_read_from_memory_without_copy(
                        context.get(), bytes.data(), bytes.size(), nullptr)))
        return nullptr;
    return PrimaryImage(context);
}

/// The last error libheif reported, or a general reason.
std::string HeifReason(const LibraryMessageScope& messages) {
    return messages.lastError().empty() ? "not a readable HEIF file" : messages.lastError();
}

/// The TIFF structure of a HEIF EXIF item: its data starts with the 4-byte
/// big-endian offset of the TIFF header (usually 6, past "Exif" and two
/// zero bytes).
std::vector<std::uint8_t> TiffOfExifItem(const std::vector<std::uint8_t>& item) {
    if (item.size() < 4)
        return {};
    // Each byte is widened before its shift; as an int, a first byte of 0x80 or more would not fit
    // after moving up 24 bits.
    const std::size_t offset = (std::size_t(item[0]) << 24) | (std::size_t(item[1]) << 16) |
                               (std::size_t(item[2]) << 8) | std::size_t(item[3]);
    // Subtracting from the size, known to be at least 4 here, avoids a sum that could wrap. With a
    // 100-byte item and offset 6, 6 <= 96 passes and the copy starts at byte 10, giving 90 bytes.
    // An offset equal to size - 4 gives an empty result.
    if (offset > item.size() - 4)
        return {};
    return std::vector<std::uint8_t>(item.begin() + 4 + std::ptrdiff_t(offset), item.end());
}

} // namespace

bool IsHeifFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::array<std::uint8_t, 64> head{};
    file.read(reinterpret_cast<char*>(head.data()), head.size());
    // A file shorter than 64 bytes fails the read but still leaves its byte count here; one that
    // cannot be opened counts 0 and is turned down.
    const std::streamsize got = file.gcount();
    return got >= 12 &&
           DetectSourceFormat({head.data(), static_cast<std::size_t>(got)}) == SourceFormat::Heif;
}

SourceHeader HeifHeader(std::span<const std::uint8_t> bytes) {
    SourceHeader header;
    const LibraryMessageScope messages("");
    Context context;
    const Handle handle = OpenPrimaryImage(bytes, context);
    if (!handle) {
        header.refusal = HeifReason(messages);
        return header;
    }
    header.size = {heif_image_handle_get_width(handle.get()),
                   heif_image_handle_get_height(handle.get())};
    // Bits for a whole pixel, counted as three colour channels plus alpha if present: 8-bit luma
    // without alpha gives 24, 10-bit with alpha gives 40.
    header.bits = heif_image_handle_get_luma_bits_per_pixel(handle.get()) *
                  (heif_image_handle_has_alpha_channel(handle.get()) ? 4 : 3);
    header.refusal = SizeRefusal(header.size.width, header.size.height);
    return header;
}

DecodeOutcome DecodeHeif(std::span<const std::uint8_t> bytes, const PixelSink& sink) {
    DecodeOutcome outcome;
    const LibraryMessageScope messages("");
    Context context;
    const Handle handle = OpenPrimaryImage(bytes, context);
    if (!handle) {
        outcome.reason = HeifReason(messages);
        return outcome;
    }
    // Selects both the interleaved layout asked of libheif and the channel count given to the
    // sink; the two must agree, or rows would be read with the wrong pixel width.
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    heif_image* decoded = nullptr;
    // No decoding options: the transformations of the file are applied.
    if (!Succeeded(heif_decode_image(
            handle.get(), &decoded, heif_colorspace_RGB,
            alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr))) {
        outcome.reason = HeifReason(messages);
        return outcome;
    }
    // Owns the pixels that `rows.data` points into, so it has to live until `HandOver` returns.
    const Image image(decoded);
    int stride = 0;
    const std::uint8_t* data =
        heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    PixelRows rows;
    // Dimensions come from the decoded image, so they match the plane being handed over. The
    // stride is passed separately because rows may be padded.
    rows.width = heif_image_get_primary_width(image.get());
    rows.height = heif_image_get_primary_height(image.get());
    rows.channels = alpha ? 4 : 3;
    rows.data = data;
    rows.stride = std::size_t(stride);
    if (data == nullptr || stride <= 0 || rows.width <= 0 || rows.height <= 0) {
        outcome.reason = "no picture data";
        return outcome;
    }
    HandOver(sink, rows, outcome);
    return outcome;
}

// True means the primary image could be opened, not that metadata was found: a block that is
// absent or fails to read leaves its field empty, and the others are still tried.
bool ReadHeifMetadata(const std::string& path, HeifMetadata& metadata) noexcept {
    metadata = HeifMetadata{};
    try {
        // Files of other formats leave here, before libheif is asked to parse them and reports an
        // error.
        if (!IsHeifFile(path))
            return false;
        Context context;
        const Handle handle = OpenPrimaryImage(path, context);
        if (!handle)
            return false;
        heif_item_id id = 0;
        // Room for one ID is given, so at most the first EXIF block is used.
        if (heif_image_handle_get_list_of_metadata_block_IDs(handle.get(), "Exif", &id, 1) == 1) {
            std::vector<std::uint8_t> item(heif_image_handle_get_metadata_size(handle.get(), id));
            if (!item.empty() &&
                Succeeded(heif_image_handle_get_metadata(handle.get(), id, item.data())))
                metadata.exif = TiffOfExifItem(item);
        }
        heif_item_id ids[8];
        const int mime =
            heif_image_handle_get_list_of_metadata_block_IDs(handle.get(), "mime", ids, 8);
        // At most eight "mime" items are looked at. The loop stops at the first XMP packet read
        // with content; an empty or failing one lets the next be tried.
        for (int i = 0; i < mime && metadata.xmp.empty(); ++i) {
            const char* type = heif_image_handle_get_metadata_content_type(handle.get(), ids[i]);
            if (type == nullptr || std::string_view(type) != "application/rdf+xml")
                continue;
            std::vector<std::uint8_t> xmp(
                heif_image_handle_get_metadata_size(handle.get(), ids[i]));
            if (!xmp.empty() &&
                Succeeded(heif_image_handle_get_metadata(handle.get(), ids[i], xmp.data())))
                metadata.xmp = std::move(xmp);
        }
        // The size is 0 when the image carries no raw ICC profile, and the read is then skipped.
        std::vector<std::uint8_t> icc(heif_image_handle_get_raw_color_profile_size(handle.get()));
        if (!icc.empty() &&
            Succeeded(heif_image_handle_get_raw_color_profile(handle.get(), icc.data())))
            metadata.icc = std::move(icc);
        return true;
    } catch (const std::bad_alloc&) {
        // Drops whatever was already filled in, so a caller never sees part of the metadata
        // together with false.
        metadata = HeifMetadata{};
        return false;
    }
}

} // namespace pixtrimmo
