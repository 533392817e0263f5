/*
 * Converts whole folder trees to resized JPEG files, one routine for BMP sources and one for JPEG
 * sources, while posting progress to a window. Both check their arguments, derive the destination
 * folder, list the files and then take each through check, messages, decoding, scaling and saving.
 * Trouble with single files goes to the log lines or a message box, so a return of 0 means the
 * arguments were accepted, not that every file was written. The BMP routine catches save
 * exceptions per file, whereas the JPEG routine's outer handler ends its loop.
 */
#include "MorePic.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <stdexcept>

#include <QImage>

#include "Dialogs.h"
#include "ExifReader.h"
#include "FileChecks.h"
#include "FileLists.h"
#include "FileSystem.h"
#include "JpegPicture.h"
#include "PathRules.h"
#include "RunHelpers.h"
#include "TextStamp.h"

namespace {

// Both tree routines refuse message numbers below this.
constexpr std::uint32_t kFirstUserMessage = 0x400;

/// The longer edge becomes pixelSize; the other edge keeps the proportion
/// (truncating division).
TargetSize LongerEdgeTo(int w, int h, int pixelSize) {
    // 4000 x 3000 at 1000 gives 1000 x 750, and 3000 x 4000 gives 750 x 1000. The product is
    // formed in 64 bits so that it cannot overflow an int. At least one edge must be above zero,
    // or the division fails.
    if (w < h)
        return {static_cast<int>(std::int64_t{w} * pixelSize / h), pixelSize};
    return {pixelSize, static_cast<int>(std::int64_t{h} * pixelSize / w)};
}

/// pixelSize is the width unless the height then exceeds maxHeight.
TargetSize WidthWithinHeight(int w, int h, int pixelSize, int maxHeight) {
    // 3000 x 4000 with pixelSize 1200 and maxHeight 900 first gives 1200 x 1600; that is too high,
    // so the width is worked out again from the height as 675 x 900.
    TargetSize size{pixelSize, static_cast<int>(std::int64_t{h} * pixelSize / w)};
    if (size.height > maxHeight)
        size = {static_cast<int>(std::int64_t{w} * maxHeight / h), maxHeight};
    return size;
}

std::string FolderOf(const std::string& path) {
    return path.substr(0, path.size() - FileNamePart(path).size());
}

// A given destination passes through unchanged. Without one, the size becomes part of the folder
// suffix, "_SIZE800" for 800.
std::string DerivedDestination(const std::string& sourcePath, std::string destinationPath,
                               int pixelSize) {
    if (destinationPath.empty())
        destinationPath = DestinationFolderFor(sourcePath, "_SIZE" + std::to_string(pixelSize));
    return destinationPath;
}

/// The file message, then the progress message, each followed by processing
/// the pending messages.
void PostFileAndProgress(WindowHandle target, std::uint32_t fileMsg, std::uint32_t progressMsg,
                         const std::string& path, int index, int total) {
    PostMessageTo(target, fileMsg, 0, 0, path);
    ProcessPendingMessages();
    // The index counts from 0, the message from 1.
    PostMessageTo(target, progressMsg, static_cast<std::uintptr_t>(index + 1), total);
    ProcessPendingMessages();
}

/// The final progress message: wParam the number of entries reached (1 for
/// an empty list), lParam 0. Pending messages are not processed.
void PostEndOfRun(WindowHandle target, std::uint32_t progressMsg, const FileList& list,
                  int reached) {
    PostMessageTo(target, progressMsg, static_cast<std::uintptr_t>(list.empty() ? 1 : reached), 0);
}

/// CheckFileTypes; a file that cannot be opened gets a log line with the
/// reason and counts as not valid.
bool PassesCheck(const std::string& path, const std::string& failureText,
                 ErrorLogLines& errorLogLines) {
    ValidationInfoStruct info;
    try {
        // Only runtime errors become log lines; other exceptions pass on to the caller.
        CheckFileTypes(path, info);
    } catch (const std::runtime_error& e) {
        AppendLogLine(failureText + path + "   (" + e.what() + ")", errorLogLines);
        return false;
    }
    if (!info.IsValid)
        AppendLogLine(failureText + path, errorLogLines);
    return info.IsValid != 0;
}

// The result is not null even when GetFileListEx leaves the pointer empty, because the callers
// dereference it unchecked.
std::unique_ptr<FileList> ListTree(const std::string& sourcePath, const std::string& extension) {
    std::unique_ptr<FileList> list;
    GetFileListEx(list, sourcePath, extension);
    if (!list)
        list = std::make_unique<FileList>();
    return list;
}

} // namespace

