// One entry of a run: the checks at its start, and the file its converter
// made, written by the run, with how the entry ends.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include "engine/run/TreeRun.h"
#include "platform/FileSystem.h"
#include "tests/support/RecordingObserver.h"
#include "tests/support/TestSupport.h"

namespace pixtrimmo {

namespace {

// Reads the source's modification time from disk at the moment of the call, so a test that cares
// about dates must write and date its files first. Whether the source counts as a picture is asked
// of `IsSupportedImageFile` here too, not set by the test.
Entry EntryOf(const RunRequest& request, const std::string& source,
              const std::string& destination) {
    return Entry{request,
                 0,
                 1,
                 source,
                 destination,
                 IsSupportedImageFile(source),
                 ModificationTime(source),
                 SourceInHand()};
}

// Returns false when the system refuses the change, which the callers assert on, since a wrong
// date would turn the update cases around.
bool SetModificationTime(const std::string& path, const FileTime& time) {
    // The first element is the access time, which UTIME_OMIT leaves as it is; the second is the
    // modification time.
    const struct timespec times[2] = {{0, UTIME_OMIT},
                                      {static_cast<time_t>(time.seconds), time.nanoseconds}};
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// `destinationNewer` also dates the source, so it counts even where no destination exists.
// `goesOn` is the expected return value of `start`, `keptExisting` the expected flag in its
// result; an entry can end with both false, as for a file that is no picture.
struct StartCase {
    const char* name;
    RunMode mode;
    const char* source;    // in the source folder
    bool destinationThere; // a file is at the destination
    bool destinationNewer; // it is newer than the source
    bool overwrite;
    bool update;
    bool goesOn;
    bool keptExisting;
    std::vector<RunEvent> events;
};

} // namespace

// Runs the gate over real files with set dates. An existing destination stops the entry unless
// `overwrite` is set, or `update` is set and the destination is the older one; the name event is
// posted even for a picture that is then kept.
TEST(EntryGate, StartOfAnEntry) {
    const FileTime older{LocalTime(2020, 1, 1, 12, 0, 0), 0};
    const FileTime newer{LocalTime(2021, 1, 1, 12, 0, 0), 0};
    const RunMode edge = RunMode::EdgeLimits;
    const RunStatus otherFile{StatusKind::OtherFile, edge, "notes.txt"};
    const StartCase cases[] = {
        {"a new picture",
         edge,
         "a.jpg",
         false,
         false,
         false,
         false,
         true,
         false,
         {NameEvent(edge, "a.jpg")}},
        {"no picture", edge, "notes.txt", false, false, false, false, false, false, {otherFile}},
        {"kept", edge, "a.jpg", true, false, false, false, false, true, {NameEvent(edge, "a.jpg")}},
        {"overwritten",
         edge,
         "a.jpg",
         true,
         true,
         true,
         false,
         true,
         false,
         {NameEvent(edge, "a.jpg")}},
        {"updated, older",
         edge,
         "a.jpg",
         true,
         false,
         false,
         true,
         true,
         false,
         {NameEvent(edge, "a.jpg")}},
        {"updated, newer",
         edge,
         "a.jpg",
         true,
         true,
         false,
         true,
         false,
         true,
         {NameEvent(edge, "a.jpg")}},
        {"unattended, not valid",
         RunMode::UnattendedJpeg,
         "a.jpg",
         false,
         false,
         false,
         false,
         false,
         false,
         {ProblemOf(ProblemKind::NotValid, "")}},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        RunRequest request;
        request.mode = c.mode;
        request.overwrite = c.overwrite;
        request.update = c.update;
        const std::string source = dir / ("src/" + std::string(c.source));
        const std::string destination = dir / ("out/" + std::string(c.source));
        // The same ten bytes serve each case. They are no JPEG, which only the unattended case
        // reports: the edge-limit cases go on with them, so their start does not refuse a file for
        // its contents.
        WriteFile(source, {'n', 'o', 't', ' ', 'a', ' ', 'J', 'P', 'E', 'G'});
        // The two files get opposite dates: with `destinationNewer` the source is from 2020 and
        // the destination from 2021, otherwise the other way round. They are never equally old.
        ASSERT_TRUE(SetModificationTime(source, c.destinationNewer ? older : newer));
        if (c.destinationThere) {
            WriteFile(destination, {'o', 'l', 'd'});
            ASSERT_TRUE(SetModificationTime(destination, c.destinationNewer ? newer : older));
        }
        std::vector<RunEvent> expected = c.events;
        // The temporary folder has no name yet when the table is built, so a problem's path is
        // filled in here.
        for (RunEvent& e : expected)
            if (ProblemEvent* p = std::get_if<ProblemEvent>(&e))
                p->path = source;

        // Built after the files are dated, because `EntryOf` reads the source's time.
        const Entry entry = EntryOf(request, source, destination);
        RecordingObserver observer;
        EntryResult result;
        EXPECT_EQ(EntryGate(request).start(entry, result, observer), c.goesOn);
        EXPECT_EQ(result.keptExisting, c.keptExisting);
        // False for notes.txt alone: it is the one source in the table that is no supported
        // picture.
        EXPECT_EQ(result.picture, entry.picture || c.mode != edge);
        // An unattended entry that fails its check has no destination yet.
        EXPECT_EQ(result.destination,
                  c.events.empty() || c.goesOn || c.keptExisting || c.mode == edge ? destination
                                                                                   : "");
        // Compares the whole list, so an extra or missing event fails as well as a wrong one.
        EXPECT_EQ(observer.events, expected);
    }
}

// The same path is given for both sides. Reading the file back shows that the refusal comes before
// anything is written over the source.
TEST(EntryGate, DestinationThatIsTheSourceIsRefused) {
    TempDir dir;
    RunRequest request;
    const std::string source = dir / "a.jpg";
    WriteFile(source, {'x'});
    RecordingObserver observer;
    EntryResult result;
    EXPECT_FALSE(EntryGate(request).start(EntryOf(request, source, source), result, observer));
    EXPECT_EQ(observer.problemKinds(), std::vector{ProblemKind::DestinationIsSource});
    EXPECT_EQ(ReadFile(source), std::vector<std::uint8_t>{'x'});
}

namespace {

/// Makes what it is given, or raises.
class GivenConverter : public FileConverter {
public:
    explicit GivenConverter(Made made, bool raises = false)
        : made_(std::move(made)), raises_(raises) {}
    // Raises even when it holds a file, so a case can show that nothing of it reaches the writer.
    Made make(const Entry&, RunObserver&) override {
        if (raises_)
            throw std::runtime_error("broken");
        return made_;
    }

private:
    Made made_;
    bool raises_;
};

/// Takes the files it is given; fails each write when told to.
class GivenWriter : public DestinationWriter {
public:
    explicit GivenWriter(bool fails) : fails_(fails) {}
    bool write(const Entry& entry, const std::vector<std::uint8_t>& file,
               RunObserver& observer) override {
        // Recorded before the failure is decided, so `files` counts the attempts, not the
        // successes.
        files.push_back(file);
        if (fails_)
            observer.problem(NotWrittenProblem(entry.destination, 28));
        return !fails_;
    }
    std::vector<std::vector<std::uint8_t>> files;

private:
    bool fails_;
};

/// A cancel pressed while the entry's file was made.
class CancelledObserver : public RecordingObserver {
public:
    // Answers yes from the first question on, so a written file in these cases shows that the
    // cancel does not discard what was made.
    bool cancelRequested() override { return true; }
};

struct MadeCase {
    const char* name;
    RunMode mode;
    bool file;       // the converter made a file
    bool raises;     // the converter raises
    bool writeFails; // the write fails
    bool cancelled;  // a cancel came while the file was made
    EntryEnd end;
    bool written;
    std::vector<ProblemKind> problems;
};

} // namespace

// Follows one entry through `ConvertEntry`, with the converter's and the writer's outcome given.
// The same event can end an entry differently by mode: a raise gives Skipped in the edge run but
// NextEntry in the file-size run, and a cancel gives Stop or Reported.
TEST(ConvertEntry, TheRunWritesWhatTheConverterMade) {
    const RunMode edge = RunMode::EdgeLimits;
    const RunMode size = RunMode::TargetKB;
    const MadeCase cases[] = {
        {"written", edge, true, false, false, false, EntryEnd::Reported, true, {}},
        {"no room",
         edge,
         true,
         false,
         true,
         false,
         EntryEnd::Skipped,
         false,
         {ProblemKind::NotWritten}},
        {"no file", edge, false, false, false, false, EntryEnd::Reported, false, {}},
        {"edge run cancelled: the file stands, the run ends",
         edge,
         true,
         false,
         false,
         true,
         EntryEnd::Stop,
         true,
         {}},
        {"file-size run cancelled: the file is announced",
         size,
         true,
         false,
         false,
         true,
         EntryEnd::Reported,
         true,
         {}},
        {"edge converter raises",
         edge,
         true,
         true,
         false,
         false,
         EntryEnd::Skipped,
         false,
         {ProblemKind::EntryFailure}},
        {"size converter raises",
         size,
         true,
         true,
         false,
         false,
         EntryEnd::NextEntry,
         false,
         {ProblemKind::EntryFailure}},
    };
    for (const MadeCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        RunRequest request;
        request.mode = c.mode;
        // No file is created at either path; the converter and the writer work on given data.
        const Entry entry = EntryOf(request, dir / "src/a.jpg", dir / "out/a.jpg");
        Made made;
        // The end the converter asks for. The run replaces it when the write fails, the converter
        // raises or an edge run is cancelled.
        made.end = EntryEnd::Reported;
        made.in = {400, 300};
        made.out = {40, 30};
        made.trials = 3;
        made.thumbnail = {2, 1, std::vector<std::uint8_t>(6, 0x80)};
        // Left empty, `file` tells the run that there is nothing to write, yet the entry still
        // ends as Reported.
        if (c.file)
            made.file = {0xFF, 0xD8, 0xFF, 0xD9};
        GivenConverter converter(made, c.raises);
        GivenWriter writer(c.writeFails);
        CancelledObserver cancelled;
        RecordingObserver plain;
        // A reference to the base class, so the override of `cancelRequested` stays in effect and
        // the events land in the object that is checked below.
        RecordingObserver& observer = c.cancelled ? cancelled : plain;

        const EntryResult result =
            ConvertEntry(converter, entry, EntryGate(request), writer, observer);
        EXPECT_EQ(result.end, c.end);
        EXPECT_EQ(result.written, c.written);
        EXPECT_EQ(observer.problemKinds(), c.problems);
        // The failing write counts here too: it was tried once, though `written` is false.
        EXPECT_EQ(writer.files.size(), c.file && !c.raises ? 1u : 0u);
        // The number of trials comes through even when the write fails; after a raise there is no
        // result to take it from.
        EXPECT_EQ(result.trials, c.raises ? 0 : 3);
        // Only a written file has its size and thumbnail told.
        EXPECT_EQ(result.widthOut, c.written ? 40 : 0);
        EXPECT_EQ(result.thumbnail.empty(), !c.written);
    }
}

} // namespace pixtrimmo
