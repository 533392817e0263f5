/*
 * Sends an opened source to the reader for its format, once for the header and once for the
 * pixels, and both times ReaderFor makes the choice. JPEG, TIFF and PNG rows are written through
 * PictureRows, which puts them into the picture or through the Lanczos reducer; WebP, HEIF and Qt
 * hand their rows to a sink, and FreeImage fills the picture itself. All of them then meet in
 * DecodeSource for the colour profile. DecodeWorkBytes estimates the memory from the header with
 * the same reduction test as the decode.
 */
#include "engine/codecs/SourceDecoder.h"

#include "engine/codecs/FreeImageDecoder.h"
#include "engine/codecs/HeifPicture.h"
#include "engine/codecs/JpegReader.h"
#include "engine/codecs/LibraryMessages.h"
#include "engine/codecs/Picture.h"
#include "files/PathRules.h"
#include "engine/codecs/QtPictureReader.h"
#include "engine/codecs/Resample.h"
#include "engine/codecs/SourceFile.h"
#include "engine/codecs/SourcePicture.h"

namespace pixtrimmo {

namespace {

/// Qt's reader names for the extensions of the rarer formats Qt reads.
std::string QtFormatFor(const std::string& lowerExtension) {
    // The keys are lower case and carry the dot, since the comparison is exact. Several extensions
    // can share a reader, as .tga and .targa do.
    static const char* const names[][2] = {
        {".ico", "ico"},   {".pbm", "pbm"},  {".pgm", "pgm"},  {".ppm", "ppm"},
        {".xbm", "xbm"},   {".xpm", "xpm"},  {".tga", "tga"},  {".targa", "tga"},
        {".wbmp", "wbmp"}, {".wbm", "wbmp"}, {".wap", "wbmp"},
    };
    for (const auto& n : names)
        if (lowerExtension == n[0])
            return n[1];
    return {};
}

/// Which reader takes the source.
enum class Reader { Jpeg, Tiff, Png, Webp, Heif, Qt, FreeImage };

// The content decides first: JPEG bytes in a file named .png go to the JPEG reader. The extension
// counts only for an Unknown format, and Qt must then accept the bytes as well; otherwise
// FreeImage takes them. `qtFormat` has a meaning only when Reader::Qt is returned.
Reader ReaderFor(const SourceFile& source, std::string& qtFormat) {
    switch (source.format()) {
    case SourceFormat::Jpeg:
        return Reader::Jpeg;
    case SourceFormat::Tiff:
        return Reader::Tiff;
    case SourceFormat::Png:
        return Reader::Png;
    case SourceFormat::WebP:
        return Reader::Webp;
    case SourceFormat::Heif:
        return Reader::Heif;
    case SourceFormat::Gif:
        qtFormat = "gif";
        return Reader::Qt;
    case SourceFormat::Bmp:
        qtFormat = "bmp";
        return Reader::Qt;
    case SourceFormat::Unknown:
        break;
    }
    qtFormat = QtFormatFor(LowerExtension(source.path()));
    if (!qtFormat.empty() && QtCanRead(source.bytes(), qtFormat))
        return Reader::Qt;
    return Reader::FreeImage;
}

/// Decoded rows straight into the picture (blue, green, red, alpha), or
/// reduced on their way when the picture is larger than `reduceTo`.
class PictureRows : public RowTarget {
public:
    PictureRows(Picture& picture, PictureSize reduceTo) : picture_(picture), reduceTo_(reduceTo) {}
    // Allocates the picture at its final size before the reducer starts, because the reducer
    // writes into the picture's plane. Rows of 6000 x 4000 with a `reduceTo` of 1500 x 1000 need a
    // picture of only 1500 x 1000.
    bool start(int width, int height, int channels) override {
        reducing_ = ReducesTo({width, height}, reduceTo_);
        const PictureSize size = reducing_ ? reduceTo_ : PictureSize{width, height};
        if (!picture_.allocate(size.width, size.height, channels, ChannelOrder::Bgr))
            return false;
        return !reducing_ || reducer_.start(width, height, channels, picture_.plane(), true);
    }
    std::uint8_t* row(int y) override { return reducing_ ? reducer_.row(y) : picture_.row(y); }
    // While reducing, the reducer holds only the source rows in the filter's reach, so an earlier
    // row may be gone; otherwise each row is the picture's own.
    bool keepsRows() const override { return !reducing_; }
    /// Completes the picture once every row is in.
    void finish() {
        // Without a reduction the rows are already in place. That also covers the readers that
        // never call start, since reducing_ is then still false.
        if (reducing_)
            reducer_.finish();
    }

private:
    Picture& picture_;
    PictureSize reduceTo_;
    bool reducing_ = false;
    RowsReducedLanczos3 reducer_;
};

} // namespace

SourceHeader ReadSourceHeader(const SourceFile& source) {
    if (!source.isOpen()) {
        SourceHeader header;
        header.refusal = source.reason();
        return header;
    }
    InstallLibraryMessageHandlers();
    // Named, so that it lives until the function returns and spans the reader calls below; an
    // unnamed temporary would end at once.
    const LibraryMessageScope messages(source.path());
    std::string qtFormat;
    SourceHeader header;
    switch (ReaderFor(source, qtFormat)) {
    case Reader::Jpeg: {
        const JpegStreamInfo info = ReadJpeg(source.bytes(), JpegReadOptions{}, nullptr);
        header.size = info.full;
        header.bits = info.grey ? 8 : 24;
        header.refusal = info.ok ? std::string() : info.reason;
        header.decoderBytes = info.coefficientBytes;
        header.unevenChroma = info.unevenChroma;
        header.rowByRow = true;
        return header;
    }
    case Reader::Tiff:
        // The assignment replaces the whole header, so rowByRow is set after it. The flag belongs
        // to the readers that DecodeSource gives `rows`; DecodeWorkBytes relies on that match.
        header = TiffHeader(source.bytes());
        header.rowByRow = true;
        return header;
    case Reader::Png:
        header = PngHeader(source.bytes());
        header.rowByRow = true;
        return header;
    case Reader::Webp:
        return WebpHeader(source.bytes());
    case Reader::Heif:
        return HeifHeader(source.bytes());
    case Reader::Qt:
        return QtHeader(source.bytes(), qtFormat);
    case Reader::FreeImage:
        break;
    }
    return FreeImageHeader(source.bytes(), source.path());
}

DecodeOutcome DecodeSource(const SourceFile& source, Picture& picture, int eighths,
                           PictureSize reduceTo, bool toSrgb) {
    DecodeOutcome outcome;
    // Frees the old pixels before new ones are allocated, and leaves no stale picture behind a
    // failure.
    picture.release();
    if (!source.isOpen()) {
        outcome.reason = source.reason();
        return outcome;
    }
    InstallLibraryMessageHandlers();
    const LibraryMessageScope messages(source.path());
    const PixelSink take = [&picture](const PixelRows& rows) { return picture.takeRows(rows); };
    PictureRows rows(picture, reduceTo);
    std::string qtFormat;
    switch (ReaderFor(source, qtFormat)) {
    case Reader::Jpeg: {
        JpegReadOptions options;
        options.eighths = eighths;
        // Has to agree with the ChannelOrder::Bgr that PictureRows::start allocates.
        options.bgr = true;
        options.fast = true; // the settings of FreeImage's own loader
        // What the decoder has read of a large file need not stay in memory.
        options.readUpTo = [&source](std::size_t offset) { source.letGoBefore(offset); };
        JpegStreamInfo info = ReadJpeg(source.bytes(), options, &rows);
        outcome.ok = info.ok;
        outcome.reason = info.reason;
        outcome.incomplete = info.incomplete;
        outcome.icc = std::move(info.icc);
        if (info.ok && info.dotsPerMeterX > 0 && info.dotsPerMeterY > 0)
            picture.setDotsPerMeter(info.dotsPerMeterX, info.dotsPerMeterY);
        break;
    }
    case Reader::Tiff:
        outcome = DecodeTiff(source.bytes(), rows);
        break;
    case Reader::Png:
        outcome = DecodePng(source.bytes(), rows);
        break;
    case Reader::Webp:
        outcome = DecodeWebp(source.bytes(), take);
        break;
    case Reader::Heif:
        outcome = DecodeHeif(source.bytes(), take);
        // The profile is taken from the file's metadata instead, and only for a conversion to
        // sRGB. If that metadata cannot be read, the profile stays empty and the decode still
        // succeeds.
        outcome.icc.clear();
        if (toSrgb) {
            HeifMetadata metadata;
            if (ReadHeifMetadata(source.path(), metadata))
                outcome.icc = std::move(metadata.icc);
        }
        break;
    case Reader::Qt:
        outcome = DecodeWithQt(source.bytes(), qtFormat, take);
        break;
    case Reader::FreeImage:
        // Read only after its header told a size that fits.
        outcome.ok = DecodeWithFreeImage(source.bytes(), source.path(), picture, outcome.reason);
        // Copied out because the shared steps below set the picture's profile from the outcome;
        // left empty, it would erase the one just loaded.
        outcome.icc = picture.iccProfile();
        break;
    }
    if (!outcome.ok) {
        picture.release();
        return outcome;
    }
    // The reducer's last rows must be made before the colours are settled, or they would miss a
    // conversion. The profile must be set first as well, since settleColourProfile is given only
    // the flag.
    rows.finish();
    picture.setIccProfile(outcome.icc);
    picture.settleColourProfile(toSrgb);
    // A HEIF picture's own profile comes with the metadata that is carried over.
    if (source.format() == SourceFormat::Heif && picture.iccProfile() == outcome.icc)
        picture.setIccProfile({});
    return outcome;
}

// Equal sizes give false, and so does a target with a zero side, which is how a caller asks for no
// reduction. From 4000 x 3000, a target of 4000 x 750 reduces, but 1000 x 3500 does not.
bool ReducesTo(PictureSize decoded, PictureSize reduceTo) {
    return reduceTo.width > 0 && reduceTo.height > 0 && reduceTo.width <= decoded.width &&
           reduceTo.height <= decoded.height &&
           (reduceTo.width < decoded.width || reduceTo.height < decoded.height);
}

std::uint64_t DecodeWorkBytes(const SourceHeader& header, PictureSize decoded,
                              PictureSize reduceTo) {
    std::uint64_t bytes = header.decoderBytes;
    if (header.rowByRow && ReducesTo(decoded, reduceTo)) {
        // The rows in the filter's reach, and all of them until the last pass.
        std::uint64_t rows =
            std::uint64_t(RowsReducedLanczos3::heldRows(decoded.height, reduceTo.height));
        if (header.holdsAllToReduce)
            rows += std::uint64_t(decoded.height);
        // Four bytes a pixel is the most a row can have, so fewer channels are overestimated. If
        // 25 rows are held at a width of 6000, this adds 600,000 bytes; an interlaced PNG 4000
        // rows high adds 4025 x 6000 x 4 = 96,600,000.
        bytes += rows * std::uint64_t(decoded.width) * 4;
    }
    return bytes;
}

// One SourceFile serves both the header and the decode, so both read the same opened file even if
// the name is replaced meanwhile. A failed open arrives here as the header's refusal.
DecodeOutcome LoadPicture(Picture& picture, const std::string& path, bool toSrgb) {
    const SourceFile source = SourceFile::open(path);
    const SourceHeader header = ReadSourceHeader(source);
    if (!header.refusal.empty()) {
        picture.release();
        DecodeOutcome outcome;
        outcome.reason = header.refusal;
        return outcome;
    }
    return DecodeSource(source, picture, 8, {}, toSrgb);
}

std::string TooLargeText(std::int64_t w, std::int64_t h, std::uint64_t limit) {
    // The division drops the remainder: a limit of 1,500,000 reads as 1 megapixel.
    return "the picture has " + std::to_string(w) + " x " + std::to_string(h) +
           " pixels, more than the limit of " + std::to_string(limit / 1000000) + " megapixels";
}

std::string SizeRefusal(std::int64_t width, std::int64_t height) {
    if (width <= 0 || height <= 0)
        return NoHeaderSizeText;
    // The sides are known to be positive here, so the casts keep their values. Multiplied in 64
    // bits, 70000 x 70000 gives 4,900,000,000, which 32 bits could not hold. A product equal to
    // the limit is accepted.
    if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > MaxSourcePixels)
        return TooLargeText(width, height);
    return {};
}

} // namespace pixtrimmo
