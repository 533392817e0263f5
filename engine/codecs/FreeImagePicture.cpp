/*
 * Holds one FreeImage bitmap in a fipImage, with the colour profile kept beside it in icc_, and
 * decodes, scales, converts and encodes that picture. Pixels come in from a file's bytes or from
 * decoded rows, and go out as encoded bytes, a saved file or a QImage. Scaling goes either through
 * FreeImage's box filter or through a plane filter that writes into a newly allocated picture.
 * FreeImage stores rows bottom-up, so code that counts rows from the top turns the index round.
 * Several operations convert the held bitmap in place before they work on it, so its bit depth can
 * change even when their result is a new picture.
 */
#include "engine/codecs/FreeImagePicture.h"

#include <algorithm>

#include <FreeImagePlus.h>

#include <QImage>

#include "engine/codecs/LibraryMessages.h"
#include "engine/codecs/PixelRows.h"
#include "platform/TemporaryFile.h"

namespace pixtrimmo {

namespace {

// The shared library initialises itself when it is loaded; a static build
// needs the explicit call once per process.
void EnsureFreeImageInitialised() {
#if defined(FREEIMAGE_LIB)
    // A local static is initialised once, even when several threads arrive together; later calls
    // cost only a check.
    static const bool initialised = [] {
        FreeImage_Initialise(FALSE);
        return true;
    }();
    (void)initialised;
#endif
}

/// The export checks FreeImage defines for saving this picture in the format.
bool CanExport(FIBITMAP* dib, FREE_IMAGE_FORMAT fif) {
    if (fif == FIF_UNKNOWN)
        return false;
    FREE_IMAGE_TYPE type = FreeImage_GetImageType(dib);
    // Deep sample types are judged by their type alone; the bit depth check below is for standard
    // bitmaps.
    if (type != FIT_BITMAP)
        return FreeImage_FIFSupportsExportType(fif, type) != FALSE;
    return FreeImage_FIFSupportsWriting(fif) &&
           FreeImage_FIFSupportsExportBPP(fif, static_cast<int>(FreeImage_GetBPP(dib)));
}

/// A FreeImage bitmap holding the decoded rows: 8-bit grey, 24 or 32 bits.
FIBITMAP* ToFreeImage(const PixelRows& rows) {
    const int bpp = rows.channels * 8;
    // The masks matter only at 32 bits; grey (1 * 8 = 8) and colour (3 * 8 = 24) use the defaults.
    FIBITMAP* dib = bpp == 32 ? FreeImage_Allocate(rows.width, rows.height, 32, FI_RGBA_RED_MASK,
                                                   FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK)
                              : FreeImage_Allocate(rows.width, rows.height, bpp);
    if (dib == nullptr)
        return nullptr;
    // 8-bit bitmaps come with a grey palette; FreeImage keeps rows bottom-up.
    for (int y = 0; y < rows.height; ++y) {
        // Widened before the multiplication, so that the offset of a large picture does not
        // overflow an int.
        const std::uint8_t* in = rows.data + std::size_t(y) * rows.stride;
        BYTE* out = FreeImage_GetScanLine(dib, rows.height - 1 - y);
        if (rows.channels == 1) {
            std::copy(in, in + rows.width, out);
            continue;
        }
        for (int x = 0; x < rows.width; ++x, in += rows.channels, out += rows.channels) {
            // The input is red, green, blue; the FI_RGBA constants put each sample where this
            // platform's FreeImage expects it.
            out[FI_RGBA_RED] = in[0];
            out[FI_RGBA_GREEN] = in[1];
            out[FI_RGBA_BLUE] = in[2];
            if (rows.channels == 4)
                out[FI_RGBA_ALPHA] = in[3];
        }
    }
    return dib;
}

} // namespace

// From here on image_ points to a fipImage, empty at first. Only moving from the object makes it
// null, which is why isValid() tests the pointer too.
FreeImagePicture::FreeImagePicture() : image_(std::make_unique<fipImage>()) {
    EnsureFreeImageInitialised();
}
// Defaulted here, where fipImage is a complete type, as the deleter of the unique_ptr requires.
FreeImagePicture::~FreeImagePicture() = default;
FreeImagePicture::FreeImagePicture(FreeImagePicture&&) noexcept = default;
FreeImagePicture& FreeImagePicture::operator=(FreeImagePicture&&) noexcept = default;

namespace {

/// FreeImage's view of the bytes; closed at the end of its scope.
class FreeImageMemory {
public:
    // The buffer is wrapped and not copied, so the bytes must outlive this object. The cast only
    // satisfies the C signature, as the loads just read.
    explicit FreeImageMemory(std::span<const std::uint8_t> bytes)
        : memory_(FreeImage_OpenMemory(const_cast<BYTE*>(bytes.data()),
                                       static_cast<DWORD>(bytes.size()))) {}
    ~FreeImageMemory() { FreeImage_CloseMemory(memory_); }
    // A copy would close the same handle a second time.
    FreeImageMemory(const FreeImageMemory&) = delete;
    FreeImageMemory& operator=(const FreeImageMemory&) = delete;
    FIMEMORY* get() const { return memory_; }
    void rewind() const { FreeImage_SeekMemory(memory_, 0, SEEK_SET); }

private:
    FIMEMORY* memory_;
};

// The content decides before the name: a PNG called photo.jpg is read as PNG. The name counts only
// when the content is not recognised.
FREE_IMAGE_FORMAT FormatOf(const FreeImageMemory& memory, const std::string& name) {
    FREE_IMAGE_FORMAT fif = FreeImage_GetFileTypeFromMemory(memory.get(), 0);
    // Looking for the signature may move the position, and the load that follows must start at the
    // first byte.
    memory.rewind();
    if (fif == FIF_UNKNOWN)
        fif = FreeImage_GetFIFFromFilename(name.c_str());
    // A format FreeImage knows but cannot read is reported as unknown too, so callers have one
    // case to test.
    return fif != FIF_UNKNOWN && FreeImage_FIFSupportsReading(fif) ? fif : FIF_UNKNOWN;
}

} // namespace

SourceHeader FreeImagePicture::headerFromMemory(std::span<const std::uint8_t> bytes,
                                                const std::string& name) {
    EnsureFreeImageInitialised();
    InstallLibraryMessageHandlers();
    // Opened before the load, so that lastError() can give the reason when the load fails.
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
    // Loaded without pixels: the bitmap serves only for its size and bit depth and is unloaded as
    // soon as both are read.
    FIBITMAP* dib = FreeImage_LoadFromMemory(fif, memory.get(), FIF_LOAD_NOPIXELS);
    if (dib == nullptr) {
        header.refusal = messages.lastError().empty() ? "not readable" : messages.lastError();
        return header;
    }
    header.size = {static_cast<int>(FreeImage_GetWidth(dib)),
                   static_cast<int>(FreeImage_GetHeight(dib))};
    header.bits = static_cast<int>(FreeImage_GetBPP(dib));
    FreeImage_Unload(dib);
    header.refusal = SizeRefusal(header.size.width, header.size.height);
    return header;
}

bool FreeImagePicture::loadFromMemory(std::span<const std::uint8_t> bytes, const std::string& name,
                                      std::string& reason) {
    InstallLibraryMessageHandlers();
    const LibraryMessageScope messages(name);
    // Emptied first, so a failed load leaves no old picture behind. It also clears icc_, which is
    // filled below only when the file has a profile.
    release();
    const FreeImageMemory memory(bytes);
    const FREE_IMAGE_FORMAT fif = FormatOf(memory, name);
    if (fif == FIF_UNKNOWN) {
        reason = "unknown file format";
        return false;
    }
    FIBITMAP* dib = FreeImage_LoadFromMemory(fif, memory.get(), 0);
    if (dib == nullptr) {
        reason = messages.lastError().empty() ? "not readable" : messages.lastError();
        return false;
    }
    *image_ = dib; // takes ownership
    // The bitmap now belongs to image_ but dib still points to it. The profile is copied because
    // saveToMemory() destroys the bitmap's own one.
    FIICCPROFILE* profile = FreeImage_GetICCProfile(dib);
    if (profile && profile->data && profile->size > 0) {
        const auto* p = static_cast<const std::uint8_t*>(profile->data);
        icc_.assign(p, p + profile->size);
    }
    return true;
}

// Replaces the pixels only: icc_ keeps its value, and when no bitmap can be made the old picture
// stays.
bool FreeImagePicture::takeRows(const PixelRows& rows) {
    FIBITMAP* dib = ToFreeImage(rows);
    if (dib == nullptr)
        return false;
    *image_ = dib; // takes ownership
    return true;
}

bool FreeImagePicture::isValid() const {
    return image_ && image_->isValid();
}
unsigned FreeImagePicture::width() const {
    return isValid() ? image_->getWidth() : 0;
}
unsigned FreeImagePicture::height() const {
    return isValid() ? image_->getHeight() : 0;
}
unsigned FreeImagePicture::bpp() const {
    return isValid() ? image_->getBitsPerPixel() : 0;
}
unsigned FreeImagePicture::colorsUsed() const {
    return isValid() ? image_->getColorsUsed() : 0;
}
int FreeImagePicture::imageType() const {
    return isValid() ? static_cast<int>(image_->getImageType()) : static_cast<int>(FIT_UNKNOWN);
}

bool FreeImagePicture::convertTo24Bits() {
    return isValid() && image_->convertTo24Bits() != FALSE;
}

// Needs a valid picture; callers check that first. A 1-bit black and white picture becomes 8-bit
// grey, a 4-bit one with a colour palette becomes 24 bits.
bool FreeImagePicture::widenBelow8Bits() {
    if (image_->getBitsPerPixel() >= 8)
        return true;
    const FREE_IMAGE_COLOR_TYPE colours = FreeImage_GetColorType(*image_);
    const bool grey = colours == FIC_MINISBLACK || colours == FIC_MINISWHITE;
    return grey ? image_->convertToGrayscale() : image_->convertTo24Bits();
}

// Returns a new bitmap that the caller must take over, or null on failure; the source is not
// changed.
FIBITMAP* FreeImagePicture::boxScaled(unsigned newWidth, unsigned newHeight) const {
    return FreeImage_Rescale(*image_, static_cast<int>(newWidth), static_cast<int>(newHeight),
                             FILTER_BOX);
}

bool FreeImagePicture::rescale(unsigned newWidth, unsigned newHeight) {
    // Pictures below 8 bits per pixel are not scaled directly.
    if (!isValid() || !widenBelow8Bits())
        return false;
    // A widening done above remains even when this scaling fails.
    FIBITMAP* scaled = boxScaled(newWidth, newHeight);
    if (!scaled)
        return false;
    *image_ = scaled; // takes ownership, releases the old picture
    return true;
}

// On success the picture is 8-bit grey, 24 or 32 bits, which are the depths plane() accepts. It
// may convert the picture in place; deep sample types are refused.
bool FreeImagePicture::prepareForFiltering() {
    // Filtering works on samples, never on palette indices.
    if (!isValid() || image_->getImageType() != FIT_BITMAP || !widenBelow8Bits())
        return false;
    const unsigned bpp = image_->getBitsPerPixel();
    // Eight bits alone are not enough: with a colour palette, the mean of indices 10 and 20 would
    // be index 15, an unrelated colour. Such pictures go to 24 bits, as do 16-bit ones.
    const bool grey = bpp == 8 && FreeImage_GetColorType(*image_) == FIC_MINISBLACK;
    return grey || bpp == 24 || bpp == 32 || image_->convertTo24Bits();
}

// Call it only after prepareForFiltering() has succeeded, so that source and copy have the same
// kind of plane. An empty picture is returned when allocation or the filter fails.
FreeImagePicture FreeImagePicture::filteredCopy(unsigned newWidth, unsigned newHeight,
                                                PlaneFilter filter) {
    // Grey pictures here have the plain grey palette that a new one gets.
    FreeImagePicture copy;
    if (!copy.allocate(newWidth, newHeight, image_->getBitsPerPixel()))
        return copy;
    if (!filter(plane(), copy.plane())) {
        copy.release();
        return copy;
    }
    // The allocated bitmap has pixels only, so metadata, resolution and profile are brought over
    // separately.
    FreeImage_CloneMetadata(*copy.image_, *image_);
    FreeImage_SetDotsPerMeterX(*copy.image_, FreeImage_GetDotsPerMeterX(*image_));
    FreeImage_SetDotsPerMeterY(*copy.image_, FreeImage_GetDotsPerMeterY(*image_));
    copy.icc_ = icc_;
    return copy;
}

FreeImagePicture FreeImagePicture::scaled(unsigned newWidth, unsigned newHeight,
                                          ScaleFilter filter) {
    // A box request skips prepareForFiltering() and so leaves this picture unconverted. Pictures
    // that cannot be prepared, such as 16-bit samples, get the box filter even when Lanczos was
    // asked for.
    if (filter == ScaleFilter::Box || !prepareForFiltering()) {
        FreeImagePicture copy;
        if (isValid() && image_->getBitsPerPixel() >= 8) {
            // FreeImage's rescale leaves its source as it is: no copy first.
            if (FIBITMAP* dib = boxScaled(newWidth, newHeight)) {
                *copy.image_ = dib; // takes ownership
                copy.icc_ = icc_;
            }
            return copy;
        }
        // rescale() widens in place, so it works on a clone and this picture keeps its low bit
        // depth.
        copy = clone(); // widened below 8 bits per pixel: on a copy
        if (!copy.rescale(newWidth, newHeight))
            copy.release();
        return copy;
    }
    return filteredCopy(newWidth, newHeight, ResampleLanczos3);
}

bool FreeImagePicture::resample(unsigned newWidth, unsigned newHeight, ScaleFilter filter) {
    if (filter == ScaleFilter::Box || !prepareForFiltering())
        return rescale(newWidth, newHeight);
    if (width() == newWidth && height() == newHeight)
        return true; // Lanczos-3 keeps every pixel of a picture of its own size
    // Built apart and moved in only when valid, so a failed filter does not cost the current
    // pixels.
    FreeImagePicture copy = filteredCopy(newWidth, newHeight, ResampleLanczos3);
    if (!copy.isValid())
        return false;
    *this = std::move(copy);
    return true;
}

FreeImagePicture FreeImagePicture::halved() {
    // A side of 1 would halve to 0. Odd sizes round down: 5 x 3 becomes 2 x 1.
    if (!prepareForFiltering() || width() < 2 || height() < 2)
        return {};
    return filteredCopy(width() / 2, height() / 2, HalvePlane);
}

bool FreeImagePicture::save(const std::string& path) const {
    if (!isValid())
        return false;
    // Encoded in memory and written by our own checked write: FreeImage's
    // file writer does not look at the result of closing the file.
    const std::vector<std::uint8_t> bytes =
        saveToMemory(FreeImage_GetFIFFromFilename(path.c_str()));
    // Empty bytes mean that encoding failed; stopping here keeps an empty file from being written
    // to the destination.
    return !bytes.empty() && WriteFileSafely(path, bytes) == 0;
}

bool FreeImagePicture::convertToStandardType() {
    // TRUE asks for samples scaled linearly into 0 to 255 instead of clipped to that range.
    return isValid() && image_->convertToType(FIT_BITMAP, TRUE) != FALSE;
}

void FreeImagePicture::release() {
    image_->clear();
    icc_.clear();
}

void FreeImagePicture::clearMetadata() {
    if (!isValid())
        return;
    // Every model, the raw EXIF block included (fipImage::clearMetadata keeps IPTC).
    FIBITMAP* dib = *image_;
    // A null key with a null tag deletes the whole model. The profile in icc_ is not touched.
    for (int model = FIMD_COMMENTS; model <= FIMD_EXIF_RAW; ++model)
        FreeImage_SetMetadata(static_cast<FREE_IMAGE_MDMODEL>(model), dib, nullptr, nullptr);
}

FreeImagePicture FreeImagePicture::clone() const {
    FreeImagePicture copy;
    // Assigning a fipImage copies the bitmap, whereas assigning a FIBITMAP pointer, as elsewhere
    // here, hands over ownership.
    if (isValid())
        *copy.image_ = *image_;
    copy.icc_ = icc_;
    return copy;
}

std::vector<std::uint8_t> FreeImagePicture::saveToMemory(int format, int flags) const {
    const auto fif = static_cast<FREE_IMAGE_FORMAT>(format);
    if (!isValid() || !CanExport(*image_, fif))
        return {};
    // The profile goes out as it came in, whatever FreeImage's conversions
    // did with its own copy.
    FIBITMAP* dib = *image_;
    // Although the method is const, this changes the profile attached to the shared bitmap, so one
    // picture must not be saved from two threads at once.
    FreeImage_DestroyICCProfile(dib);
    if (!icc_.empty() && fif == FIF_JPEG)
        FreeImage_CreateICCProfile(dib, const_cast<std::uint8_t*>(icc_.data()),
                                   static_cast<long>(icc_.size()));
    fipMemoryIO memory;
    if (!image_->saveToMemory(fif, memory, flags))
        return {};
    BYTE* data = nullptr;
    DWORD size = 0;
    if (!memory.acquire(&data, &size) || !data)
        return {};
    // The acquired bytes belong to the memory object, which goes at the end of this scope, so they
    // are copied out.
    return std::vector<std::uint8_t>(data, data + size);
}

std::vector<std::uint8_t> FreeImagePicture::saveToMemoryBmp() const {
    return saveToMemory(FIF_BMP);
}

// Decides whether encodeJpeg() may use JpegEncoder directly, which is given only pixels, quality,
// density and profile. Whatever else the picture carries needs FreeImage's writer.
bool FreeImagePicture::plainForJpeg() const {
    if (!isValid() || image_->getImageType() != FIT_BITMAP)
        return false;
    FIBITMAP* dib = *image_;
    const unsigned bpp = image_->getBitsPerPixel();
    const FREE_IMAGE_COLOR_TYPE colours = FreeImage_GetColorType(dib);
    if (!(bpp == 24 && colours == FIC_RGB) && !(bpp == 8 && colours == FIC_MINISBLACK))
        return false;
    // The writer writes comments, EXIF, IPTC, XMP and a thumbnail when there are any.
    if (FreeImage_GetThumbnail(dib))
        return false;
    for (int model = FIMD_COMMENTS; model <= FIMD_EXIF_RAW; ++model)
        if (FreeImage_GetMetadataCount(static_cast<FREE_IMAGE_MDMODEL>(model), dib) > 0)
            return false;
    return true;
}

JpegEncodeSettings FreeImagePicture::jpegSettings(int quality) const {
    JpegEncodeSettings settings;
    settings.quality = std::clamp(quality, 1, 100);
    if (isValid()) {
        // FreeImage's writer: the density in dots per inch, rounded.
        const auto inch = [](unsigned perMeter) {
            // 2835 dots per metre give 0.5 + 72.009 = 72.509, and the cast cuts that to 72.
            return static_cast<unsigned>(static_cast<std::uint16_t>(0.5 + 0.0254 * perMeter));
        };
        settings.dotsPerInch = std::pair{inch(FreeImage_GetDotsPerMeterX(*image_)),
                                         inch(FreeImage_GetDotsPerMeterY(*image_))};
    }
    settings.icc = icc_;
    return settings;
}

JpegRowsIn FreeImagePicture::JpegRows(const PixelPlane& plane) {
    JpegRowsIn rows;
    if (!plane.data || plane.height < 1)
        return rows;
    const auto stride = static_cast<std::ptrdiff_t>(plane.stride);
    // The top row lies last in memory: with 3 rows of 12 bytes it starts at byte 24, and the
    // stride of -12 leads down the picture.
    rows.top = plane.data + stride * (plane.height - 1);
    rows.stride = -stride;
    rows.width = plane.width;
    rows.height = plane.height;
    rows.components = plane.channels;
    rows.bgr = FI_RGBA_RED == 2;
    return rows;
}

PixelPlane FreeImagePicture::plane() {
    if (!isValid() || image_->getImageType() != FIT_BITMAP)
        return {};
    const unsigned bpp = image_->getBitsPerPixel();
    if (bpp != 8 && bpp != 24 && bpp != 32)
        return {};
    // The plane is a view, starting at the bottom row, and ends with the bitmap it points into.
    // The pitch includes padding: 5 pixels of 24 bits take 15 bytes, but a row takes 16.
    return {FreeImage_GetBits(*image_), static_cast<int>(width()), static_cast<int>(height()),
            static_cast<int>(bpp / 8), FreeImage_GetPitch(*image_)};
}

std::vector<std::uint8_t> FreeImagePicture::encodeJpeg(int quality, JpegEncoder* encoder) {
    if (plainForJpeg()) {
        JpegEncoder own;
        // A caller's encoder is used when one is given; otherwise a local one serves for this
        // call.
        JpegEncoder& e = encoder ? *encoder : own;
        if (!e.encode(JpegRows(plane()), jpegSettings(quality)))
            return {};
        // Copied, because the bytes belong to the encoder and the local one ends with this block.
        const std::span<const std::uint8_t> bytes = e.bytes();
        return {bytes.begin(), bytes.end()};
    }
    // The JPEG writer takes a quality from 1 to 100 as its flags.
    const int flags = std::clamp(quality, 1, 100);
    const auto encode = [this, flags] { return saveToMemory(FIF_JPEG, flags); };
    // Tried as it is first, then as the standard type, then as 24 bits. A 32-bit picture, which
    // FreeImage does not export as JPEG, gets through at the last step without its alpha. The
    // conversions stay on this picture.
    std::vector<std::uint8_t> bytes = encode();
    if (bytes.empty() && convertToStandardType())
        bytes = encode();
    if (bytes.empty() && convertTo24Bits())
        bytes = encode();
    return bytes;
}

bool FreeImagePicture::allocate(unsigned width, unsigned height, unsigned bitsPerPixel) {
    image_->clear();
    const bool alpha = bitsPerPixel == 32;
    if (!image_->setSize(FIT_BITMAP, width, height, bitsPerPixel, alpha ? FI_RGBA_RED_MASK : 0,
                         alpha ? FI_RGBA_GREEN_MASK : 0, alpha ? FI_RGBA_BLUE_MASK : 0))
        return false;
    // The grey ramp makes FreeImage report the bitmap as FIC_MINISBLACK, which toBitmap(),
    // pixelView() and the filter preparation require of 8-bit pictures.
    if (bitsPerPixel == 8) {
        RGBQUAD* palette = image_->getPalette();
        for (unsigned i = 0; i < 256; ++i)
            palette[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    }
    return true;
}

std::uint8_t* FreeImagePicture::rowFromTop(unsigned y) {
    return image_->getScanLine(image_->getHeight() - 1 - y);
}

void FreeImagePicture::setDotsPerMeter(unsigned x, unsigned y) {
    if (!isValid())
        return;
    // fipImage takes dots per centimetre, so 2835 becomes 28.35. The direct calls below then set
    // the exact whole numbers.
    image_->setHorizontalResolution(x / 100.0);
    image_->setVerticalResolution(y / 100.0);
    FreeImage_SetDotsPerMeterX(*image_, x);
    FreeImage_SetDotsPerMeterY(*image_, y);
}

QImage FreeImagePicture::toBitmap() const {
    if (!isValid() || image_->getImageType() != FIT_BITMAP)
        return {};
    const unsigned bpp = image_->getBitsPerPixel();
    if (bpp != 24 && !(bpp == 8 && FreeImage_GetColorType(*image_) == FIC_MINISBLACK))
        return {};
    const int w = static_cast<int>(width());
    const int h = static_cast<int>(height());
    QImage bitmap(w, h, bpp == 8 ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    if (bitmap.isNull())
        return bitmap;
    for (int y = 0; y < h; ++y) {
        const BYTE* in = image_->getScanLine(static_cast<unsigned>(h - 1 - y));
        std::uint8_t* out = bitmap.scanLine(y);
        if (bpp == 8) {
            // Copies the w pixels and not the pitch, as the two row paddings need not agree.
            std::copy(in, in + w, out);
            continue;
        }
        for (int x = 0; x < w; ++x, in += 3, out += 3) {
            out[0] = in[FI_RGBA_RED];
            out[1] = in[FI_RGBA_GREEN];
            out[2] = in[FI_RGBA_BLUE];
        }
    }
    return bitmap;
}

// The QImage shares the bitmap's memory and must not outlive it or a conversion that replaces it.
// Its first row is the first in memory, so the picture appears upside down unless flipRows() was
// called before.
QImage FreeImagePicture::pixelView() {
    if (!isValid() || image_->getImageType() != FIT_BITMAP)
        return {};
    QImage::Format format = QImage::Format_Invalid;
    switch (image_->getBitsPerPixel()) {
    case 8:
        if (FreeImage_GetColorType(*image_) == FIC_MINISBLACK)
            format = QImage::Format_Grayscale8;
        break;
    case 24:
        format = FI_RGBA_RED == 2 ? QImage::Format_BGR888 : QImage::Format_RGB888;
        break;
    }
    if (format == QImage::Format_Invalid)
        return {};
    return QImage(FreeImage_GetBits(*image_), static_cast<int>(width()), static_cast<int>(height()),
                  static_cast<qsizetype>(FreeImage_GetPitch(*image_)), format);
}

// Turns the rows round in memory. Code here that counts from the top expects bottom-up rows, so a
// second call must restore them before such use.
bool FreeImagePicture::flipRows() {
    return isValid() && FreeImage_FlipVertical(*image_);
}

} // namespace pixtrimmo
