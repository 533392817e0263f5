// TIFF sources through libtiff: the first page, its orientation applied, its
// colour profile copied while the file is open (CMYK read through it). Errors and warnings go to
// the library messages through handlers of this file alone.

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include <tiffio.h>

#include "engine/codecs/ColourProfiles.h"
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

/// A row of red, green, blue (and alpha) pixels of `from` bytes as blue,
/// green, red (and alpha) pixels of `to` bytes (3 or 4).
void RowAsBgr(const std::uint8_t* in, int from, std::uint8_t* out, int to, int width) {
    for (int x = 0; x < width; ++x, in += from, out += to) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        if (to == 4)
            out[3] = in[3];
    }
}

/// The file's colour profile, as it holds it.
std::vector<std::uint8_t> ProfileOf(TIFF* tif) {
    std::uint32_t count = 0;
    void* profile = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_ICCPROFILE, &count, &profile) || !profile || count == 0)
        return {};
    const auto* p = static_cast<const std::uint8_t*>(profile);
    return {p, p + count};
}

/// 8-bit RGB, or CMYK with its own CMYK profile, samples side by side, rows
/// from the top left, with one of the usual lossless compressions: read
/// strip by strip or tile by tile without libtiff's RGBA conversion. The
/// samples per pixel, 0 for any other kind.
int PlainSamples(TIFF* tif) {
    std::uint16_t bits = 0, samples = 0, photometric = 0, planar = PLANARCONFIG_CONTIG;
    std::uint16_t format = SAMPLEFORMAT_UINT, orientation = ORIENTATION_TOPLEFT;
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    switch (compression) {
    case COMPRESSION_NONE:
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_PACKBITS:
        break;
    default:
        return false;
    }
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    std::uint16_t inks = INKSET_CMYK;
    TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inks);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) || bits != 8 ||
        planar != PLANARCONFIG_CONTIG || format != SAMPLEFORMAT_UINT ||
        orientation != ORIENTATION_TOPLEFT)
        return 0;
    if (photometric == PHOTOMETRIC_RGB && samples == 3)
        return 3;
    if (photometric == PHOTOMETRIC_SEPARATED && inks == INKSET_CMYK && samples == 4 &&
        SpaceOfProfile(ProfileOf(tif)) == ProfileSpace::Cmyk)
        return 4;
    return 0;
}

/// How the pixels are read.
enum class TiffWay {
    Strips, // plain RGB, a strip at a time
    Tiles,  // plain RGB, a row of tiles at a time
    Rgba,   // any other kind: libtiff's RGBA reader, the whole picture at once
};

struct TiffPlan {
    TiffWay way = TiffWay::Rgba;
    bool alpha = false;
    int samples = 3;             // strips and tiles: 3 (RGB) or 4 (CMYK)
    std::uint32_t rows = 0;      // of a strip, or of a tile
    std::uint32_t tileWidth = 0; // tiles only
    std::uint64_t heldBytes = 0; // what the reading holds beside the target's rows
};

TiffPlan PlanOf(TIFF* tif, PictureSize size) {
    TiffPlan plan;
    std::uint16_t extra = 0;
    std::uint16_t* types = nullptr;
    plan.alpha = TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extra, &types) && extra > 0;
    const auto height = static_cast<std::uint32_t>(size.height);
    plan.heldBytes = std::uint64_t(size.width) * std::uint64_t(size.height) * 4; // the raster
    // Samples with an extra one declared do not fit the plain rows.
    const int samples = plan.alpha ? 0 : PlainSamples(tif);
    if (samples == 0)
        return plan;
    plan.samples = samples;
    const std::uint64_t rowBytes = std::uint64_t(size.width) * std::uint64_t(samples);
    if (!TIFFIsTiled(tif)) {
        plan.way = TiffWay::Strips;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &plan.rows);
        plan.rows = std::clamp<std::uint32_t>(plan.rows, 1, height);
        plan.heldBytes = rowBytes * plan.rows;
    } else if (TIFFGetField(tif, TIFFTAG_TILEWIDTH, &plan.tileWidth) &&
               TIFFGetField(tif, TIFFTAG_TILELENGTH, &plan.rows) && plan.tileWidth > 0 &&
               plan.rows > 0) {
        plan.way = TiffWay::Tiles;
        plan.heldBytes = rowBytes * std::min(plan.rows, height) +
                         std::uint64_t(plan.tileWidth) * plan.rows * std::uint64_t(samples);
    }
    return plan;
}

