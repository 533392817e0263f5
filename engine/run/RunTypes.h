#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/codecs/Resample.h"
#include "engine/codecs/Thumbnail.h"
#include "engine/metadata/MetadataKept.h"

namespace pixtrimmo {

// The typed interface of a conversion run: what is asked, what is told while
// it runs, and what it comes to.

/// Which of the four runs.
enum class RunMode {
    EdgeLimits,     // scale to a width, height or longer-edge limit
    TargetKB,       // search the width that gives a file of about TargetKB
    UnattendedBmp,  // every BMP as a JPEG of quality 90
    UnattendedJpeg, // every JPEG checked, scaled and written with its metadata
};

struct RunRequest {
    std::string source;      // source folder, ending in the separator
    std::string destination; // destination folder; empty = derived from the source
    RunMode mode = RunMode::EdgeLimits;
    std::uint32_t maxWidth = 0;  // edge limits (0 = none)
    std::uint32_t maxHeight = 0; // edge limits; unattended JPEG: the height limit (0 = none)
    std::uint32_t targetKB = 0;  // file-size run
    int pixelSize = 0;           // unattended runs: the edge length
    std::string fileMask;        // file-size run: extension list for the file list
    std::string stampText;       // empty = no stamp
    std::uint8_t stampPosition = 3;
    bool overwrite = false;
    bool silent = false;
    /// JPEG sources are decoded at the smallest DCT scale that still covers
    /// the size the run needs; off decodes every picture at full size.
    bool dctScaling = true;
    /// The filter that scales a picture to its new size.
    ScaleFilter scaleFilter = ScaleFilter::Lanczos3;
    /// Worker processes that convert the files; 0 converts them in this
    /// process, -1 takes the programs' default (engine/ConversionRun.h).
    int workers = -1;
    /// Address-space limit of one worker in MiB; 0 = half the memory over the workers.
    std::uint64_t memoryLimitMiB = 0;
    /// Time limit of one file in seconds, before 1 s per 10 megapixels; 0 = 120 s.
    int timeLimitSeconds = 0;
    /// Only these files (absolute, or relative to the source) instead of the
    /// whole tree.
    std::optional<std::vector<std::string>> files;
    /// JPEG quality of the written files (1 to 100); the unattended runs keep their own.
    int quality = 75;
    /// A picture smaller than the asked size keeps its own size.
    bool noEnlarge = false;
    MetadataKept metadata = MetadataKept::All;
    /// Every picture with a colour profile is converted to sRGB; else RGB
    /// profiles stay byte for byte.
    bool toSrgb = false;
    /// A destination that exists is converted again when it is older than its source.
    bool update = false;
    /// Every entry is only listed with its destination: nothing is written.
    bool dryRun = false;
    /// The longer side in pixels of the thumbnail of each written file; 0 = none.
    int thumbnailEdge = 0;
};

enum class ProblemKind {
    LoadException,             // the loader raised
    LoadFailed,                // the loader reported failure
    NotReadable,               // no decoder could read a supported file
    FolderNotCreated,          // the destination folder could not be made
    Empty,                     // width or height 0
    CannotResize,              // one pixel high (or wide)
    ConvertFailed,             // the 24-bit conversion failed
    ResizeMismatch,            // the rescale gave another size
    NotWritten,                // the destination could not be written
    NotValid,                  // the file check refused the file
    ConversionFailed,          // a step of the unattended routines raised
    EntryFailure,              // an unexpected failure caught by the entry's guard
    NothingDone,               // the run wrote no file at all
    RunStopped,                // the run could not go on (shown once)
    FolderNotRead,             // a folder of the source tree could not be read
    DestinationIsSource,       // the destination of a file is that file itself
    DestinationInSourceFolder, // the destination lies in the source's own folder
    SameFolder,                // refused: the destination folder is the source folder
    DiskFull,                  // the run stops: files in a row found no room on the disk
    NotReached,                // pictures a full disk kept the run from (text: how many)
    WorkerFailed,              // the worker converting the file stopped or ran out of time
    OutsideSource,             // a listed file does not lie below the source folder
    Incomplete,                // damaged: decoded, with its missing part filled with grey
    DestinationTaken,          // an earlier file of the run already goes to the destination
    AboveTarget,               // even the smallest trial is larger than the target size
    ReplacesOriginal,          // the destination is a file of the source tree the run did not write
    CheckMessage,              // the file check's message about the file (text: the message)
};

struct Problem {
    ProblemKind kind;
    std::string path; // the file (or folder) concerned
    std::string text; // detail: a reason, a size, a folder; may be empty
    int error = 0;    // the system's error number, where the system said why
    /// The same folder's problem was reported before in this run: shown as a
    /// run-log line instead of a box.
    bool repeated = false;
    std::string destination = {}; // where the file was to go, where the problem names it
};

/// How one source file of a run ended.
enum class FileOutcome {
    Written,       // its destination was written
    SkippedExists, // its destination was there and was kept
    Failed,        // a problem kept it from being written
    Clash,         // an earlier source of the run goes to the same destination
    Planned,       // a dry run: it would be written
};

/// One source file of a run, as the report gives it.
struct FileResult {
    std::string source;
    std::string destination;
    FileOutcome outcome = FileOutcome::Failed;
    std::string clashesWith; // a clash: the earlier source of the same destination
    int widthIn = 0;         // 0 when the picture was not read
    int heightIn = 0;
    int widthOut = 0; // 0 when nothing was written
    int heightOut = 0;
    std::int64_t bytesIn = 0;
    std::int64_t bytesOut = 0;
    int trials = 0; // file-size runs: pictures encoded to find the size
    double milliseconds = 0;
};

struct RunReport {
    int result = 0;  // 0, or the routine's refusal code
    int written = 0; // files written in this run
    int skipped = 0; // files whose destination existed and was kept
    bool cancelled = false;
    bool diskFull = false; // stopped because the disk is full
    int notReached = 0;    // stopped on a full disk: the pictures it never came to
    std::vector<Problem> problems;
    /// Every picture of the run in file order (files that are no picture are left out).
    std::vector<FileResult> files;

