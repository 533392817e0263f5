/*
 * Turns the problems of a run into words along two paths. PresentProblem gives the texts for
 * message boxes and the run log: it escapes the path, answers the kinds worded without regard to
 * the mode, and leaves the rest to the function for the mode. PlainProblems instead walks a report
 * and gives a cause, path and reason once per distinct pair of path and cause. Nothing is kept
 * between calls, so whether a text was shown before has to arrive with the problem, in `repeated`.
 */
#include "engine/run/ProblemTexts.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

#include "platform/PrintableText.h"

namespace pixtrimmo {

namespace {

ProblemText Box(std::string text) {
    return {true, std::move(text)};
}
ProblemText Line(std::string text) {
    return {false, std::move(text)};
}
/// A box the first time in a run; after that a run-log line of the same
/// text, its line breaks as blanks so that it stays one line.
ProblemText BoxOnce(const Problem& p, std::string text) {
    if (!p.repeated)
        return Box(std::move(text));
    // The fixed texts break lines with '\r', so "failed with\r/out" is logged as "failed with
    // /out".
    std::replace(text.begin(), text.end(), '\r', ' ');
    return Line(std::move(text));
}

/// The system's reason for a failure, in brackets after a blank; empty
/// when the system gave none.
std::string SystemReason(const Problem& p) {
    // An error of 0 stands for no reason from the system. The blank belongs to the result, so
    // callers append it without a test of their own.
    return p.error != 0 ? std::string(" (") + std::strerror(p.error) + ")" : std::string();
}

// Texts of the edge-length runs. A kind without a case, such as LoadFailed, gives an empty list,
// and ShowProblemTexts then shows nothing for it.
std::vector<ProblemText> EdgeText(const Problem& p, const RunRequest& r) {
    switch (p.kind) {
    case ProblemKind::LoadException:
        return {Line("File [" + p.path + "] caused an Exception while FBitmap.Load()")};
    case ProblemKind::FolderNotCreated:
        return {BoxOnce(p, "MorePic Line 1511 - ForceDirectories() failed with " + p.path +
                               SystemReason(p))};
    case ProblemKind::ConvertFailed:
        return {Box("MorePic Line 1333 - bRes = FALSE")};
    case ProblemKind::ResizeMismatch:
        return {Line("File " + p.path + " couldn't be resized properly: " + p.text)};
    // The log line comes first because the list is shown in order: it is already in the log when
    // the box opens. Only the box names the two folders.
    case ProblemKind::EntryFailure:
        return {Line("Exception in ConvertPICsWholeTree() line 1521 with File " + p.path),
                Box("Exception in ConvertPICsWholeTree() line 1522\r\rwith file = " + p.path +
                    "\r\r" + "DestinationPath = " + r.destination + "\r\r" +
                    "Sourcepath = " + r.source)};
    // RunPolicy::endOfRun raises this for an edge-length run that was not cancelled and announced
    // no file.
    case ProblemKind::NothingDone:
        return {Box("          There was not even one file to resize.\r\r        Maybe all Your "
                    "files are already resized ?\rAnd maybe You did NOT select \"Overwrite "
                    "Files if exist\"")};
    default:
        return {};
    }
}

std::vector<ProblemText> SizeText(const Problem& p, const RunRequest& r) {
    switch (p.kind) {
    case ProblemKind::LoadException:
        return {Line("EXCEPTION in MorePic Line 1776 - ConvertPICsWholeTree2 - FBitmap.Load() "
                     "with  File \"" +
                     p.path + "\"")};
    case ProblemKind::LoadFailed:
        return {Box("MorePic Line 1772 - FBitmap.Load() failed with\r\r" + p.path)};
    // The detail is optional: with the text "bad header" the line ends in `"a.jpg"   (bad
    // header)`, without one it ends after the quoted path.
    case ProblemKind::NotValid:
        return {Line("Error in MorePic Line 1783 - ConvertPICsWholeTree2 - not valid:  \"" +
                     p.path + "\"" + (p.text.empty() ? "" : "   (" + p.text + ")"))};
    case ProblemKind::FolderNotCreated:
        return {BoxOnce(p, "MorePic Line 1806 - ForceDirectories() failed with\r" + p.path +
                               SystemReason(p))};
    // Reached only with an empty `text`; PresentProblem has already answered a NotWritten that
    // carries a detail.
    case ProblemKind::NotWritten:
        return {Box("MorePic Line 1847 - Unrecoverable Error with\r\r" + p.path)};
    case ProblemKind::EntryFailure:
        return {Line("Exception in ConvertPICsWholeTree() line 2260 with File " + p.path),
                Box("Exception in ConvertPICsWholeTree2() line 2261\r\rwith file = " + p.path +
                    "\r\r" + "DestinationPath = " + r.destination + "\r\r" +
                    "Sourcepath = " + r.source)};
    default:
        return {};
    }
}

// Texts of the two unattended modes. They differ only in wording, so one function serves both, and
// a mode other than UnattendedBmp gets the JPEG words. Kinds without a case give an empty list
// here too.
std::vector<ProblemText> UnattendedText(RunMode mode, const Problem& p) {
    const bool bmp = mode == RunMode::UnattendedBmp;
    switch (p.kind) {
    case ProblemKind::NotValid:
        return {Line((bmp ? "Not a valid BMP V3:   " : "Not a valid JPG:   ") + p.path +
                     (p.text.empty() ? "" : "   (" + p.text + ")"))};
    case ProblemKind::LoadException:
        return {Line("EXCEPTION in SaveJPEGtreeDownSized - j.loadFromFile()) with  File \"" +
                     p.path + "\"")};
    case ProblemKind::ConvertFailed:
        return {Line("EXCEPTION in SaveJPEGtreeDownSized - TB.assign( j) with  File \"" + p.path +
                     "\"")};
    // PresentProblem words this kind itself for the window's runs, so only the unattended modes
    // get here.
    case ProblemKind::CannotResize:
        if (bmp)
            return {Line("Due to a BUG in the programming language, File  " + p.path +
                         "  cannot be resized")};
        return {Line(p.path + "  cannot be resized")};
    case ProblemKind::ConversionFailed:
    case ProblemKind::EntryFailure:
        return {Box(bmp ? "MorePic - EXCEPTION in 'ConvertBMPtoJPEGtree' line 1118"
                        : "MorePic - Exception in SaveJPEGtreeDownSized Code 909")};
    default:
        return {};
    }
}

} // namespace

// A case of the first switch either returns its text or breaks on to the switch over the mode.
// CannotResize and NotWritten do one or the other, depending on the mode and on whether there is a
// detail, so a new shared text belongs in the first switch and a text of one mode in that mode's
// function.
std::vector<ProblemText> PresentProblem(RunMode mode, const Problem& given, const RunRequest& r) {
    // Names are shown with their control characters escaped.
    Problem p = given;
    // Done on the copy, so the caller's problem keeps the real path. `text` is left as it is,
    // since it may be a reason or a count; the cases where it holds a second file name escape it
    // themselves.
    p.path = PrintableName(p.path);
    // Texts every run shares.
    switch (p.kind) {
    case ProblemKind::Empty:
        return {Line("File " + p.path + " was empty")};
    case ProblemKind::NotReadable:
        return {Line("File " + p.path + " could not be read (" + p.text + ")")};
    case ProblemKind::Incomplete:
        return {Line("File " + p.path + " is incomplete (" + p.text +
                     "), its missing part was filled with grey")};
    case ProblemKind::RunStopped:
    case ProblemKind::CheckMessage:
        return {Box(p.text)};
    case ProblemKind::OutsideSource:
        return {Line("File " + p.path + " is not in the source folder " + r.source + ", skipped")};
    case ProblemKind::AboveTarget:
        return {Line("File " + p.path + " stays above the target size: even at " + p.text)};
    case ProblemKind::CannotResize:
        if (mode == RunMode::EdgeLimits || mode == RunMode::TargetKB)
            return {Line(p.path + "  cannot be resized")};
        break;
    // A write failure with a detail reads the same in all modes. Without one it goes on to the
    // mode's function, where the target-size run has a box for it.
    case ProblemKind::NotWritten:
        if (!p.text.empty())
            return {Line("File " + p.path + " could not be written (" + p.text + ")")};
        break;
    case ProblemKind::WorkerFailed:
        return {Line("File " + p.path + " could not be converted (" + p.text + ")")};
    case ProblemKind::FolderNotRead:
        return {Line("Folder " + p.path + " could not be read (" + p.text + ")")};
    case ProblemKind::DestinationIsSource:
        return {Line("File " + p.path + " was skipped: its destination " + PrintableName(p.text) +
                     " is the file itself")};
    case ProblemKind::DestinationInSourceFolder:
        return {Line("File " + p.path + " was skipped: its destination " + PrintableName(p.text) +
                     " lies in its source folder")};
    // RunCheckedTree fills this kind with the destination folder as `path` and the source folder
    // as `text`.
    case ProblemKind::SameFolder:
        return {Box("The destination folder " + p.path + " is the source folder " +
                    PrintableName(p.text) + ": the run was refused and nothing was written")};
    case ProblemKind::DiskFull:
        return {Box(DiskFullText)};
    // `text` is the count in digits, compared as a string: "1" gives "1 picture was not reached",
    // "12" gives "12 pictures were not reached".
    case ProblemKind::NotReached:
        return {Line(p.text + (p.text == "1" ? " picture was" : " pictures were") +
                     " not reached: the run stopped on the full disk")};
    // Three names take part: `path` is the file that was not written, `text` the file that claimed
    // the place earlier, `destination` the place both would go to.
    case ProblemKind::DestinationTaken:
        return {Line("File " + p.path + " was not written: File " + PrintableName(p.text) +
                     " of this run already goes to " + PrintableName(p.destination))};
    case ProblemKind::ReplacesOriginal:
        return {Line("File " + p.path + " was skipped: its destination " + PrintableName(p.text) +
                     " would replace an original in the source folder, nothing was written")};
    default:
        break;
    }
    switch (mode) {
    case RunMode::EdgeLimits:
        return EdgeText(p, r);
    case RunMode::TargetKB:
        return SizeText(p, r);
    default:
        return UnattendedText(mode, p);
    }
}

// Walks the texts from front to back and calls `box` in between, so the order PresentProblem chose
// is the order the user and the log see. An empty list does nothing.
void ShowProblemTexts(const std::vector<ProblemText>& texts, ErrorLogLines& log,
                      const std::function<void(const std::string&)>& box) {
    for (const ProblemText& t : texts) {
        if (t.box)
            box(t.text);
        else
            AppendLogLine(t.text, log);
    }
}

void ShowProblem(const Problem& problem, const RunRequest& request, ErrorLogLines& log,
                 const std::function<void(const std::string&)>& box) {
    ShowProblemTexts(PresentProblem(request.mode, problem, request), log, box);
}

// These strings reach scripts through ProblemCause and PlainProblem::kind, so a changed name
// changes what they read. The switch has no default, which lets a compiler warn about a kind
// without a case; "unknown" covers a value outside the enumeration.
std::string ProblemKindName(ProblemKind kind) {
    switch (kind) {
    case ProblemKind::LoadException:
        return "load-exception";
    case ProblemKind::LoadFailed:
        return "load-failed";
    case ProblemKind::NotReadable:
        return "not-readable";
    case ProblemKind::FolderNotCreated:
        return "folder-not-created";
    case ProblemKind::Empty:
        return "empty";
    case ProblemKind::CannotResize:
        return "cannot-resize";
    case ProblemKind::ConvertFailed:
        return "convert-failed";
    case ProblemKind::ResizeMismatch:
        return "resize-mismatch";
    case ProblemKind::NotWritten:
        return "not-written";
    case ProblemKind::NotValid:
        return "not-valid";
    case ProblemKind::ConversionFailed:
        return "conversion-failed";
    case ProblemKind::EntryFailure:
        return "entry-failure";
    case ProblemKind::NothingDone:
        return "nothing-done";
    case ProblemKind::RunStopped:
        return "run-stopped";
    case ProblemKind::WorkerFailed:
        return "worker-failed";
    case ProblemKind::OutsideSource:
        return "outside-source";
    case ProblemKind::Incomplete:
        return "incomplete";
    case ProblemKind::AboveTarget:
        return "above-target";
    case ProblemKind::FolderNotRead:
        return "folder-not-read";
    case ProblemKind::DestinationIsSource:
        return "destination-is-source";
    case ProblemKind::DestinationInSourceFolder:
        return "destination-in-source-folder";
    case ProblemKind::SameFolder:
        return "same-folder";
    case ProblemKind::DiskFull:
        return "disk-full";
    case ProblemKind::NotReached:
        return "not-reached";
    case ProblemKind::DestinationTaken:
        return "destination-taken";
    case ProblemKind::ReplacesOriginal:
        return "replaces-original";
    case ProblemKind::CheckMessage:
        return "check-message";
    }
    return "unknown";
}

// Folds the four ways of failing to read a picture into one cause, so that PlainProblems can tell
// that two reports concern the same trouble. Other kinds are their own cause.
std::string ProblemCause(ProblemKind kind) {
    switch (kind) {
    case ProblemKind::LoadException:
    case ProblemKind::LoadFailed:
    case ProblemKind::NotValid:
    case ProblemKind::NotReadable:
        return "not-readable";
    default:
        return ProblemKindName(kind);
    }
}

namespace {

// The reason without its detail, which PlainProblems adds in brackets. Kinds that share a cause
// may still differ here: NotValid has words of its own. A kind without a case, such as Incomplete
// or AboveTarget, falls back to its stable name.
std::string PlainReasonOf(ProblemKind kind) {
    switch (kind) {
    case ProblemKind::LoadException:
    case ProblemKind::LoadFailed:
    case ProblemKind::NotReadable:
        return "could not be read";
    case ProblemKind::NotValid:
        return "not a valid picture";
    case ProblemKind::FolderNotCreated:
        return "the destination folder could not be made";
    case ProblemKind::Empty:
        return "the picture has no pixels";
    case ProblemKind::CannotResize:
        return "the picture is too narrow to be scaled";
    case ProblemKind::ConvertFailed:
        return "the picture could not be converted to 24 bits";
    case ProblemKind::ResizeMismatch:
        return "the scaled picture came out at another size";
    case ProblemKind::NotWritten:
        return "could not be written";
    case ProblemKind::ConversionFailed:
    case ProblemKind::EntryFailure:
        return "the conversion failed unexpectedly";
    case ProblemKind::RunStopped:
        return "the run stopped";
    case ProblemKind::FolderNotRead:
        return "the folder could not be read";
    case ProblemKind::DestinationIsSource:
        return "the destination is the file itself";
    case ProblemKind::DestinationInSourceFolder:
        return "the destination lies in the source's own folder";
    case ProblemKind::ReplacesOriginal:
        return "the destination would replace an original in the source folder";
    case ProblemKind::SameFolder:
        return "the destination folder is the source folder";
    case ProblemKind::DiskFull:
        return "the disk is full";
    case ProblemKind::WorkerFailed:
        return "the conversion stopped";
    case ProblemKind::OutsideSource:
        return "not in the source folder";
    default:
        return ProblemKindName(kind);
    }
}

} // namespace

// The first problem of a path and cause wins and later ones are dropped with their reasons. For
// a.jpg with LoadFailed and then NotValid, both causes are "not-readable", so one entry remains
// and it says "could not be read". Paths are passed on as they came, without the escaping
// PresentProblem does.
std::vector<PlainProblem> PlainProblems(const RunReport& report) {
    std::vector<PlainProblem> plain;
    std::set<std::pair<std::string, std::string>> seen;
    for (const Problem& p : report.problems) {
        // The pictures a full disk kept the run from are a count of the
        // report; a file check's message comes with the file's own problem.
        if (p.kind == ProblemKind::NothingDone || p.kind == ProblemKind::NotReached ||
            p.kind == ProblemKind::CheckMessage)
            continue;
        std::string cause = ProblemCause(p.kind);
        if (!seen.insert({p.path, cause}).second)
            continue;
        // The detail: the system's reason where it gave one; a folder's
        // problem names no more than its folder.
        const std::string detail = p.error != 0 ? std::strerror(p.error)
                                   : p.kind == ProblemKind::FolderNotCreated ? std::string()
                                                                             : p.text;
        std::string reason = PlainReasonOf(p.kind);
        // Escaped because the detail may hold a file name. A full disk gives "could not be written
        // (No space left on device)" on Linux.
        if (!detail.empty())
            reason += " (" + PrintableText(detail) + ")";
        // `cause` can be moved from here because `seen` holds its own copy.
        plain.push_back({std::move(cause), p.path, std::move(reason)});
    }
    return plain;
}

} // namespace pixtrimmo
