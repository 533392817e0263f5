// ConvertPICsWholeTree2: every supported picture of a tree as a JPEG of about
// TargetKB kilobytes, found by searching the width in at most twenty trials.

#include "MorePic.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "Dialogs.h"
#include "ExifReader.h"
#include "FileLists.h"
#include "FileSystem.h"
#include "FreeImagePicture.h"
#include "JpegPicture.h"
#include "PathRules.h"
#include "RunHelpers.h"
#include "RunSteps.h"
#include "SizeSearch.h"

namespace {

// How an entry ends: reported (when its file exists), skipped to the cancel
// check, skipped altogether, or the run stops at once.
enum class EntryEnd { Report, Skip, NextEntry, Stop };

constexpr int FitBitmap = 1; // FreeImage's standard picture type

// Date step 2; a file that cannot be opened keeps its own date.
void ApplySourceDate(const CopySourceDate& date, const std::string& path) {
    try {
        date.applyTo(path);
    } catch (const std::runtime_error&) {
    }
}

class SizeRun {
public:
    SizeRun(WindowHandle target, const std::string& sourcePath, const std::string& destinationPath,
            std::uint32_t targetKB, const std::string& stampText, std::uint8_t stampPosition,
            bool overwrite, bool silent, ErrorLogLines& log)
        : target_(target), sourcePath_(sourcePath), destinationPath_(destinationPath),
          targetKB_(targetKB), stampText_(stampText), stampPosition_(stampPosition),
          overwrite_(overwrite), silent_(silent), log_(log) {}

    /// One list entry; `dest` is filled in as soon as it is known.
    EntryEnd convert(const std::string& path, std::string& dest);

private:
    void postStatus(const std::string& text) {
        LastActionText = text;
        if (!silent_)
            PostStatusText(target_);
    }
    void loadPicture(const std::string& path);
    void keepFullSize(const std::string& path, const std::string& dest, const std::string& ext);
    EntryEnd searchSize(const std::string& path, const std::string& dest, const std::string& ext,
                        std::int64_t fullSize);
    void finishTrial(const std::string& path, const std::string& dest, const std::string& ext,
                     std::int64_t& exifGrowth);

    WindowHandle target_;
    const std::string& sourcePath_;
    const std::string& destinationPath_;
    std::uint32_t targetKB_;
    const std::string& stampText_;
    std::uint8_t stampPosition_;
    bool overwrite_;
    bool silent_;
    ErrorLogLines& log_;

