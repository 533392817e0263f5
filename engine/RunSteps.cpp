/*
 * Steps for one output file: save a FreeImage bitmap, decode the result and write it again with
 * metadata. SaveWithFallbacks reports failure by its return value, while DecodeAndStamp and
 * CarryExifOver also turn standard exceptions into false.
 */
#include "RunSteps.h"

#include <stdexcept>

#include "ExifReader.h"
#include "FreeImagePicture.h"
#include "JpegPicture.h"
#include "TextStamp.h"

bool IsJpegExtension(const std::string& lowerExtension) {
    return lowerExtension == ".jpg" || lowerExtension == ".jpeg";
}

// "a/b.jpg" gives "a/"; a bare "b.jpg" gives an empty string.
std::string FolderPart(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool SaveWithFallbacks(FreeImagePicture& bitmap, const std::string& dest) {
    if (bitmap.save(dest))
        return true;
    // A failed conversion skips its save and falls through to the 24-bit attempt. The conversions
    // work on the caller's bitmap, not on a copy.
    if (bitmap.convertToStandardType() && bitmap.save(dest))
        return true;
    return bitmap.convertTo24Bits() && bitmap.save(dest);
}

bool DecodeAndStamp(JpegPicture& picture, const std::string& dest, const std::string& stampText,
                    std::uint8_t stampPosition) {
    try {
        picture.loadFromFile(dest);
        StampJpegFile(picture, stampText, dest, stampPosition);
        return true;
    } catch (const std::exception&) {
        return false; // best effort: the file stays as FreeImage wrote it
    }
}

bool CarryExifOver(ExifReader& exif, const JpegPicture& picture, const std::string& source,
                   const std::string& dest) {
    exif.ReadSourceMetadata(source);
    // An empty picture, as after a failed decode, must not replace the file.
    if (!exif.HasExifBlock() || picture.empty())
        return false;
    try {
        exif.WriteJpegWithMetadata(picture, dest, true);
        return true;
    } catch (const std::exception&) {
        return false; // best effort: the file stays as it was
    }
}
