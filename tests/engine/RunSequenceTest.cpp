// What each run tells its observer, event by event: every mode in the same
// situations, in this process and (PIXTRIMMO_TEST_WORKERS=2) in workers.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/run/RunSafety.h"
#include "engine/run/RunTypes.h"
#include "tests/support/RecordingObserver.h"
#include "tests/support/TestSupport.h"

namespace pixtrimmo {

namespace fs = std::filesystem;

namespace {

enum class Situation {
    Normal,
    CancelAtFile2,      // cancel() when the second file is announced
    DiskFull,           // the destination lies on a full disk
    SameFolder,         // the destination is the source folder
    FolderCannotBeMade, // a file stands where the destination folder should be
};

// Paths in the tables start with these marks, replaced by the test's folders.
const std::string Src = "<src>/";
const std::string Dst = "<dst>/";
const std::string DstFolder = "<dst>"; // without the separator

struct SequenceCase {
    const char* name;
    RunMode mode;
    Situation situation;
    int result;
    std::vector<RunEvent> events;
};

constexpr RunMode Edge = RunMode::EdgeLimits;
constexpr RunMode Size = RunMode::TargetKB;
constexpr RunMode Bmp = RunMode::UnattendedBmp;
constexpr RunMode Jpeg = RunMode::UnattendedJpeg;
constexpr ProblemKind NotWritten = ProblemKind::NotWritten;
constexpr ProblemKind FolderNotCreated = ProblemKind::FolderNotCreated;

// The four sources of each mode, in the lister's order; the runs write
// a.jpg, b.jpg, c.jpg and sub/d.jpg.
std::vector<std::string> Sources(RunMode mode) {
    switch (mode) {
    case RunMode::EdgeLimits:
    case RunMode::TargetKB:
        return {"a.png", "b.jpg", "c.bmp", "sub/d.png"};
    case RunMode::UnattendedBmp:
        return {"a.bmp", "b.bmp", "c.bmp", "sub/d.bmp"};
    case RunMode::UnattendedJpeg:
        break;
    }
    return {"a.jpg", "b.jpg", "c.jpg", "sub/d.jpg"};
}

/// The window's runs: a file's name, then its written file and progress.
std::vector<RunEvent> WindowRunWritesAll(RunMode m) {
    return {NameEvent(m, "a.jpg"),
            CurrentFileEvent(Dst + "a.jpg"),
            ProgressOf(1, 4),
            NameEvent(m, "b.jpg"),
            CurrentFileEvent(Dst + "b.jpg"),
            ProgressOf(2, 4),
            NameEvent(m, "c.jpg"),
            CurrentFileEvent(Dst + "c.jpg"),
            ProgressOf(3, 4),
            NameEvent(m, "d.jpg"),
            CurrentFileEvent(Dst + "sub/d.jpg"),
            ProgressOf(4, 4),
            AllResizedEvent(m, Src, 4),
            ProgressOf(4, 0)};
}

/// Cancelled when b is announced: the run ends after b.
std::vector<RunEvent> WindowRunCancelledAtB(RunMode m) {
    std::vector<RunEvent> events = WindowRunWritesAll(m);
    events.resize(6); // a and b as above
    events.push_back(CancelledEvent(m, 2));
    events.push_back(ProgressOf(2, 0));
    return events;
}

/// Three files in a row find no room: the run stops there, as if cancelled,
/// and tells that d was not reached.
std::vector<RunEvent> WindowRunOnAFullDisk(RunMode m) {
    return {NameEvent(m, "a.jpg"),
            ProblemOf(NotWritten, Dst + "a.jpg"),
            NameEvent(m, "b.jpg"),
            ProblemOf(NotWritten, Dst + "b.jpg"),
            NameEvent(m, "c.jpg"),
            ProblemOf(NotWritten, Dst + "c.jpg"),
            ProblemOf(ProblemKind::DiskFull, ""),
            ProblemOf(ProblemKind::NotReached, ""),
            CancelledEvent(m, 0),
            ProgressOf(3, 0)};
}

/// The unattended runs announce each file as they take it, by its source;
/// they have no cancel points.
std::vector<RunEvent> UnattendedRunWritesAll(const std::vector<std::string>& sources) {
    return {CurrentFileEvent(Src + sources[0]),
            ProgressOf(1, 4),
            CurrentFileEvent(Src + sources[1]),
            ProgressOf(2, 4),
            CurrentFileEvent(Src + sources[2]),
            ProgressOf(3, 4),
            CurrentFileEvent(Src + sources[3]),
            ProgressOf(4, 4),
            ProgressOf(4, 0)};
}

std::vector<RunEvent> RefusedAsSameFolder() {
    return {ProblemOf(ProblemKind::SameFolder, Src)};
}

/// Each file cannot be written; the folder's problem is shown once and then
/// logged as repeated. The edge run names the file, the size run the folder.
std::vector<RunEvent> WindowRunWithoutFolder(RunMode m) {
    const auto folder = [m](const std::string& file, const std::string& folder) {
        return m == Edge ? Dst + file : folder;
    };
    std::vector<RunEvent> events = {NameEvent(m, "a.jpg"),
                                    ProblemOf(NotWritten, Dst + "a.jpg"),
                                    ProblemOf(FolderNotCreated, folder("a.jpg", DstFolder)),
                                    NameEvent(m, "b.jpg"),
                                    ProblemOf(NotWritten, Dst + "b.jpg"),
                                    ProblemOf(FolderNotCreated, folder("b.jpg", DstFolder), true),
                                    NameEvent(m, "c.jpg"),
                                    ProblemOf(NotWritten, Dst + "c.jpg"),
                                    ProblemOf(FolderNotCreated, folder("c.jpg", DstFolder), true),
                                    NameEvent(m, "d.jpg"),
                                    ProblemOf(NotWritten, Dst + "sub/d.jpg"),
                                    ProblemOf(FolderNotCreated, folder("sub/d.jpg", Dst + "sub")),
                                    AllResizedEvent(m, Src, 0)};
    if (m == Edge)
        events.push_back(ProblemOf(ProblemKind::NothingDone, Src));
    events.push_back(ProgressOf(4, 0));
    return events;
}

/// The unattended runs announce a file before they convert it.
std::vector<RunEvent> UnattendedRunWithoutFolder(const std::vector<std::string>& sources) {
    return {CurrentFileEvent(Src + sources[0]),
            ProgressOf(1, 4),
            ProblemOf(NotWritten, Dst + "a.jpg"),
            CurrentFileEvent(Src + sources[1]),
            ProgressOf(2, 4),
            ProblemOf(NotWritten, Dst + "b.jpg"),
            CurrentFileEvent(Src + sources[2]),
            ProgressOf(3, 4),
            ProblemOf(NotWritten, Dst + "c.jpg"),
            CurrentFileEvent(Src + sources[3]),
            ProgressOf(4, 4),
            ProblemOf(NotWritten, Dst + "sub/d.jpg"),
            ProgressOf(4, 0)};
}

/// Three files in a row find no room: the run stops there with one problem,
/// and tells that d was not reached.
std::vector<RunEvent> UnattendedRunOnAFullDisk(const std::vector<std::string>& sources) {
    std::vector<RunEvent> events = UnattendedRunWithoutFolder(sources);
    events.resize(9); // a, b and c as above
    events.push_back(ProblemOf(ProblemKind::DiskFull, ""));
    events.push_back(ProblemOf(ProblemKind::NotReached, ""));
    events.push_back(ProgressOf(3, 0));
    return events;
}

const std::vector<SequenceCase>& Cases() {
    static const std::vector<SequenceCase> cases = {
        {"EdgeNormal", Edge, Situation::Normal, 0, WindowRunWritesAll(Edge)},
        {"EdgeCancel", Edge, Situation::CancelAtFile2, 0, WindowRunCancelledAtB(Edge)},
        {"EdgeDiskFull", Edge, Situation::DiskFull, 0, WindowRunOnAFullDisk(Edge)},
        {"EdgeSameFolder", Edge, Situation::SameFolder, -26002, RefusedAsSameFolder()},
        {"EdgeNoFolder", Edge, Situation::FolderCannotBeMade, 0, WindowRunWithoutFolder(Edge)},

        {"SizeNormal", Size, Situation::Normal, 0, WindowRunWritesAll(Size)},
        {"SizeCancel", Size, Situation::CancelAtFile2, 0, WindowRunCancelledAtB(Size)},
        {"SizeDiskFull", Size, Situation::DiskFull, 0, WindowRunOnAFullDisk(Size)},
        {"SizeSameFolder", Size, Situation::SameFolder, -26102, RefusedAsSameFolder()},
        {"SizeNoFolder", Size, Situation::FolderCannotBeMade, 0, WindowRunWithoutFolder(Size)},

        {"BmpNormal", Bmp, Situation::Normal, 0, UnattendedRunWritesAll(Sources(Bmp))},
        {"BmpCancel", Bmp, Situation::CancelAtFile2, 0, UnattendedRunWritesAll(Sources(Bmp))},
        {"BmpDiskFull", Bmp, Situation::DiskFull, 0, UnattendedRunOnAFullDisk(Sources(Bmp))},
        {"BmpSameFolder", Bmp, Situation::SameFolder, 200302, RefusedAsSameFolder()},
        {"BmpNoFolder", Bmp, Situation::FolderCannotBeMade, 0,
         UnattendedRunWithoutFolder(Sources(Bmp))},

        {"JpegNormal", Jpeg, Situation::Normal, 0, UnattendedRunWritesAll(Sources(Jpeg))},
        {"JpegCancel", Jpeg, Situation::CancelAtFile2, 0, UnattendedRunWritesAll(Sources(Jpeg))},
        {"JpegDiskFull", Jpeg, Situation::DiskFull, 0, UnattendedRunOnAFullDisk(Sources(Jpeg))},
        {"JpegSameFolder", Jpeg, Situation::SameFolder, 200205, RefusedAsSameFolder()},
        {"JpegNoFolder", Jpeg, Situation::FolderCannotBeMade, 0,
         UnattendedRunWithoutFolder(Sources(Jpeg))},
    };
    return cases;
}

std::string Expand(std::string text, const std::string& src, const std::string& dst) {
    if (text.rfind(Src, 0) == 0)
        return src + text.substr(Src.size());
    if (text == DstFolder)
        return dst.substr(0, dst.size() - 1);
    if (text.rfind(Dst, 0) == 0)
        return dst + text.substr(Dst.size());
    return text;
}

/// The table's events with the test's folders in their paths.
std::vector<RunEvent> Expanded(const std::vector<RunEvent>& events, const std::string& src,
                               const std::string& dst) {
    std::vector<RunEvent> out;
    for (RunEvent e : events) {
        if (auto* s = std::get_if<RunStatus>(&e))
            s->name = Expand(s->name, src, dst);
        else if (auto* f = std::get_if<FileEvent>(&e))
            f->path = Expand(f->path, src, dst);
        else if (auto* p = std::get_if<ProblemEvent>(&e))
            p->path = Expand(p->path, src, dst);
        out.push_back(e);
    }
    return out;
}

void PrintTo(const SequenceCase& c, std::ostream* os) {
    *os << c.name;
}

class RunSequence : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(RunSequence, TellsTheseEventsInThisOrder) {
    const SequenceCase& c = GetParam();
    TempDir dir;
    const std::string src = dir / "src/";
    for (const std::string& name : Sources(c.mode))
        WritePicture(src + name, 64, 48);
    const auto sources = TreeChecksums(src);

