// PNG sources through libpng: 8 bits per sample, palettes and transparency
// expanded, the first frame, the colour profile byte for byte. A stream that
// ends early keeps the rows read so far; the rest stays grey.

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include <png.h>

#include "engine/codecs/LibraryMessages.h"
#include "engine/codecs/SourceDecoder.h"

namespace pixtrimmo {

namespace {

struct Input {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
    char error[256] = "";
};

extern "C" void OnPngRead(png_structp png, png_bytep out, png_size_t n) {
    auto* in = static_cast<Input*>(png_get_io_ptr(png));
    if (n > in->bytes.size() - in->at)
        png_error(png, "the file ends before its picture");
    std::memcpy(out, in->bytes.data() + in->at, n);
    in->at += n;
}

extern "C" void OnPngError(png_structp png, png_const_charp message) {
    auto* in = static_cast<Input*>(png_get_error_ptr(png));
    std::snprintf(in->error, sizeof in->error, "%s", message);
    ReportLibraryMessage(LibraryMessageLevel::Error, "libpng", message);
    png_longjmp(png, 1);
}

extern "C" void OnPngWarning(png_structp, png_const_charp message) {
    ReportLibraryMessage(LibraryMessageLevel::Warning, "libpng", message);
}

struct Png {
    png_structp png = nullptr;
    png_infop info = nullptr;
    Input input;
    volatile int rowsRead = 0; // of the pass being read, kept across a libpng error
};

bool Open(Png& p) {
    p.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &p.input, OnPngError, OnPngWarning);
    if (!p.png)
        return false;
    p.info = png_create_info_struct(p.png);
    if (!p.info)
        return false;
    if (setjmp(png_jmpbuf(p.png)))
        return false;
    // Sizes are checked by the caller from the header; libpng's own cap of
    // one million pixels a side stays.
    png_set_read_fn(p.png, &p.input, OnPngRead);
    png_read_info(p.png, p.info);
    return true;
}

void Close(Png& p) {
    if (p.png)
        png_destroy_read_struct(&p.png, p.info ? &p.info : nullptr, nullptr);
}

/// Grey stays grey, everything else becomes 8-bit BGR(A).
bool Prepare(Png& p, int& channels, int& passes) {
    if (setjmp(png_jmpbuf(p.png)))
        return false;
    const int type = png_get_color_type(p.png, p.info);
    png_set_strip_16(p.png);
    png_set_packing(p.png);
    if (type == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(p.png);
    if (type == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(p.png, p.info) < 8)
        png_set_expand_gray_1_2_4_to_8(p.png);
    if (png_get_valid(p.png, p.info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(p.png);
    const bool grey = type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA;
    if (grey && (type == PNG_COLOR_TYPE_GRAY_ALPHA || png_get_valid(p.png, p.info, PNG_INFO_tRNS)))
        png_set_gray_to_rgb(p.png); // grey with transparency: as colour with alpha
    png_set_bgr(p.png);
    passes = png_set_interlace_handling(p.png);
    png_read_update_info(p.png, p.info);
    channels = png_get_channels(p.png, p.info);
    return true;
}

bool ReadRows(Png& p, RowTarget& target, int height, int passes) {
    if (setjmp(png_jmpbuf(p.png)))
        return false;
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < height; ++y) {
            p.rowsRead = y;
            png_read_row(p.png, target.row(y), nullptr);
        }
    p.rowsRead = height;
    png_read_end(p.png, nullptr);
    return true;
}

void FillGrey(RowTarget& target, int from, int height, std::size_t rowBytes) {
    for (int y = from; y < height; ++y)
        std::memset(target.row(y), MissingRowsGrey, rowBytes);
}

/// Rows held whole, for the passes of an interlaced picture when the
/// target takes each row once.
class HeldRows : public RowTarget {
public:
    bool start(int width, int height, int channels) override {
        rowBytes_ = std::size_t(width) * std::size_t(channels);
        try {
            pixels_.resize(rowBytes_ * std::size_t(height));
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    std::uint8_t* row(int y) override { return pixels_.data() + rowBytes_ * std::size_t(y); }
    void handTo(RowTarget& target, int height) {
        for (int y = 0; y < height; ++y)
            std::memcpy(target.row(y), row(y), rowBytes_);
    }

private:
    std::size_t rowBytes_ = 0;
    std::vector<std::uint8_t> pixels_;
};

std::string Reason(const Png& p) {
    return p.input.error[0] ? p.input.error : "not a readable PNG file";
}

} // namespace

SourceHeader PngHeader(std::span<const std::uint8_t> bytes) {
    SourceHeader header;
    Png p;
    p.input.bytes = bytes;
    if (!Open(p)) {
        header.refusal = Reason(p);
        Close(p);
        return header;
    }
    const std::uint32_t w = png_get_image_width(p.png, p.info);
    const std::uint32_t h = png_get_image_height(p.png, p.info);
    header.size = {static_cast<int>(w), static_cast<int>(h)};
    header.bits = png_get_bit_depth(p.png, p.info) * png_get_channels(p.png, p.info);
    header.refusal = SizeRefusal(w, h);
    // libpng's rows: the one read and the one above, up to 8 bytes a pixel.
    header.decoderBytes = std::uint64_t{w} * 8 * 2;
    header.holdsAllToReduce = png_get_interlace_type(p.png, p.info) != PNG_INTERLACE_NONE;
    Close(p);
    return header;
}

DecodeOutcome DecodePng(std::span<const std::uint8_t> bytes, RowTarget& target) {
    DecodeOutcome outcome;
    Png p;
    p.input.bytes = bytes;
    int channels = 0;
    int passes = 1;
    if (!Open(p) || !Prepare(p, channels, passes)) {
        outcome.reason = Reason(p);
        Close(p);
        return outcome;
    }
    const int w = static_cast<int>(png_get_image_width(p.png, p.info));
    const int h = static_cast<int>(png_get_image_height(p.png, p.info));
    outcome.reason = SizeRefusal(w, h);
    if (!outcome.reason.empty()) {
        Close(p);
        return outcome;
    }
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    if (png_get_iCCP(p.png, p.info, &name, &compression, &profile, &length) && profile &&
        length > 0)
        outcome.icc.assign(profile, profile + length);
    // The passes of an interlaced picture come back to every row: a target
    // that does not keep its rows gets them once all passes are in.
    const bool started = target.start(w, h, channels);
    const bool holding = started && passes > 1 && !target.keepsRows();
    HeldRows held;
    if (!started || (holding && !held.start(w, h, channels))) {
        outcome.reason = NoMemoryText;
        Close(p);
        return outcome;
    }
    RowTarget& rows = holding ? static_cast<RowTarget&>(held) : target;
    const std::size_t rowBytes = std::size_t(w) * std::size_t(channels);
    // Passes of an interlaced picture fill in each row bit by bit: the rows
    // start grey, so that what a damaged file leaves out stays grey.
    if (passes > 1)
        FillGrey(rows, 0, h, rowBytes);
    if (!ReadRows(p, rows, h, passes)) {
        outcome.incomplete = Reason(p);
        if (passes == 1) // rows read so far stand
            FillGrey(rows, p.rowsRead, h, rowBytes);
    }
    Close(p);
    if (holding)
        held.handTo(target, h);
    outcome.ok = true;
    return outcome;
}

} // namespace pixtrimmo