/// Turns `width` pixels of a plain row into blue, green, red.
using PlainRow = std::function<void(const std::uint8_t* in, std::uint8_t* out, int width)>;

/// Each strip decoded into a buffer that starts grey, so that what a damaged
/// strip leaves out stays grey; its rows turned into blue, green, red. False
/// when a strip could not be read.
bool ReadPlainStrips(TIFF* tif, PictureSize size, std::uint32_t rowsPerStrip, int samples,
                     const PlainRow& asBgr, RowTarget& target) {
    const std::uint32_t height = static_cast<std::uint32_t>(size.height);
    const std::size_t rowBytes = std::size_t(size.width) * std::size_t(samples);
    std::vector<std::uint8_t> strip(rowBytes * rowsPerStrip);
    bool allRead = true;
    for (std::uint32_t top = 0; top < height; top += rowsPerStrip) {
        const std::uint32_t rows = std::min(rowsPerStrip, height - top);
        std::fill(strip.begin(), strip.end(), MissingRowsGrey);
        const tmsize_t got = TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, top, 0), strip.data(),
                                                  tmsize_t(rowBytes * rows));
        allRead = allRead && got >= 0;
        for (std::uint32_t r = 0; r < rows; ++r)
            asBgr(strip.data() + rowBytes * r, target.row(static_cast<int>(top + r)), size.width);
    }
    return allRead;
}

/// Each tile decoded into a buffer that starts grey, so that what a damaged
/// tile leaves out stays grey; a row of tiles gathered as blue, green, red
/// into a band one tile high, handed on row by row. False when a tile could
/// not be read.
bool ReadPlainTiles(TIFF* tif, PictureSize size, std::uint32_t tileWidth, std::uint32_t tileHeight,
                    int samples, const PlainRow& asBgr, RowTarget& target) {
    const auto width = static_cast<std::uint32_t>(size.width);
    const auto height = static_cast<std::uint32_t>(size.height);
    const std::size_t rowBytes = std::size_t(width) * 3;
    const std::size_t tileRowBytes = std::size_t(tileWidth) * std::size_t(samples);
    std::vector<std::uint8_t> tile(tileRowBytes * tileHeight);
    std::vector<std::uint8_t> band(rowBytes * std::min(tileHeight, height));
    bool allRead = true;
    for (std::uint64_t top = 0; top < height; top += tileHeight) {
        const auto rows =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(tileHeight, height - top));
        for (std::uint64_t left = 0; left < width; left += tileWidth) {
            std::fill(tile.begin(), tile.end(), MissingRowsGrey);
            const tmsize_t got = TIFFReadEncodedTile(
                tif, TIFFComputeTile(tif, std::uint32_t(left), std::uint32_t(top), 0, 0),
                tile.data(), tmsize_t(tile.size()));
            allRead = allRead && got >= 0;
            const auto columns = static_cast<int>(std::min<std::uint64_t>(tileWidth, width - left));
            for (std::uint32_t r = 0; r < rows; ++r)
                asBgr(tile.data() + tileRowBytes * r, band.data() + rowBytes * r + left * 3,
                      columns);
        }
        for (std::uint32_t r = 0; r < rows; ++r)
            std::memcpy(target.row(static_cast<int>(top + r)), band.data() + rowBytes * r,
                        rowBytes);
    }
    return allRead;
}