    int count(ProblemKind kind) const;
    std::map<ProblemKind, int> byKind() const;
};

/// What a run is doing, as a fact; each front end makes its own text of it.
enum class StatusKind {
    FileName,   // a picture is taken: `name` is its destination's file name
    OtherFile,  // a file that is no picture is taken: `name` as for a picture
    Trial,      // file-size run: trial `trial` of `name` at `width` x `height`
    AllResized, // the run went through the tree of the folder `name`
    Cancelled,  // the run was cancelled (or stopped)
};

struct RunStatus {
    StatusKind kind = StatusKind::FileName;
    RunMode mode = RunMode::EdgeLimits;
    std::string name; // file name or folder
    int trial = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    int written = 0; // AllResized, Cancelled: the files the run wrote
    bool operator==(const RunStatus&) const = default;
};

/// Told about a run while it goes on. Every call comes on the run's thread.
class RunObserver {
public:
    virtual ~RunObserver() = default;
    virtual void status(const RunStatus& status) = 0;
    /// A file was written (the unattended runs: a file is being converted).
    virtual void currentFile(const std::string& path) = 0;
    /// `number` counts from 1; a `total` of 0 marks the end of the run.
    virtual void progress(int number, int total) = 0;
    virtual void problem(const Problem& problem) = 0;
    /// The thumbnail of the file written to `path`, upright, just before the
    /// file is announced (runs whose request asks for thumbnails).
    virtual void thumbnail(const std::string& /*path*/, const Thumbnail& /*picture*/) {}
    /// Called while the run waits for its workers.
    virtual void idle() {}
    /// Asked at the run's cancel points; the run answers it from its cancel().
    virtual bool cancelRequested() { return false; }
    /// Asked at the run's cancel points: whether the program is to end (a
    /// signal came). Every run stops for it, also one without a cancel.
    virtual bool stopRequested() { return false; }
};

/// The filter a setting names: "box" (any letter case) or else Lanczos-3.
ScaleFilter ScaleFilterNamed(const std::string& name);

} // namespace pixtrimmo