// An edge below 1, which the truncating division can produce for very narrow pictures, is refused
// with the bitmap untouched.
bool ScaleBitmap(QImage& bitmap, int newWidth, int newHeight) {
    if (bitmap.isNull() || newWidth < 1 || newHeight < 1)
        return false;
    // Qt's smooth scaling averages the covered source area when shrinking
    // and interpolates bilinearly when enlarging.
    QImage scaled =
        bitmap.scaled(newWidth, newHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (scaled.isNull())
        return false;
    // Three bytes a pixel without alpha, whatever format the source had.
    bitmap = scaled.convertToFormat(QImage::Format_RGB888);
    return !bitmap.isNull();
}

bool SaveBitmapAsJpeg(QImage& bitmap, std::string destination, int pixelSize,
                      std::int32_t packedDate) {
    // After this swap only ".jpg" is accepted; ".jpeg" is refused as well.
    if (LowerExtension(destination) == ".bmp")
        destination = ReplaceExtension(destination, "jpg");
    if (LowerExtension(destination) != ".jpg")
        return false;
    const int w = bitmap.width();
    const int h = bitmap.height();
    // A match on either edge counts, so 1600 x 1200 at 1200 is stored without scaling.
    const bool keepsSize = pixelSize == w || pixelSize == h;
    // A null image reports 0 x 0, which would divide by zero in LongerEdgeTo.
    if (bitmap.isNull())
        return false;
    if (!keepsSize) {
        const TargetSize size = LongerEdgeTo(w, h, pixelSize);
        ScaleBitmap(bitmap, size.width, size.height);
    }
    JpegPicture jpeg;
    jpeg.quality = 90;
    jpeg.progressive = false;
    jpeg.greyscale = false;
    jpeg.assign(bitmap);
    jpeg.saveToFile(destination);
    // The date is set after saving, since writing the file gives it a new one.
    SetFileAgePacked(destination, packedDate);
    return true;
}

int ConvertBMPtoJPEGtree(WindowHandle targetWindow, const std::string& sourcePath,
                         std::string destinationPath, int pixelSize, std::uint32_t progressMsg,
                         std::uint32_t fileMsg, bool overwrite, ErrorLogLines& errorLogLines) {
    // One code covers all three refusals, and nothing has been listed or posted by then.
    if (progressMsg < kFirstUserMessage || fileMsg < kFirstUserMessage || sourcePath.empty())
        return 200301;
    destinationPath = DerivedDestination(sourcePath, std::move(destinationPath), pixelSize);

    const std::unique_ptr<FileList> list = ListTree(sourcePath, "bmp");
    const int total = static_cast<int>(list->size());
    for (int i = 0; i < total; ++i) {
        const std::string& path = (*list)[i];
        // A refused file also gets no file or progress message, so the posted numbers can have
        // gaps.
        if (!PassesCheck(path, "Not a valid BMP V3:   ", errorLogLines))
            continue;
        PostFileAndProgress(targetWindow, fileMsg, progressMsg, path, i, total);

        std::string destination = RelativeDestination(path, sourcePath, destinationPath);
        // Swapped before the test below, so that the test looks for the JPEG that would be written
        // and not for a BMP.
        if (LowerExtension(destination) == ".bmp")
            destination = ReplaceExtension(destination, "jpg");
        if (FileExists(destination) && !overwrite)
            continue;

        QImage bitmap(QString::fromStdString(path), "BMP");
        // Each branch of this chain ends the work on the file: the first two only log, and the
        // last one needs the destination folder to exist or be created.
        if (bitmap.isNull() || bitmap.width() == 0 || bitmap.height() == 0) {
            AppendLogLine("File " + path + " was empty", errorLogLines);
        } else if (bitmap.height() == 1) {
            AppendLogLine("Due to a BUG in the programming language, File  " + path +
                              "  cannot be resized",
                          errorLogLines);
        } else if (ForceDirectories(FolderOf(destination))) {
            CopySourceDate date;
            date.readFrom(path);
            try {
                // The catch sits inside the loop, so after a failed save the run goes on with the
                // next file.
                SaveBitmapAsJpeg(bitmap, destination, pixelSize, date.packed());
            } catch (const std::exception&) {
                ShowMessage("MorePic - EXCEPTION in 'ConvertBMPtoJPEGtree' line 1118");
            }
        }
    }
    PostEndOfRun(targetWindow, progressMsg, *list, total);
    return 0;
}

int SaveJPEGtreeDownSized(WindowHandle targetWindow, const std::string& sourcePath,
                          std::string destinationPath, int pixelSize, int maxHeight,
                          const std::string& stampText, std::uint8_t stampPosition,
                          std::uint32_t progressMsg, std::uint32_t fileMsg, bool overwrite,
                          ErrorLogLines& errorLogLines) {
    // Both ends are allowed. The arguments are checked in turn, each with its own code, and the
    // first bad one decides.
    if (pixelSize < 1 || pixelSize > 10000)
        return 200201;
    if (progressMsg < kFirstUserMessage)
        return 200202;
    if (fileMsg < kFirstUserMessage)
        return 200203;
    if (sourcePath.empty())
        return 200204;
    destinationPath = DerivedDestination(sourcePath, std::move(destinationPath), pixelSize);
    // One reader serves the whole run; it is filled from each source before that file's JPEG is
    // written.
    ExifReader exifReader;

    const std::unique_ptr<FileList> list = ListTree(sourcePath, "jpg");
    const int total = static_cast<int>(list->size());
    int reached = 0;
    try {
        for (int i = 0; i < total; ++i) {
            // Set before anything can fail: an exception at index 2 leaves 3 for the final
            // message.
            reached = i + 1;
            const std::string& path = (*list)[i];
            if (!PassesCheck(path, "Not a valid JPG:   ", errorLogLines))
                continue;
            PostFileAndProgress(targetWindow, fileMsg, progressMsg, path, i, total);

            const std::string destination = RelativeDestination(path, sourcePath, destinationPath);
            if (!overwrite && FileExists(destination))
                continue;

            JpegPicture jpeg;
            QImage bitmap;
            // A failure here is only logged; the test for an empty picture below decides whether
            // the file is skipped.
            try {
                jpeg.loadFromFile(path);
            } catch (const std::exception&) {
                AppendLogLine(
                    "EXCEPTION in SaveJPEGtreeDownSized - j.loadFromFile()) with  File \"" + path +
                        "\"",
                    errorLogLines);
            }
            exifReader.ReadSourceMetadata(path);
            if (jpeg.empty() || jpeg.width() == 0 || jpeg.height() == 0) {
                AppendLogLine("File " + path + " was empty", errorLogLines);
                continue;
            }
            // When this throws, bitmap is still null and ScaleBitmap refuses it, which skips the
            // file.
            try {
                bitmap = jpeg.toBitmap();
            } catch (const std::exception&) {
                AppendLogLine("EXCEPTION in SaveJPEGtreeDownSized - TB.assign( j) with  File \"" +
                                  path + "\"",
                              errorLogLines);
            }
            const int w = jpeg.width();
            const int h = jpeg.height();
            // A maxHeight of 0 means no height limit and selects the longer-edge rule; otherwise
            // pixelSize is a width.
            const TargetSize size = maxHeight == 0 ? LongerEdgeTo(w, h, pixelSize)
                                                   : WidthWithinHeight(w, h, pixelSize, maxHeight);
            if (!ScaleBitmap(bitmap, size.width, size.height) || bitmap.isNull())
                continue;
            // The folder is made only once there is a scaled picture to put in it.
            if (!ForceDirectories(FolderOf(destination)))
                continue;
            CopySourceDate date;
            date.readFrom(path);
            // The stamp call gets the bitmap at its final size and must come before the assign,
            // which hands the pixels to the JPEG.
            DrawTextStamp(bitmap, stampText, stampPosition);
            jpeg.assign(bitmap);
            exifReader.WriteJpegWithMetadata(jpeg, destination, true);
            // Must follow the write, which would otherwise replace the date.
            date.applyTo(destination);
        }
    } catch (const std::exception&) {
        // Whatever escapes the inner handlers ends the loop, so the remaining files are not
        // converted. The final message is still posted and the result is still 0.
        ShowMessage("MorePic - Exception in SaveJPEGtreeDownSized Code 909");
    }
    PostEndOfRun(targetWindow, progressMsg, *list, reached);
    return 0;
}
