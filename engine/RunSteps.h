#pragma once

#include <cstdint>
#include <string>

class ExifReader;
class FreeImagePicture;
class JpegPicture;

// Per-file steps shared by the FreeImage tree routines.

/// The status text of a cancelled run.
inline const std::string CancelledStatusText = "Letze Aktion = Prozess abgebrochen";

/// True for the JPEG extensions whose metadata is carried over (".jpg", ".jpeg").
bool IsJpegExtension(const std::string& lowerExtension);

/// The folder part of a path, with its trailing separator.
std::string FolderPart(const std::string& path);

/// Saves the picture; when that fails, converts it to the standard type and
/// tries again, then to 24 bits. True when the file was written.
bool SaveWithFallbacks(FreeImagePicture& bitmap, const std::string& dest);

/// Decodes the new file at `dest` into `picture`; with a stamp text, stamps
/// it and writes it again. Failures leave the file as it was; false then.
bool DecodeAndStamp(JpegPicture& picture, const std::string& dest, const std::string& stampText,
                    std::uint8_t stampPosition);

/// Reads the source's metadata and, when it holds an EXIF block, writes the
/// picture into `dest` again with it. Failures leave the file as it was;
/// true when it was written.
bool CarryExifOver(ExifReader& exif, const JpegPicture& picture, const std::string& source,
                   const std::string& dest);
