#include "engine/codecs/FreeImageDecoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <FreeImage.h>

#include "engine/codecs/LibraryMessages.h"
#include "engine/codecs/Picture.h"
#include "platform/TemporaryFile.h"

namespace pixtrimmo {

namespace {

// FreeImage gives no level: its messages are what made a load fail.
void OnFreeImageMessage(FREE_IMAGE_FORMAT, const char* text) {
    ReportLibraryMessage(LibraryMessageLevel::Error, "FreeImage", text != nullptr ? text : "");
}

// The shared library initialises itself when it is loaded; a static build
// needs the explicit call once per process. Its messages come to the
// library messages.
void EnsureFreeImageInitialised() {
#if defined(FREEIMAGE_LIB)
    static const bool initialised = [] {
        FreeImage_Initialise(FALSE);
        return true;
    }();
    (void)initialised;
#endif
    FreeImage_SetOutputMessage(OnFreeImageMessage);
}

/// One FreeImage bitmap, unloaded at the end of its scope.
class Bitmap {
public:
    explicit Bitmap(FIBITMAP* dib = nullptr) : dib_(dib) {}
    ~Bitmap() { FreeImage_Unload(dib_); }
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;
    FIBITMAP* get() const { return dib_; }
    /// Takes a converted bitmap in place of this one; false (and the old
    /// one kept) when the conversion gave none.
    bool replace(FIBITMAP* next) {
        if (next == nullptr)
            return false;
        if (next != dib_) {
            FreeImage_Unload(dib_);
            dib_ = next;
        }
        return true;
    }

private:
    FIBITMAP* dib_;
};

/// FreeImage's view of the bytes; closed at the end of its scope.
class FreeImageMemory {
public:
    explicit FreeImageMemory(std::span<const std::uint8_t> bytes)
        : memory_(FreeImage_OpenMemory(const_cast<BYTE*>(bytes.data()),
                                       static_cast<DWORD>(bytes.size()))) {}
    FreeImageMemory() : memory_(FreeImage_OpenMemory()) {}
    ~FreeImageMemory() { FreeImage_CloseMemory(memory_); }
    FreeImageMemory(const FreeImageMemory&) = delete;
    FreeImageMemory& operator=(const FreeImageMemory&) = delete;
    FIMEMORY* get() const { return memory_; }
    void rewind() const { FreeImage_SeekMemory(memory_, 0, SEEK_SET); }
    std::span<const std::uint8_t> bytes() const {
        BYTE* data = nullptr;
        DWORD size = 0;
        if (!FreeImage_AcquireMemory(memory_, &data, &size) || data == nullptr)
            return {};
        return {data, size};
    }

private:
    FIMEMORY* memory_;
};

FREE_IMAGE_FORMAT FormatOf(const FreeImageMemory& memory, const std::string& name) {
    FREE_IMAGE_FORMAT fif = FreeImage_GetFileTypeFromMemory(memory.get(), 0);
    memory.rewind();
    if (fif == FIF_UNKNOWN)
        fif = FreeImage_GetFIFFromFilename(name.c_str());
    return fif != FIF_UNKNOWN && FreeImage_FIFSupportsReading(fif) ? fif : FIF_UNKNOWN;
}

/// The export checks FreeImage defines for saving this picture in the format.
bool CanExport(FIBITMAP* dib, FREE_IMAGE_FORMAT fif) {
    if (fif == FIF_UNKNOWN)
        return false;
    FREE_IMAGE_TYPE type = FreeImage_GetImageType(dib);
    if (type != FIT_BITMAP)
        return FreeImage_FIFSupportsExportType(fif, type) != FALSE;
    return FreeImage_FIFSupportsWriting(fif) &&
           FreeImage_FIFSupportsExportBPP(fif, static_cast<int>(FreeImage_GetBPP(dib)));
}

/// 8-bit grey, 24 or 32 bits of the standard type, as the filters and the
/// encoder take a picture: deeper samples scaled to 8 bits, palettes of
/// colours and small palettes widened. False when that fails.
bool MakeStandard(Bitmap& bitmap) {
    if (FreeImage_GetImageType(bitmap.get()) != FIT_BITMAP) {
        if (FreeImage_GetBPP(bitmap.get()) > 24)
            bitmap.replace(FreeImage_ConvertTo24Bits(bitmap.get()));
        if (FreeImage_GetImageType(bitmap.get()) != FIT_BITMAP &&
            !bitmap.replace(FreeImage_ConvertToStandardType(bitmap.get(), TRUE)))
            return false;
    }
    const unsigned bpp = FreeImage_GetBPP(bitmap.get());
    const FREE_IMAGE_COLOR_TYPE colours = FreeImage_GetColorType(bitmap.get());
    if (bpp < 8 && (colours == FIC_MINISBLACK || colours == FIC_MINISWHITE))
        return bitmap.replace(FreeImage_ConvertToGreyscale(bitmap.get()));
    if (bpp < 8 || (bpp == 8 && colours != FIC_MINISBLACK) || bpp == 16)
        return bitmap.replace(FreeImage_ConvertTo24Bits(bitmap.get()));
    return true;
}

/// The marker segments FreeImage's JPEG writer writes of the bitmap's
/// metadata and thumbnail: written once for a small picture that carries
/// them, and taken from its file.
std::vector<JpegMarker> CarriedMarkers(FIBITMAP* dib) {
    bool any = FreeImage_GetThumbnail(dib) != nullptr;
    for (int model = FIMD_COMMENTS; model <= FIMD_EXIF_RAW; ++model)
        any = any || FreeImage_GetMetadataCount(static_cast<FREE_IMAGE_MDMODEL>(model), dib) > 0;
    if (!any)
        return {};
    const Bitmap carrier(FreeImage_Allocate(8, 8, 24));
    if (carrier.get() == nullptr)
        return {};
    FreeImage_CloneMetadata(carrier.get(), dib);
    FreeImage_SetThumbnail(carrier.get(), FreeImage_GetThumbnail(dib));
    FreeImage_DestroyICCProfile(carrier.get());
    const FreeImageMemory memory;
    if (!FreeImage_SaveToMemory(FIF_JPEG, carrier.get(), memory.get(), 0))
        return {};
    const std::span<const std::uint8_t> file = memory.bytes();
    std::vector<JpegMarker> markers;
    // The segments after the start of the file, up to the first that is
    // neither an application segment nor a comment.
    for (std::size_t at = 2; at + 4 <= file.size() && file[at] == 0xFF;) {
        const int code = file[at + 1];
        const std::size_t length = std::size_t(file[at + 2]) << 8 | file[at + 3];
        if ((code < 0xE0 || code > 0xEF) && code != 0xFE)
            break;
        if (length < 2 || at + 2 + length > file.size())
            break;
        const auto data = file.subspan(at + 4, length - 2);
        const auto startsWith = [&data](const char* tag, std::size_t n) {
            return data.size() >= n && std::memcmp(data.data(), tag, n) == 0;
        };
        const bool ownHeader = code == 0xE0 && startsWith("JFIF", 5);
        const bool profile = code == 0xE2 && startsWith("ICC_PROFILE", 12);
        if (!ownHeader && !profile) {
            const bool thumbnail = code == 0xE0 && startsWith("JFXX", 5);
            markers.push_back(
                {code, {data.begin(), data.end()}, code == 0xE0 || code == 0xFE, thumbnail});
        }
        at += 2 + length;
    }
    return markers;
}

/// FreeImage's type of 16-bit or floating-point samples in the channels.
FREE_IMAGE_TYPE DeepType(int channels, int bitDepth) {
    if (bitDepth == 32)
        return channels == 1 ? FIT_FLOAT : channels == 3 ? FIT_RGBF : FIT_RGBAF;
    return channels == 1 ? FIT_UINT16 : channels == 3 ? FIT_RGB16 : FIT_RGBA16;
}

/// The samples of the type in bits, for the types a picture keeps as they
/// are; 0 for the others.
int DeepBits(FREE_IMAGE_TYPE type) {
    switch (type) {
    case FIT_UINT16:
    case FIT_RGB16:
    case FIT_RGBA16:
        return 16;
    case FIT_FLOAT:
    case FIT_RGBF:
    case FIT_RGBAF:
        return 32;
    default:
        return 0;
    }
}

/// A bitmap of the picture's kind with its pixels, rows turned bottom-up;
/// the colour bytes as they are, or in FreeImage's order.
FIBITMAP* ToFreeImage(const Picture& picture, bool freeImageOrder) {
    const int bpp = picture.channels() * picture.bitDepth();
    const int w = picture.width();
    const int h = picture.height();
    FIBITMAP* dib = nullptr;
    if (!picture.isValid() || picture.channels() == 2)
        return nullptr;
    if (picture.bitDepth() != 8)
        dib = FreeImage_AllocateT(DeepType(picture.channels(), picture.bitDepth()), w, h);
    else if (bpp == 32)
        dib = FreeImage_Allocate(w, h, 32, FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK);
    else
        dib = FreeImage_Allocate(w, h, bpp);
    if (dib == nullptr)
        return nullptr;
    if (bpp == 8) {
        RGBQUAD* palette = FreeImage_GetPalette(dib);
        for (unsigned i = 0; i < 256; ++i)
            palette[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    }
    const bool swap = freeImageOrder && picture.bitDepth() == 8 && bpp >= 24 &&
                      (picture.order() == ChannelOrder::Bgr) != (FI_RGBA_RED == 2);
    const auto bytes = static_cast<std::size_t>(w) * picture.channels() * picture.bitDepth() / 8;
    for (int y = 0; y < picture.height(); ++y) {
        const std::uint8_t* in = picture.row(y);
        BYTE* out = FreeImage_GetScanLine(dib, picture.height() - 1 - y);
        std::memcpy(out, in, bytes);
        if (swap)
            for (std::size_t i = 0; i < bytes; i += picture.channels())
                std::swap(out[i], out[i + 2]);
    }
    FreeImage_SetDotsPerMeterX(dib, picture.dotsPerMeter().first);
    FreeImage_SetDotsPerMeterY(dib, picture.dotsPerMeter().second);
    return dib;
}

/// The rows of a bitmap of the picture's kind into the picture, the top
/// row first.
void CopyRows(FIBITMAP* dib, Picture& picture) {
    const auto bytes =
        static_cast<std::size_t>(picture.width()) * picture.channels() * picture.bitDepth() / 8;
    for (int y = 0; y < picture.height(); ++y)
        std::memcpy(picture.row(y), FreeImage_GetScanLine(dib, picture.height() - 1 - y), bytes);
}

} // namespace

SourceHeader FreeImageHeader(std::span<const std::uint8_t> bytes, const std::string& name) {
    EnsureFreeImageInitialised();
    const LibraryMessageScope messages(name);
    SourceHeader header;
    const FreeImageMemory memory(bytes);
    const FREE_IMAGE_FORMAT fif = FormatOf(memory, name);
    if (fif == FIF_UNKNOWN) {
        header.refusal = "unknown file format";
        return header;
    }
    if (!FreeImage_FIFSupportsNoPixels(fif)) {
        header.refusal = NoHeaderSizeText;
        return header;
    }
    const Bitmap dib(FreeImage_LoadFromMemory(fif, memory.get(), FIF_LOAD_NOPIXELS));
    if (dib.get() == nullptr) {
        header.refusal = messages.lastError().empty() ? "not readable" : messages.lastError();
        return header;
    }
    header.size = {static_cast<int>(FreeImage_GetWidth(dib.get())),
                   static_cast<int>(FreeImage_GetHeight(dib.get()))};
    header.bits = static_cast<int>(FreeImage_GetBPP(dib.get()));
    header.refusal = SizeRefusal(header.size.width, header.size.height);
    return header;
}

bool DecodeWithFreeImage(std::span<const std::uint8_t> bytes, const std::string& name,
                         Picture& picture, std::string& reason) {
    EnsureFreeImageInitialised();
    const LibraryMessageScope messages(name);
    picture.release();
    const FreeImageMemory memory(bytes);
    const FREE_IMAGE_FORMAT fif = FormatOf(memory, name);
    if (fif == FIF_UNKNOWN) {
        reason = "unknown file format";
        return false;
    }
    Bitmap dib(FreeImage_LoadFromMemory(fif, memory.get(), 0));
    if (dib.get() == nullptr) {
        reason = messages.lastError().empty() ? "not readable" : messages.lastError();
        return false;
    }
    std::vector<std::uint8_t> icc;
    if (const FIICCPROFILE* profile = FreeImage_GetICCProfile(dib.get());
        profile && profile->data && profile->size > 0) {
        const auto* p = static_cast<const std::uint8_t*>(profile->data);
        icc.assign(p, p + profile->size);
    }
    const int decodedBits = static_cast<int>(FreeImage_GetBPP(dib.get()));
    // 16-bit and floating-point samples stay as they are until the picture
    // is scaled.
    const int deepBits = DeepBits(FreeImage_GetImageType(dib.get()));
    if (deepBits == 0 && !MakeStandard(dib)) {
        reason = "its samples cannot be made 8-bit";
        return false;
    }
    const int bitDepth = deepBits != 0 ? deepBits : 8;
    const int channels = static_cast<int>(FreeImage_GetBPP(dib.get())) / bitDepth;
    const ChannelOrder order =
        deepBits != 0 || FI_RGBA_RED != 2 ? ChannelOrder::Rgb : ChannelOrder::Bgr;
    if (!picture.allocate(static_cast<int>(FreeImage_GetWidth(dib.get())),
                          static_cast<int>(FreeImage_GetHeight(dib.get())), channels, order,
                          bitDepth)) {
        reason = NoMemoryText;
        return false;
    }
    CopyRows(dib.get(), picture);
    picture.setDecodedBits(decodedBits);
    picture.setIccProfile(std::move(icc));
    picture.setDotsPerMeter(FreeImage_GetDotsPerMeterX(dib.get()),
                            FreeImage_GetDotsPerMeterY(dib.get()));
    picture.setMarkers(CarriedMarkers(dib.get()));
    return true;
}

Picture BoxScaled(const Picture& picture, int newWidth, int newHeight) {
    EnsureFreeImageInitialised();
    // The filter treats every channel alike: the bytes go through in their order.
    const Bitmap source(ToFreeImage(picture, false));
    if (source.get() == nullptr)
        return {};
    const Bitmap scaled(FreeImage_Rescale(source.get(), newWidth, newHeight, FILTER_BOX));
    if (scaled.get() == nullptr || FreeImage_GetBPP(scaled.get()) != FreeImage_GetBPP(source.get()))
        return {};
    Picture copy = picture.emptyCopy(newWidth, newHeight);
    if (copy.isValid())
        CopyRows(scaled.get(), copy);
    return copy;
}

bool WithEightBitSamples(Picture& picture, bool colour) {
    EnsureFreeImageInitialised();
    if (picture.bitDepth() == 8)
        return false;
    const Bitmap source(ToFreeImage(picture, false));
    if (source.get() == nullptr)
        return false;
    // The standard type first, else 24 bits, as FreeImage's writer is fed.
    Bitmap eight(colour ? nullptr : FreeImage_ConvertToStandardType(source.get(), TRUE));
    const auto eightBits = [&eight] {
        const unsigned bpp = eight.get() ? FreeImage_GetBPP(eight.get()) : 0;
        return FreeImage_GetImageType(eight.get()) == FIT_BITMAP &&
               (bpp == 8 || bpp == 24 || bpp == 32);
    };
    if (!eightBits())
        eight.replace(FreeImage_ConvertTo24Bits(source.get()));
    if (!eightBits())
        return false;
    const unsigned bpp = FreeImage_GetBPP(eight.get());
    Picture converted;
    if (!converted.allocate(picture.width(), picture.height(), static_cast<int>(bpp / 8),
                            FI_RGBA_RED == 2 ? ChannelOrder::Bgr : ChannelOrder::Rgb))
        return false;
    CopyRows(eight.get(), converted);
    converted.setDecodedBits(picture.decodedBits());
    converted.setIccProfile(picture.iccProfile());
    converted.setDotsPerMeter(picture.dotsPerMeter().first, picture.dotsPerMeter().second);
    // A converted picture leaves its thumbnail behind.
    std::vector<JpegMarker> markers = picture.markers();
    std::erase_if(markers, [](const JpegMarker& m) { return m.thumbnail; });
    converted.setMarkers(std::move(markers));
    picture = std::move(converted);
    return true;
}

bool SaveWithFreeImage(const Picture& picture, const std::string& path) {
    EnsureFreeImageInitialised();
    const Bitmap dib(ToFreeImage(picture, true));
    const FREE_IMAGE_FORMAT fif = FreeImage_GetFIFFromFilename(path.c_str());
    if (dib.get() == nullptr || !CanExport(dib.get(), fif))
        return false;
    const std::vector<std::uint8_t>& icc = picture.iccProfile();
    if (!icc.empty() && fif == FIF_JPEG)
        FreeImage_CreateICCProfile(dib.get(), const_cast<std::uint8_t*>(icc.data()),
                                   static_cast<long>(icc.size()));
    // Encoded in memory and written by our own checked write: FreeImage's
    // file writer does not look at the result of closing the file. A JPEG
    // gets Huffman tables made for its picture, as the encoder writes them.
    const FreeImageMemory memory;
    if (!FreeImage_SaveToMemory(fif, dib.get(), memory.get(), fif == FIF_JPEG ? JPEG_OPTIMIZE : 0))
        return false;
    const std::span<const std::uint8_t> bytes = memory.bytes();
    return !bytes.empty() &&
           WriteFileSafely(path, std::vector<std::uint8_t>(bytes.begin(), bytes.end())) == 0;
}

} // namespace pixtrimmo
