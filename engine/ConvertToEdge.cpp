/*
 * Scales the supported pictures of a folder tree to an edge limit and writes them as JPEG files.
 * ConvertPICsWholeTree checks the arguments, picks a destination folder and starts an EdgeRun,
 * which lists the files and takes them one by one through loading, scaling, saving, stamping, EXIF
 * and date. A failing entry is logged and the run goes on; the global CancelRequested is polled
 * between steps and ends it early. Progress goes to the target window as messages, problems to the
 * caller's log.
 */
#include "MorePic.h"

#include <exception>
#include <limits>
#include <memory>
#include <stdexcept>

#include "Clock.h"
#include "Dialogs.h"
#include "ExifReader.h"
#include "FileLists.h"
#include "FileSystem.h"
#include "FreeImagePicture.h"
#include "JpegPicture.h"
#include "PathRules.h"
#include "RunHelpers.h"
#include "RunSteps.h"

namespace {

// Returned for arguments that are turned down, before the file list is built.
constexpr int RefusedEdgeRun = -26001;

// Scales one side by limit / otherSide, rounding down: side 3000 with limit 800 and other side
// 4000 gives 600. Multiplying first keeps the fraction until the division; otherSide must not be
// 0.
int ScaledSide(std::int64_t side, std::int64_t limit, std::int64_t otherSide) {
    // 64-bit products: the same results as 32-bit arithmetic wherever that
    // does not overflow, and no overflow for large limits.
    std::int64_t value = side * limit / otherSide;
    if (value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    return static_cast<int>(value);
}

// Names the default destination after the limits: 800/800 gives "_MAXSIZE800", 800/0
// "_MAXWIDTH800" and 0/600 "_MAXHEIGHT600". Two different non-zero limits must have been refused
// before.
std::string EdgeSuffix(std::uint32_t maxWidth, std::uint32_t maxHeight) {
    if (maxWidth == maxHeight)
        return "_MAXSIZE" + std::to_string(maxWidth);
    if (maxHeight == 0)
        return "_MAXWIDTH" + std::to_string(maxWidth);
    return "_MAXHEIGHT" + std::to_string(maxHeight);
}

/// One edge-length run: the arguments, the run's picture objects and its counters.
class EdgeRun {
public:
    // Strings and log are kept as references, so the caller's variables must outlive this object.
    EdgeRun(WindowHandle target, const std::string& sourcePath, const std::string& destinationPath,
            std::uint32_t maxWidth, std::uint32_t maxHeight, const std::string& stampText,
            std::uint8_t stampPosition, bool overwrite, bool silent, ErrorLogLines& log)
        : target_(target), sourcePath_(sourcePath), destinationPath_(destinationPath),
          maxWidth_(maxWidth), maxHeight_(maxHeight), stampText_(stampText),
          stampPosition_(stampPosition), overwrite_(overwrite), silent_(silent), log_(log) {}

    void run();

private:
    // StopRun leaves the loop at once; skipped and failed entries are NextEntry.
    enum class Next { NextEntry, StopRun };

    Next convertEntry(const std::string& path, int total);
    /// Steps after the picture is loaded, up to the save and its finishing steps.
    /// False when the run is to stop.
    bool scaleAndWrite(const std::string& path, const std::string& ext, const std::string& dest);
    void finishNewFile(const std::string& path, const std::string& ext, const std::string& dest,
                       const CopySourceDate& date);
    void reportEntryFailure(const std::string& path) {
        AppendLogLine("Exception in ConvertPICsWholeTree() line 1521 with File " + path, log_);
        ShowMessage("Exception in ConvertPICsWholeTree() line 1522\r\rwith file = " + path +
                    "\r\r" + "DestinationPath = " + destinationPath_ + "\r\r" +
                    "Sourcepath = " + sourcePath_);
    }
    // A silent run still sets LastActionText in the callers; just the message to the window is
    // left out.
    void postStatus() {
        if (!silent_)
            PostStatusText(target_);
    }

    WindowHandle target_;
    const std::string& sourcePath_;
    const std::string& destinationPath_;
    std::uint32_t maxWidth_;
    std::uint32_t maxHeight_;
    const std::string& stampText_;
    std::uint8_t stampPosition_;
    bool overwrite_;
    bool silent_;
    ErrorLogLines& log_;

    FreeImagePicture bitmap_; // FBitmap: at most one decoded picture at a time
    ExifReader exif_;
    // Entries whose destination existed after processing; also the progress position.
    int done_ = 0;
};

void EdgeRun::run() {
    std::unique_ptr<FileList> list;
    // The source path must not be empty here, because the list is dereferenced right after;
    // ConvertPICsWholeTree checks that.
    GetFileListEx(list, sourcePath_, "");
    const int total = static_cast<int>(list->size());
    int index = 0;
    for (; index < total; ++index) {
        const std::string& path = (*list)[index];
        Next next = Next::NextEntry;
        try {
            next = convertEntry(path, total);
        } catch (const std::exception&) {
            reportEntryFailure(path);
        } catch (...) { // the per-entry guard: nothing ends the run
            reportEntryFailure(path);
        }
        if (next == Next::StopRun || CancelRequested)
            break;
    }
    // After a full pass index equals total, so it is clamped: 5 files give 4, a stop at index 2
    // gives 2, and an empty list gives 0.
    const int lastReached = total == 0 ? 0 : std::min(index, total - 1);

    if (CancelRequested) {
        LastActionText = CancelledStatusText;
        postStatus();
    } else {
        LastActionText =
            "Letzte Aktion = Größenänderung aller Dateien im Verzeichnis " + sourcePath_;
        postStatus();
        if (done_ == 0)
            ShowMessage(
                "          There was not even one file to resize.\r\r        Maybe all Your "
                "files are already resized ?\rAnd maybe You did NOT select \"Overwrite "
                "Files if exist\"");
    }
    list.reset();
    // Posted after a cancelled run too, once the final status text is set.
    PostRunEnd(target_, lastReached);
    bitmap_.release();
}

EdgeRun::Next EdgeRun::convertEntry(const std::string& path, int total) {
    const std::string ext = LowerExtension(path);
    // The output is JPEG whatever the source was, so "a.png" becomes "a.jpg".
    const std::string dest =
        ReplaceExtension(RelativeDestination(path, sourcePath_, destinationPath_), "jpg");
    LastActionText = FileNamePart(dest);
    postStatus();

    // An existing destination is left alone without a log entry unless overwriting is on.
    bool convert = !(FileExists(dest) && !overwrite_) && IsSupportedImageFile(path);
    if (convert) {
        // An entry that was refused for its size leaves its picture loaded. Without this release,
        // a load that throws could leave that old picture to pass the isValid test below.
        bitmap_.release();
        try {
            bitmap_.load(path);
            bitmap_.clearMetadata();
        } catch (const std::exception&) {
            AppendLogLine("File [" + path + "] caused an Exception while FBitmap.Load()", log_);
        }
        // The picture's validity decides, not the result of load, so a load that fails with or
        // without an exception ends here.
        convert = bitmap_.isValid();
    }
    if (convert && !ForceDirectories(FolderPart(dest))) {
        ShowMessage("MorePic Line 1511 - ForceDirectories() failed with " + dest);
        convert = false;
    }
    if (convert) {
        const unsigned w = bitmap_.width();
        const unsigned h = bitmap_.height();
        // This test must come before scaling, since ComputeTargetSize divides by a side. A side of
        // 1 is refused as well, because it would soon shrink to nothing: 1 x 500 limited to 100
        // gives 1 * 100 / 500 = 0.
        if (w == 0 || h == 0) {
            AppendLogLine("File " + path + " was empty", log_);
        } else if (w == 1 || h == 1) {
            AppendLogLine(path + "  cannot be resized", log_);
        } else {
            if (CancelRequested || !scaleAndWrite(path, ext, dest))
                return Next::StopRun;
        }
        if (FileExists(dest)) {
            PostCurrentFile(target_, dest);
            // Posted before counting, so the first finished file reports 0.
            PostProgress(target_, done_, total);
            ++done_;
        }
    }
    return Next::NextEntry;
}

bool EdgeRun::scaleAndWrite(const std::string& path, const std::string& ext,
                            const std::string& dest) {
    // A failed conversion is just shown; scaling goes on with the picture as it is.
    if (bitmap_.colorsUsed() == 256 && !bitmap_.convertTo24Bits())
        ShowMessage("MorePic Line 1333 - bRes = FALSE");

    const TargetSize size =
        ComputeTargetSize(maxWidth_, maxHeight_, static_cast<int>(bitmap_.width()),
                          static_cast<int>(bitmap_.height()));
    bitmap_.rescale(static_cast<unsigned>(size.width), static_cast<unsigned>(size.height));
    // A size that differs from the computed one is logged, yet the picture is still saved.
    if (static_cast<int>(bitmap_.width()) != size.width ||
        static_cast<int>(bitmap_.height()) != size.height)
        AppendLogLine("File " + path + " couldn't be resized properly: " + " new Width is " +
                          std::to_string(bitmap_.width()) + " Pixel" + " new Height is " +
                          std::to_string(bitmap_.height()) + " Pixel",
                      log_);

    CopySourceDate date;
    // Read before the save, so that it is the source's date from before anything is written.
    date.readFrom(path);
    const bool saved = SaveWithFallbacks(bitmap_, dest);
    // Frees the decoded picture before finishing decodes the new JPEG, so the two are not in
    // memory together.
    bitmap_.release();
    // A cancel seen here keeps the saved file but leaves out stamp, EXIF and date, and the entry
    // is not counted.
    if (CancelRequested)
        return false;
    // Only a file written now is finished: an older one left in place by a
    // failed save is not stamped a second time.
    if (saved && FileExists(dest))
        finishNewFile(path, ext, dest, date);
    return true;
}

void EdgeRun::finishNewFile(const std::string& path, const std::string& ext,
                            const std::string& dest, const CopySourceDate& date) {
    const bool carryExif = IsJpegExtension(ext);
    // EXIF is carried from JPEG sources alone. The new file is decoded even without a stamp text,
    // because CarryExifOver needs the picture.
    if (!stampText_.empty() || carryExif) {
        JpegPicture picture;
        DecodeAndStamp(picture, dest, stampText_, stampPosition_);
        if (carryExif)
            CarryExifOver(exif_, picture, path, dest);
    }
    // The date comes last, since rewriting the file for stamp or EXIF would change it again. If it
    // cannot be set, the new file stays and the failure is logged.
    try {
        date.applyTo(dest);
    } catch (const std::runtime_error&) {
        AppendLogLine("File " + path +
                          " caused an Exception while writing back old FileAge onto "
                          "new File",
                      log_);
    }
}

} // namespace

// Equal limits bound the longer side: 800/800 turns 4000 x 3000 into 800 x 600 and 3000 x 4000
// into 600 x 800. A limit of 0 leaves that side to follow the other: 0/600 turns 4000 x 3000 into
// 800 x 600. Smaller pictures are enlarged to the limit. Both w and h must be above 0.
TargetSize ComputeTargetSize(std::uint32_t maxWidth, std::uint32_t maxHeight, int w, int h) {
    const std::int64_t mw = maxWidth;
    const std::int64_t mh = maxHeight;
    if (mw == mh) {
        if (w >= h)
            return {static_cast<int>(mw), ScaledSide(h, mw, w)};
        return {ScaledSide(w, mh, h), static_cast<int>(mh)};
    }
    if (mh == 0)
        return {static_cast<int>(mw), ScaledSide(h, mw, w)};
    if (mw == 0)
        return {ScaledSide(w, mh, h), static_cast<int>(mh)};
    return {w, h}; // both limits set and different: refused before any picture
}

int ConvertPICsWholeTree(WindowHandle targetWindow, const std::string& sourcePath,
                         std::string destinationPath, std::uint32_t maxWidth,
                         std::uint32_t maxHeight, const std::string& stampText,
                         std::uint8_t stampPosition, std::uint32_t progressMsg,
                         std::uint32_t fileMsg, bool overwrite, bool silent,
                         ErrorLogLines& errorLogLines) {
    // Message numbers below WM_USER belong to the system. This refusal leaves the log untouched.
    if (progressMsg < WM_USER || fileMsg < WM_USER || sourcePath.empty())
        return RefusedEdgeRun;
    const auto now = Now();
    AppendLogLine(ShortDateText(now) + LongTimeText(now) + " - ConvertPICsWholeTree() is working.",
                  errorLogLines);
    if (maxWidth > 0 && maxHeight > 0 && maxWidth != maxHeight) {
        // With the opening line this makes at least two entries, enough for ShowRunLog to show the
        // window.
        AppendLogLine("MorePic Line 1205 - Error:  both Size values > 0  AND not equal -  EXIT !!",
                      errorLogLines);
        return RefusedEdgeRun;
    }
    if (destinationPath.empty())
        destinationPath = DestinationFolderFor(sourcePath, EdgeSuffix(maxWidth, maxHeight));

    {
        EdgeRun run(targetWindow, sourcePath, destinationPath, maxWidth, maxHeight, stampText,
                    stampPosition, overwrite, silent, errorLogLines);
        run.run();
    }
    // A lone entry is just the opening line, so a run without problems hands back an empty log.
    if (errorLogLines.size() < 2)
        errorLogLines.clear();
    return 0;
}
