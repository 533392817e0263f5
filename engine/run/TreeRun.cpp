/*
 * Carries a run from the file list to the finished report. RunTree lists the files, builds the
 * entries with their destinations and clashes, and hands them to a conversion callback, which is
 * to call beginEntry, refusalOf, the conversion and finishEntry for each index in turn. The
 * observer wrapper, the entries and RunTree all write to one report, and the problems added to it
 * between beginEntry and finishEntry decide whether an entry counts as troubled. Problems must
 * therefore go through the run's observer to be counted.
 */
#include "engine/run/TreeRun.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include <sys/stat.h>

#include "engine/codecs/LibraryMessages.h"
#include "files/FileLists.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "files/PathRules.h"
#include "engine/run/RunSafety.h"
#include "engine/run/RunSteps.h"

namespace pixtrimmo {

namespace {

/// Passes everything on and keeps the problems for the report. A folder that
/// cannot be made is shown once per run; its later files are logged.
class ReportingObserver : public RunObserver {
public:
    // Holds references only: the inner observer, the report and the cancel flag must outlive this
    // object.
    ReportingObserver(RunObserver& inner, RunReport& report, const std::atomic<bool>& cancel)
        : inner_(inner), report_(report), cancel_(cancel) {}
    void status(const RunStatus& status) override { inner_.status(status); }
    void currentFile(const std::string& path) override { inner_.currentFile(path); }
    void progress(int number, int total) override { inner_.progress(number, total); }
    void thumbnail(const std::string& path, const Thumbnail& picture) override {
        inner_.thumbnail(path, picture);
    }
    void problem(const Problem& problem) override {
        report_.problems.push_back(problem);
        Problem shown = problem;
        // The insert runs only for folder problems, thanks to the short circuit, and fails when
        // the text was seen before. The mark goes on the copy passed on; the report keeps the
        // problem as it came.
        shown.repeated = problem.kind == ProblemKind::FolderNotCreated &&
                         !foldersReported_.insert(problem.text).second;
        inner_.problem(shown);
    }
    // A cancel comes from the shared flag, not from the inner observer's own cancelRequested; a
    // stop of the program counts as a cancel too.
    bool cancelRequested() override { return cancel_.load() || inner_.stopRequested(); }
    bool stopRequested() override { return inner_.stopRequested(); }
    void idle() override { inner_.idle(); }

private:
    RunObserver& inner_;
    RunReport& report_;
    const std::atomic<bool>& cancel_;
    std::set<std::string> foldersReported_;
};

/// The file's destination when it writes one: every file of the
/// unattended runs, the pictures of the window's runs.
bool WritesFile(const RunPolicy& policy, bool picture) {
    return picture || !policy.interactive();
}

/// Entries of the list whose destination an earlier entry already has: the
/// first in file order writes it, whether or not the run may overwrite.
std::map<int, Problem> FindClashes(const FileList& list,
                                   const std::vector<std::string>& destinations) {
    std::map<int, Problem> clashes;
    std::map<std::string, int> first;
    for (int index = 0; index < static_cast<int>(list.size()); ++index) {
        const std::string& destination = destinations[index];
        // An entry that writes no file cannot take a destination from another one.
        if (destination.empty())
            continue;
        // The map keeps the first index for a destination. If entries 2, 5 and 7 share one, both 5
        // and 7 are recorded as clashing with 2, not 7 with 5. Paths are compared as exact
        // strings.
        const auto [taken, fresh] = first.emplace(destination, index);
        if (fresh)
            continue;
        Problem problem{ProblemKind::DestinationTaken, list[index], list[taken->second]};
        problem.destination = destination;
        clashes.emplace(index, problem);
    }
    return clashes;
}

/// A file's size in bytes; 0 when it cannot be read.
std::int64_t FileBytes(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
}

// Has static lifetime because writtenDestination returns a reference to it.
const std::string NoDestination;

} // namespace

// Fills the destinations and picture flags in list order, so that one index serves the list and
// both vectors. Clashes are sought in a second vector, in which entries that write nothing are
// blank. The request, list, observer and report are kept by reference and must outlive this
// object.
TreeEntries::TreeEntries(const RunRequest& request, const FileList& list, RunObserver& observer,
                         RunReport& report, bool destinationReached)
    : request_(request), list_(list), observer_(observer), report_(report), gate_(request),
      diskFull_(report) {
    std::vector<std::string> written;
    for (const std::string& path : list) {
        const bool picture = IsSupportedImageFile(path);
        pictures_.push_back(picture);
        destinations_.push_back(gate_.policy().destinationFor(path));
        written.push_back(WritesFile(gate_.policy(), picture) ? destinations_.back()
                                                              : std::string());
    }
    clashes_ = FindClashes(list, written);
    originals_ = OriginalsGuard(request, destinationReached);
}

const std::string& TreeEntries::writtenDestination(int index) const {
    return WritesFile(gate_.policy(), pictures_[index]) ? destinations_[index] : NoDestination;
}

Entry TreeEntries::entry(int index) const {
    const std::string& source = list_[index];
    // The destination is passed even for an entry that writes none; only writtenDestination blanks
    // it. The shift turns MiB into bytes: 512 becomes 536870912.
    return Entry{request_,
                 index,
                 total(),
                 source,
                 destinations_[index],
                 pictures_[index],
                 EntryGate::dateOf(source),
                 SourceInHand(request_.memoryLimitMiB << 20)};
}

// Passes the entry through the gate, the converter and the writer, each of which can end it early
// with the result filled so far. An exception from any of them becomes a reported problem and a
// fresh result.
EntryResult ConvertEntry(FileConverter& converter, const Entry& entry, const EntryGate& gate,
                         DestinationWriter& writer, RunObserver& observer) {
    // The source in hand is let go when its entry ends, whatever happened.
    struct Release {
        // Declared before the message scope and the result, so it is destroyed after them, on the
        // early returns and after a caught exception alike.
        const Entry& entry;
        ~Release() { entry.inHand.release(); }
    } release{entry};
    // The libraries' messages about the entry name its source, also those
    // of the metadata carried over.
    const LibraryMessageScope messages(entry.source);
    EntryResult result;
    try {
        if (!gate.start(entry, result, observer))
            return result;
        Made made = converter.make(entry, observer);
        // Set before the check for an empty file, so that a converter which made nothing still
        // decides how the entry ends.
        result.end = made.end;
        result.widthIn = made.in.width;
        result.heightIn = made.in.height;
        result.trials = made.trials;
        if (made.file.empty())
            return result;
        result.written = writer.write(entry, made.file, observer);
        // A file that was not written now is not finished, also when an
        // older one is there.
        if (!result.written) {
            result.end = EntryEnd::Skipped;
            return result;
        }
        result.widthOut = made.out.width;
        result.heightOut = made.out.height;
        result.thumbnail = std::move(made.thumbnail);
        // The gate has the last word on how a written entry ends; the converter's own value is
        // only its input.
        result.end = gate.afterWritten(made.end, observer);
        return result;
    } catch (...) { // the guard of one entry: nothing ends the run
        observer.problem({ProblemKind::EntryFailure, entry.source, {}});
        // Starts from a new result, so sizes or trials noted before the exception do not reach the
        // report.
        EntryResult failed;
        failed.end = gate.afterFailure();
        return failed;
    }
}

void ConvertInProcess(FileConverter& converter, TreeEntries& run) {
    using Clock = std::chrono::steady_clock;
    CommitInPlace writer;
    for (int index = 0; index < run.total(); ++index) {
        // Must come before the refusal is reported: it notes the problem count, and finishEntry
        // then sees the refusal as trouble of this entry.
        run.beginEntry(index);
        const auto start = Clock::now();
        EntryResult result;
        if (const std::optional<Problem> refusal = run.refusalOf(index)) {
            run.observer().problem(*refusal);
            result.destination = refusal->destination;
        } else {
            result = ConvertEntry(converter, run.entry(index), run.gate(), writer, run.observer());
        }
        if (!run.finishEntry(result, MillisecondsSince(start)))
            break;
    }
}

void TreeEntries::listDryRun() {
    for (std::size_t index = 0; index < list_.size(); ++index) {
        const std::string& path = list_[index];
        // Advances for files that are not pictures as well, since RunTree's closing steps for real
        // runs and this listing share the same meaning of the index.
        reached_ = static_cast<int>(index);
        if (!pictures_[index])
            continue;
        FileResult file;
        file.source = path;
        file.destination = destinations_[index];
        file.bytesIn = FileBytes(path);
        const PictureSize size = SourceInHand().size(path);
        file.widthIn = size.width;
        file.heightIn = size.height;
        // The first matching case wins: writing over the source, then a clash, then a protected
        // original, and last the check for an existing file. A clash is recorded in the file's
        // outcome without being sent to the observer here.
        if (EntryGate::writesOverSource(path, file.destination, observer_)) {
            file.outcome = FileOutcome::Failed;
        } else if (const std::optional<Problem> clash = clashOf(static_cast<int>(index))) {
            file.outcome = FileOutcome::Clash;
            file.clashesWith = clash->text;
        } else if (const std::optional<Problem> original =
                       originals_.refusal(path, file.destination)) {
            observer_.problem(*original);
            file.outcome = FileOutcome::Failed;
        } else {
            file.outcome = gate_.keepsExisting(path, file.destination) ? FileOutcome::SkippedExists
                                                                       : FileOutcome::Planned;
        }
        report_.files.push_back(std::move(file));
    }
}

bool TreeEntries::cancelled() {
    // Once true, the observer is no longer asked. Runs that are not interactive heed only a stop,
    // not a cancel.
    cancelled_ = cancelled_ || observer_.stopRequested() ||
                 (gate_.policy().interactive() && observer_.cancelRequested());
    return cancelled_;
}

std::optional<Problem> TreeEntries::clashOf(int index) const {
    const auto clash = clashes_.find(index);
    if (clash == clashes_.end())
        return std::nullopt;
    return clash->second;
}

std::optional<Problem> TreeEntries::refusalOf(int index) const {
    // A clash is told in preference to a protected original when both apply.
    if (std::optional<Problem> clash = clashOf(index))
        return clash;
    return originals_.refusal(list_[index], writtenDestination(index));
}

std::optional<Problem> TreeEntries::replacesOriginal(const std::string& source,
                                                     const std::string& destination) const {
    return originals_.refusal(source, destination);
}

void TreeEntries::beginEntry(int index) {
    reached_ = index;
    problemsBefore_ = report_.problems.size();
}

// Works on the entry that beginEntry marked, through reached_ and problemsBefore_, so the two
// calls must come in pairs. Counting and recording come first, so that an entry which stops the
// run is still in the report.
bool TreeEntries::finishEntry(const EntryResult& entry, double milliseconds) {
    const std::string& source = list_[reached_];
    report_.written += entry.written ? 1 : 0;
    report_.skipped += entry.keptExisting ? 1 : 0;
    // Tells the guard which destination the run itself has written, before the next entry's
    // refusal is asked for.
    if (entry.written)
        originals_.wrote(entry.destination);
    const bool troubled = report_.problems.size() > problemsBefore_;
    // A picture that was neither written nor kept and raised no problem leaves no record.
    if (entry.picture && (entry.written || entry.keptExisting || troubled)) {
        FileResult file;
        file.source = source;
        file.destination = entry.destination;
        file.outcome = entry.written        ? FileOutcome::Written
                       : entry.keptExisting ? FileOutcome::SkippedExists
                                            : FileOutcome::Failed;
        file.widthIn = entry.widthIn;
        file.heightIn = entry.heightIn;
        file.bytesIn = FileBytes(source);
        if (entry.written) {
            file.widthOut = entry.widthOut;
            file.heightOut = entry.heightOut;
            file.bytesOut = FileBytes(entry.destination);
        }
        file.trials = entry.trials;
        file.milliseconds = milliseconds;
        // A clash overrides the outcome chosen above, and its destination comes from the stored
        // problem.
        if (const std::optional<Problem> clash = clashOf(reached_)) {
            file.outcome = FileOutcome::Clash;
            file.destination = clash->destination;
            file.clashesWith = clash->text;
        }
        report_.files.push_back(std::move(file));
    }
    // A stop or a full disk ends the run before anything is announced, even when this entry was
    // written.
    if (entry.end == EntryEnd::Stop || diskFull_.stopsAfter(entry.written, observer_))
        return false;
    // Goes on without an announcement and without asking for a cancel; that check is reached only
    // by the other ends.
    if (entry.end == EntryEnd::NextEntry)
        return true;
    if (entry.end == EntryEnd::Reported && gate_.policy().interactive() &&
        FileExists(entry.destination)) {
        if (entry.written && !entry.thumbnail.empty())
            observer_.thumbnail(entry.destination, entry.thumbnail);
        observer_.currentFile(entry.destination);
        // Progress counts announced files, not list positions: if the fifth entry is the third one
        // announced, 3 is shown.
        observer_.progress(announced_ + 1, total());
        ++announced_;
    }
    return !cancelled();
}

RunReport RunTree(const RunRequest& request, RunObserver& outer, const std::atomic<bool>& cancel,
                  const ConvertEntries& convert) {
    const RunPolicy policy(request);
    RunReport report;
    ReportingObserver observer(outer, report, cancel);
    bool destinationReached = false;
    // The listing fills destinationReached, which the entries need for their guard, so it has to
    // run first.
    const FileList list = RunFileList(request, policy.fileMask(), observer, &destinationReached);
    TreeEntries run(request, list, observer, report, destinationReached);
    if (request.dryRun) {
        // A dry run returns here, without the policy's end of run or the closing progress call.
        run.listDryRun();
        return report;
    }
    convert(request, list, run);
    // The callback may already have set the flag; asking once more also catches a cancel that came
    // during the last entry.
    report.cancelled = report.cancelled || run.cancelled();
    if (report.diskFull) {
        // Counts only pictures after the last entry taken. With ten pictures and index 6 reached,
        // indexes 7 to 9 remain, which gives 3.
        report.notReached = static_cast<int>(
            std::count_if(list.begin() + run.reached() + 1, list.end(), IsSupportedImageFile));
        if (report.notReached > 0)
            observer.problem({ProblemKind::NotReached, {}, std::to_string(report.notReached)});
    }
    policy.endOfRun(report.cancelled || report.diskFull, run.announced(), report.written, observer);
    // The total of 0 tells this closing call from those of finishEntry, which pass the number of
    // entries.
    observer.progress(run.reached() + 1, 0);
    return report;
}

int RunReport::count(ProblemKind kind) const {
    int n = 0;
    for (const Problem& p : problems)
        n += p.kind == kind ? 1 : 0;
    return n;
}

std::map<ProblemKind, int> RunReport::byKind() const {
    std::map<ProblemKind, int> counts;
    for (const Problem& p : problems)
        ++counts[p.kind];
    return counts;
}

} // namespace pixtrimmo