    FreeImagePicture fBitmap_;     // the picture as loaded
    FreeImagePicture workingCopy_; // the picture that is written
    ExifReader exifReader_;
};

EntryEnd SizeRun::convert(const std::string& path, std::string& dest) {
    const std::string ext = LowerExtension(path);
    dest = RelativeDestination(path, sourcePath_, destinationPath_);
    if (!IsJpegExtension(ext))
        dest = ReplaceExtension(dest, "jpg");
    postStatus(FileNamePart(dest));

    if (!IsSupportedImageFile(path) || (FileExists(dest) && !overwrite_))
        return EntryEnd::Skip;
    loadPicture(path);
    fBitmap_.clearMetadata();
    if (!fBitmap_.isValid()) {
        AppendLogLine("Error in MorePic Line 1783 - ConvertPICsWholeTree2 - not valid:  \"" + path +
                          "\"",
                      log_);
        return EntryEnd::Skip;
    }

    // Pictures below 8 or above 24 bits per pixel are written from a 24-bit
    // copy, converted in memory.
    if (fBitmap_.bpp() < 8 || fBitmap_.bpp() > 24)
        fBitmap_.convertTo24Bits();
    // FreeImage has no 24-bit form of 16-bit greyscale or floating-point
    // pictures, and JPEG takes none of them: scale them to 8 bits per sample.
    if (fBitmap_.imageType() != FitBitmap)
        fBitmap_.convertToStandardType();
    workingCopy_ = fBitmap_.clone();

    const std::string folder = FolderPart(dest);
    if (!ForceDirectories(folder)) {
        ShowMessage("MorePic Line 1806 - ForceDirectories() failed with\r" +
                    folder.substr(0, folder.size() - 1));
        return EntryEnd::Report;
    }
    const unsigned w = fBitmap_.width();
    const unsigned h = fBitmap_.height();
    if (w == 0 || h == 0) {
        AppendLogLine("File " + path + " was empty", log_);
        return EntryEnd::Report;
    }
    if (h == 1) {
        AppendLogLine(path + "  cannot be resized", log_);
        return EntryEnd::Report;
    }
    if (CancelRequested)
        return EntryEnd::Stop;

    // Full size first; a read-only destination is made writable and replaced.
    if (!workingCopy_.save(dest)) {
        MakeOwnerWritable(dest);
        workingCopy_.save(dest);
    }
    workingCopy_.release();
    const std::int64_t fullSize = GetFileSizeByName(dest);
    if (fullSize < 1) {
        ShowMessage("MorePic Line 1847 - Unrecoverable Error with\r\r" + dest);
        return EntryEnd::NextEntry;
    }

    if (std::int64_t{targetKB_} * 1024 >= fullSize) {
        keepFullSize(path, dest, ext);
        return EntryEnd::Report;
    }
    return searchSize(path, dest, ext, fullSize);
}

void SizeRun::loadPicture(const std::string& path) {
    fBitmap_.release();
    try {
        if (!fBitmap_.load(path))
            ShowMessage("MorePic Line 1772 - FBitmap.Load() failed with\r\r" + path);
    } catch (const std::exception&) {
        AppendLogLine("EXCEPTION in MorePic Line 1776 - ConvertPICsWholeTree2 - FBitmap.Load() "
                      "with  File \"" +
                          path + "\"",
                      log_);
    }
}

// The full-size file is small enough: stamp it and carry the EXIF block over;
// it keeps the date of its writing.
void SizeRun::keepFullSize(const std::string& path, const std::string& dest,
                           const std::string& ext) {
    const bool carryExif = IsJpegExtension(ext);
    if (stampText_.empty() && !carryExif)
        return;
    JpegPicture picture;
    DecodeAndStamp(picture, dest, stampText_, stampPosition_);
    if (carryExif)
        CarryExifOver(exifReader_, picture, path, dest);
}

EntryEnd SizeRun::searchSize(const std::string& path, const std::string& dest,
                             const std::string& ext, std::int64_t fullSize) {
    SizeSearch search(fBitmap_.width(), fBitmap_.height(), targetKB_, fullSize);
    std::int64_t exifGrowth = 0;
    CopySourceDate date;
    const std::string name = FileNamePart(dest);
    for (;;) {
        const std::int64_t trialWidth = search.trialWidth();
        const std::int64_t trialHeight = search.trialHeight();
        postStatus(TrialStatusText(name, search.trial(), trialWidth, trialHeight));

        workingCopy_ = fBitmap_.clone();
        workingCopy_.rescale(static_cast<unsigned>(trialWidth), static_cast<unsigned>(trialHeight));
        workingCopy_.save(dest);
        const std::int64_t writtenWidth = workingCopy_.width();
        const std::int64_t writtenHeight = workingCopy_.height();
        workingCopy_.release();
        if (CancelRequested)
            return EntryEnd::Stop;

        date.readFrom(path);
        if (FileExists(dest))
            finishTrial(path, dest, ext, exifGrowth);
        ApplySourceDate(date, dest);
        if (!FileExists(dest))
            break;
        if (!search.measured(GetFileSizeByName(dest), writtenWidth, writtenHeight))
            break;
    }
    return EntryEnd::Report;
}

// Stamp and EXIF block of one trial, best effort: on a failure the file stays
// as FreeImage wrote it and is measured so. The EXIF block is left out when
// its growth of the file would eat up the room of a small target.
void SizeRun::finishTrial(const std::string& path, const std::string& dest, const std::string& ext,
                          std::int64_t& exifGrowth) {
    const bool carryExif = IsJpegExtension(ext) && ExifAllowedInTrial(targetKB_, exifGrowth);
    if (stampText_.empty() && !carryExif)
        return;
    JpegPicture picture;
    if (!DecodeAndStamp(picture, dest, stampText_, stampPosition_) || !carryExif)
        return;
    try {
        const std::int64_t before = GetFileSizeByName(dest);
        if (CarryExifOver(exifReader_, picture, path, dest))
            exifGrowth = std::max<std::int64_t>(GetFileSizeByName(dest) - before, 0);
    } catch (const std::runtime_error&) {
        // the file could not be measured: the growth stays as it was
    }
}

} // namespace

int ConvertPICsWholeTree2(WindowHandle targetWindow, const std::string& sourcePath,
                          std::string destinationPath, const std::string& fileMask,
                          std::uint32_t targetKB, const std::string& stampText,
                          std::uint8_t stampPosition, std::uint32_t progressMsg,
                          std::uint32_t fileMsg, bool overwrite, bool silent,
                          ErrorLogLines& errorLogLines) {
    if (progressMsg < WM_USER || fileMsg < WM_USER || sourcePath.empty())
        return -26101;
    if (destinationPath.empty())
        destinationPath =
            DestinationFolderFor(sourcePath, "_SIZE" + std::to_string(targetKB) + " kB");

    SizeRun run(targetWindow, sourcePath, destinationPath, targetKB, stampText, stampPosition,
                overwrite, silent, errorLogLines);
    std::unique_ptr<FileList> list;
    GetFileListEx(list, sourcePath, fileMask);
    const int count = static_cast<int>(list->size());
    int done = 0;
    int reached = 0;
    for (int i = 0; i < count; ++i) {
        reached = i;
        const std::string& path = (*list)[i];
        std::string dest;
        EntryEnd end = EntryEnd::NextEntry;
        try {
            end = run.convert(path, dest);
        } catch (const std::exception&) { // the guard of one entry: the run goes on
            AppendLogLine("Exception in ConvertPICsWholeTree() line 2260 with File " + path,
                          errorLogLines);
            ShowMessage("Exception in ConvertPICsWholeTree2() line 2261\r\rwith file = " + path +
                        "\r\r" + "DestinationPath = " + destinationPath + "\r\r" +
                        "Sourcepath = " + sourcePath);
            continue;
        }
        if (end == EntryEnd::Stop)
            break;
        if (end == EntryEnd::NextEntry)
            continue;
        if (end == EntryEnd::Report && FileExists(dest)) {
            PostCurrentFile(targetWindow, dest);
            PostProgress(targetWindow, done, count);
            ++done;
        }
        if (CancelRequested)
            break;
    }

    LastActionText =
        CancelRequested
            ? CancelledStatusText
            : "Letze Aktion = Größenänderung aller Dateien im Verzeichnis " + sourcePath;
    if (!silent)
        PostStatusText(targetWindow);
    PostRunEnd(targetWindow, reached);
    return 0;
}
