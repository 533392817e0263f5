// TIFF sources through libtiff: the first page, its orientation applied, its
// colour profile copied while the file is open. Errors and warnings go to
// the library messages through handlers of this file alone.

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include <tiffio.h>

#include "engine/codecs/LibraryMessages.h"
#include "engine/codecs/SourceDecoder.h"

namespace pixtrimmo {

namespace {

struct MemoryFile {
    std::span<const std::uint8_t> bytes;
    toff_t at = 0;
    std::string lastError;
    bool damaged = false; // an error while the pixels were read
};

tsize_t ReadProc(thandle_t h, tdata_t out, tsize_t n) {
    auto* f = static_cast<MemoryFile*>(h);
    if (n < 0 || f->at >= f->bytes.size())
        return 0;
    const std::size_t got =
        std::min<std::size_t>(static_cast<std::size_t>(n), f->bytes.size() - f->at);
    std::memcpy(out, f->bytes.data() + f->at, got);
    f->at += got;
    return static_cast<tsize_t>(got);
}
tsize_t WriteProc(thandle_t, tdata_t, tsize_t) {
    return 0;
}
toff_t SeekProc(thandle_t h, toff_t offset, int whence) {
    auto* f = static_cast<MemoryFile*>(h);
    std::uint64_t base = whence == SEEK_CUR ? f->at : whence == SEEK_END ? f->bytes.size() : 0;
    const std::uint64_t to = base + offset;
    if (to < base)
        return static_cast<toff_t>(-1);
    f->at = to;
    return f->at;
}
int CloseProc(thandle_t) {
    return 0;
}
toff_t SizeProc(thandle_t h) {
    return static_cast<MemoryFile*>(h)->bytes.size();
}
int MapProc(thandle_t, tdata_t*, toff_t*) {
    return 0;
}
void UnmapProc(thandle_t, tdata_t, toff_t) {}

std::string Format(const char* module, const char* fmt, va_list ap) {
    char text[1024];
    std::vsnprintf(text, sizeof text, fmt, ap);
    return module && *module ? std::string(module) + ": " + text : std::string(text);
}

int OnError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    auto* f = static_cast<MemoryFile*>(user);
    f->lastError = Format(module, fmt, ap);
    f->damaged = true;
    ReportLibraryMessage(LibraryMessageLevel::Error, "libtiff", f->lastError);
    return 1;
}
int OnWarning(TIFF*, void*, const char* module, const char* fmt, va_list ap) {
    ReportLibraryMessage(LibraryMessageLevel::Warning, "libtiff", Format(module, fmt, ap));
    return 1;
}

/// An open TIFF over the bytes; closed at the end of its scope.
class Tiff {
public:
    explicit Tiff(std::span<const std::uint8_t> bytes) {
        file_.bytes = bytes;
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        TIFFOpenOptionsSetErrorHandlerExtR(options, OnError, &file_);
        TIFFOpenOptionsSetWarningHandlerExtR(options, OnWarning, &file_);
        // "m": the bytes are read through the procedures, never mapped.
        tif_ = TIFFClientOpenExt("source", "rm", &file_, ReadProc, WriteProc, SeekProc, CloseProc,
                                 SizeProc, MapProc, UnmapProc, options);
        TIFFOpenOptionsFree(options);
    }
    ~Tiff() {
        if (tif_)
            TIFFClose(tif_);
    }
    Tiff(const Tiff&) = delete;
    Tiff& operator=(const Tiff&) = delete;

    TIFF* get() const { return tif_; }
    MemoryFile& file() { return file_; }
    std::string reason() const {
        return file_.lastError.empty() ? "not a readable TIFF file" : file_.lastError;
    }

private:
    MemoryFile file_;
    TIFF* tif_ = nullptr;
};

SourceHeader HeaderOf(Tiff& tiff) {
    SourceHeader header;
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 1, samples = 1;
    if (!tiff.get() || !TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height)) {
        header.refusal = tiff.get() ? NoHeaderSizeText : tiff.reason();
        return header;
    }
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    header.size = {static_cast<int>(std::min<std::uint32_t>(width, INT32_MAX)),
                   static_cast<int>(std::min<std::uint32_t>(height, INT32_MAX))};
    header.bits = bits * samples;
    header.refusal = SizeRefusal(width, height);
    return header;
}

} // namespace

SourceHeader TiffHeader(std::span<const std::uint8_t> bytes) {
    Tiff tiff(bytes);
    return HeaderOf(tiff);
}

DecodeOutcome DecodeTiff(std::span<const std::uint8_t> bytes, const PixelSink& sink) {
    DecodeOutcome outcome;
    Tiff tiff(bytes);
    const SourceHeader header = HeaderOf(tiff);
    if (!header.refusal.empty()) {
        outcome.reason = header.refusal;
        return outcome;
    }
    std::uint32_t count = 0;
    void* profile = nullptr;
    if (TIFFGetField(tiff.get(), TIFFTAG_ICCPROFILE, &count, &profile) && profile && count > 0) {
        const auto* p = static_cast<const std::uint8_t*>(profile);
        outcome.icc.assign(p, p + count);
    }
    char why[1024] = "";
    if (!TIFFRGBAImageOK(tiff.get(), why)) {
        outcome.reason = why;
        return outcome;
    }
    const int w = header.size.width;
    const int h = header.size.height;
    // Pre-filled: what a damaged strip leaves out stays grey, never garbage.
    std::vector<std::uint32_t> raster;
    raster.assign(std::size_t(w) * std::size_t(h),
                  0xFF000000u | (std::uint32_t{MissingRowsGrey} << 16) |
                      (std::uint32_t{MissingRowsGrey} << 8) | MissingRowsGrey);
    tiff.file().damaged = false;
    const int read = TIFFReadRGBAImageOriented(tiff.get(), std::uint32_t(w), std::uint32_t(h),
                                               raster.data(), ORIENTATION_TOPLEFT, 0);
    if (!read && !tiff.file().damaged) {
        outcome.reason = tiff.reason();
        return outcome;
    }
    if (tiff.file().damaged)
        outcome.incomplete = tiff.reason();
    // ABGR words hold red, green, blue, alpha in memory order on this host.
    std::uint16_t extra = 0;
    std::uint16_t* types = nullptr;
    const bool alpha = TIFFGetField(tiff.get(), TIFFTAG_EXTRASAMPLES, &extra, &types) && extra > 0;
    PixelRows rows;
    rows.width = w;
    rows.height = h;
    rows.channels = 4;
    rows.data = reinterpret_cast<const std::uint8_t*>(raster.data());
    rows.stride = std::size_t(w) * 4;
    std::vector<std::uint8_t> rgb;
    if (!alpha) {
        rgb.resize(std::size_t(w) * std::size_t(h) * 3);
        const std::uint8_t* in = rows.data;
        for (std::size_t i = 0; i < std::size_t(w) * std::size_t(h); ++i, in += 4) {
            rgb[i * 3] = in[0];
            rgb[i * 3 + 1] = in[1];
            rgb[i * 3 + 2] = in[2];
        }
        raster = {};
        rows.channels = 3;
        rows.data = rgb.data();
        rows.stride = std::size_t(w) * 3;
    }
    HandOver(sink, rows, outcome);
    return outcome;
}

} // namespace pixtrimmo