/// Any other kind through libtiff's RGBA reader, oriented, into a raster
/// that starts grey.
bool ReadThroughRgba(TIFF* tif, PictureSize size, bool alpha, RowTarget& target) {
    const std::size_t w = static_cast<std::size_t>(size.width);
    std::vector<std::uint32_t> raster;
    raster.assign(w * std::size_t(size.height),
                  0xFF000000u | (std::uint32_t{MissingRowsGrey} << 16) |
                      (std::uint32_t{MissingRowsGrey} << 8) | MissingRowsGrey);
    const int read =
        TIFFReadRGBAImageOriented(tif, std::uint32_t(size.width), std::uint32_t(size.height),
                                  raster.data(), ORIENTATION_TOPLEFT, 0);
    // ABGR words hold red, green, blue, alpha in memory order on this host.
    const int channels = alpha ? 4 : 3;
    for (int y = 0; y < size.height; ++y) {
        const auto* in = reinterpret_cast<const std::uint8_t*>(raster.data() + w * std::size_t(y));
        RowAsBgr(in, 4, target.row(y), channels, size.width);
    }
    return read != 0;
}

} // namespace

SourceHeader TiffHeader(std::span<const std::uint8_t> bytes) {
    Tiff tiff(bytes);
    SourceHeader header = HeaderOf(tiff);
    if (header.refusal.empty())
        header.decoderBytes = PlanOf(tiff.get(), header.size).heldBytes;
    return header;
}

DecodeOutcome DecodeTiff(std::span<const std::uint8_t> bytes, RowTarget& target) {
    DecodeOutcome outcome;
    Tiff tiff(bytes);
    const SourceHeader header = HeaderOf(tiff);
    if (!header.refusal.empty()) {
        outcome.reason = header.refusal;
        return outcome;
    }
    outcome.icc = ProfileOf(tiff.get());
    char why[1024] = "";
    if (!TIFFRGBAImageOK(tiff.get(), why)) {
        outcome.reason = why;
        return outcome;
    }
    TiffPlan plan = PlanOf(tiff.get(), header.size);
    PlainRow asBgr = [](const std::uint8_t* in, std::uint8_t* out, int width) {
        RowAsBgr(in, 3, out, 3, width);
    };
    // CMYK comes through its own profile as sRGB, which then stands in its place.
    std::optional<ToSrgb> cmyk;
    if (plan.samples == 4)
        cmyk.emplace(outcome.icc, SampleLayout::Cmyk, SampleLayout::Bgr);
    if (cmyk && cmyk->isValid()) {
        asBgr = [&cmyk](const std::uint8_t* in, std::uint8_t* out, int width) {
            cmyk->convert(in, out, unsigned(width));
        };
        outcome.icc = SrgbProfile();
    } else if (plan.samples == 4) {
        plan.way = TiffWay::Rgba;
    }
    if (!target.start(header.size.width, header.size.height, plan.alpha ? 4 : 3)) {
        outcome.reason = NoMemoryText;
        return outcome;
    }
    tiff.file().damaged = false;
    bool read = false;
    switch (plan.way) {
    case TiffWay::Strips:
        read = ReadPlainStrips(tiff.get(), header.size, plan.rows, plan.samples, asBgr, target);
        break;
    case TiffWay::Tiles:
        read = ReadPlainTiles(tiff.get(), header.size, plan.tileWidth, plan.rows, plan.samples,
                              asBgr, target);
        break;
    case TiffWay::Rgba:
        read = ReadThroughRgba(tiff.get(), header.size, plan.alpha, target);
        break;
    }
    if (!read && !tiff.file().damaged) {
        outcome.reason = tiff.reason();
        return outcome;
    }
    if (tiff.file().damaged)
        outcome.incomplete = tiff.reason();
    outcome.ok = true;
    return outcome;
}

} // namespace pixtrimmo