    std::string dst = dir / "out/";
    std::optional<SmallDisk> disk;
    switch (c.situation) {
    case Situation::DiskFull:
        disk.emplace(dir / "disk/");
        if (!disk->mounted())
            GTEST_SKIP() << "no tmpfs can be mounted here";
        // Nothing more fits on it.
        RunCommand("dd if=/dev/zero of='" + dir / "disk/fill" + "' bs=4096");
        dst = dir / "disk/out/";
        break;
    case Situation::SameFolder:
        dst = src;
        break;
    case Situation::FolderCannotBeMade:
        WriteTextFile(dir / "blocker", "a file where a folder should be");
        dst = dir / "blocker/out/";
        break;
    default:
        break;
    }

    RunRequest request;
    request.mode = c.mode;
    request.source = src;
    request.destination = dst;
    request.maxWidth = request.maxHeight = 32;
    request.targetKB = 50;
    request.pixelSize = 32;
    ConversionRun run(request);
    RecordingObserver observer;
    if (c.situation == Situation::CancelAtFile2)
        CancelAtFile(observer, run, 2);
    const RunReport report = run.run(observer);

    EXPECT_EQ(report.result, c.result);
    EXPECT_EQ(report.notReached, c.situation == Situation::DiskFull ? 1 : 0);
    EXPECT_EQ(observer.events, Expanded(c.events, src, dst));
    EXPECT_EQ(TreeChecksums(src), sources); // the sources stay as they were
}

INSTANTIATE_TEST_SUITE_P(ModesAndSituations, RunSequence, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

} // namespace pixtrimmo
