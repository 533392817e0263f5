#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "diagnostics/RunLog.h"
#include "platform/FileSystem.h"
#include "platform/WindowMessages.h"

class QImage;

// The engine's tree routines. All run on the caller's thread, post progress to
// the target window and collect per-file problems in the run log.

struct TargetSize {
    int width = 0;
    int height = 0;
    bool operator==(const TargetSize&) const = default;
};

/// The new size for an edge-length run (signed 32-bit, truncating division).
TargetSize ComputeTargetSize(std::uint32_t maxWidth, std::uint32_t maxHeight, int w, int h);

/// Shrinks every supported picture of the tree to an edge length.
/// -26001 when the arguments are refused, -26002 when the destination is
/// the source folder, 0 otherwise.
int ConvertPICsWholeTree(WindowHandle targetWindow, const std::string& sourcePath,
                         std::string destinationPath, std::uint32_t maxWidth,
                         std::uint32_t maxHeight, const std::string& stampText,
                         std::uint8_t stampPosition, std::uint32_t progressMsg,
                         std::uint32_t fileMsg, bool overwrite, bool silent,
                         ErrorLogLines& errorLogLines);

/// Writes every supported picture of the tree as a JPEG of about targetKB
/// kilobytes. -26101 when the arguments are refused, -26102 when the
/// destination is the source folder, 0 otherwise.
int ConvertPICsWholeTree2(WindowHandle targetWindow, const std::string& sourcePath,
                          std::string destinationPath, const std::string& fileMask,
                          std::uint32_t targetKB, const std::string& stampText,
                          std::uint8_t stampPosition, std::uint32_t progressMsg,
                          std::uint32_t fileMsg, bool overwrite, bool silent,
                          ErrorLogLines& errorLogLines);

/// Unattended: every BMP of the tree as a JPEG of quality 90. 200301 when the
/// arguments are refused, 200302 when the destination is the source folder.
int ConvertBMPtoJPEGtree(WindowHandle targetWindow, const std::string& sourcePath,
                         std::string destinationPath, int pixelSize, std::uint32_t progressMsg,
                         std::uint32_t fileMsg, bool overwrite, ErrorLogLines& errorLogLines);

/// Unattended: every JPEG of the tree, checked, scaled and written with its
/// metadata. 200201 to 200204 when the arguments are refused, 200205 when the
/// destination is the source folder.
int SaveJPEGtreeDownSized(WindowHandle targetWindow, const std::string& sourcePath,
                          std::string destinationPath, int pixelSize, int maxHeight,
                          const std::string& stampText, std::uint8_t stampPosition,
                          std::uint32_t progressMsg, std::uint32_t fileMsg, bool overwrite,
                          ErrorLogLines& errorLogLines);

/// Writes a bitmap as a JPEG of quality 90 scaled to pixelSize, with the
/// modification time `date` (none: the time of writing). Throws
/// FileWriteError when the file cannot be written (nothing is left).
bool SaveBitmapAsJpeg(QImage& bitmap, std::string destination, int pixelSize,
                      const std::optional<FileTime>& date);

/// Scales the bitmap to exactly the new size (area-averaging when shrinking).
bool ScaleBitmap(QImage& bitmap, int newWidth, int newHeight);
