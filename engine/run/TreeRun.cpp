#include "engine/run/TreeRun.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <map>
#include <memory>
#include <set>

#include <sys/stat.h>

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
        shown.repeated = problem.kind == ProblemKind::FolderNotCreated &&
                         !foldersReported_.insert(problem.text).second;
        inner_.problem(shown);
    }
    bool cancelRequested() override { return cancel_.load() || inner_.stopRequested(); }
    bool stopRequested() override { return inner_.stopRequested(); }
    void idle() override { inner_.idle(); }

private:
    RunObserver& inner_;
    RunReport& report_;
    const std::atomic<bool>& cancel_;
    std::set<std::string> foldersReported_;
};

/// Entries of the list whose destination an earlier entry already has: the
/// first in file order writes it, whether or not the run may overwrite.
std::map<int, Problem> FindClashes(const FileList& list, const RunPolicy& policy) {
    std::map<int, Problem> clashes;
    std::map<std::string, int> first;
    for (int index = 0; index < static_cast<int>(list.size()); ++index) {
        const std::string destination = policy.destinationOf(list[index]);
        if (destination.empty())
            continue;
        const auto [taken, fresh] = first.emplace(destination, index);
        if (fresh)
            continue;
        Problem problem{ProblemKind::DestinationTaken, list[index], list[taken->second]};
        problem.destination = destination;
        clashes.emplace(index, problem);
    }
    return clashes;
}

} // namespace

void ConvertInProcess(FileConverter& converter, const FileList& list, TreeProgress& run) {
    using Clock = std::chrono::steady_clock;
    const int total = static_cast<int>(list.size());
    for (int index = 0; index < total; ++index) {
        run.beginEntry(index);
        const auto start = Clock::now();
        EntryResult entry;
        if (const std::optional<Problem> refusal = run.refusalOf(index, list[index])) {
            run.observer.problem(*refusal);
            entry.destination = refusal->destination;
        } else {
            entry = ConvertGuarded(converter, list[index], index, total, run.observer);
        }
        if (!run.finishEntry(entry, list[index], MillisecondsSince(start)))
            break;
    }
}

namespace {

/// A file's size in bytes; 0 when it cannot be read.
std::int64_t FileBytes(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
}

/// Lists every picture with the destination it would get, the clashes and
/// the refusals, and writes nothing.
void ListDryRun(const RunRequest& request, const FileList& list, const RunPolicy& policy,
                TreeProgress& run) {
    for (std::size_t index = 0; index < list.size(); ++index) {
        const std::string& path = list[index];
        run.reached = static_cast<int>(index);
        if (!IsSupportedImageFile(path))
            continue;
        FileResult file;
        file.source = path;
        file.destination = policy.destinationOf(path);
        file.bytesIn = FileBytes(path);
        const PictureSize size = SourceInHand().size(path);
        file.widthIn = size.width;
        file.heightIn = size.height;
        if (WritesOverSource(path, file.destination, run.observer)) {
            file.outcome = FileOutcome::Failed;
        } else if (const std::optional<Problem> clash = run.clashOf(static_cast<int>(index))) {
            file.outcome = FileOutcome::Clash;
            file.clashesWith = clash->text;
        } else if (const std::optional<Problem> original =
                       run.originals.refusal(path, file.destination)) {
            run.observer.problem(*original);
            file.outcome = FileOutcome::Failed;
        } else {
            file.outcome = KeepsExistingDestination(request, path, file.destination)
                               ? FileOutcome::SkippedExists
                               : FileOutcome::Planned;
        }
        run.report.files.push_back(std::move(file));
    }
}

} // namespace

bool KeepsExistingDestination(const RunRequest& request, const std::string& source,
                              const std::string& destination) {
    if (request.overwrite || !FileExists(destination))
        return false;
    if (!request.update)
        return true;
    // Written files carry their source's time, to the nanosecond.
    const auto written = ModificationTime(destination);
    const auto changed = ModificationTime(source);
    return written && changed && *written >= *changed;
}

bool StartPictureEntry(const std::string& path, const RunRequest& request, EntryResult& result,
                       RunObserver& observer) {
    const bool picture = IsSupportedImageFile(path);
    observer.status({picture ? StatusKind::FileName : StatusKind::OtherFile, request.mode,
                     FileNamePart(result.destination)});
    result.end = EntryEnd::Skipped;
    if (!picture) {
        result.picture = false;
        return false;
    }
    return MayWriteDestination(path, request, result, observer);
}

bool MayWriteDestination(const std::string& path, const RunRequest& request, EntryResult& result,
                         RunObserver& observer) {
    if (WritesOverSource(path, result.destination, observer))
        return false;
    result.keptExisting = KeepsExistingDestination(request, path, result.destination);
    return !result.keptExisting;
}

EntryResult ConvertGuarded(FileConverter& converter, const std::string& path, int index, int total,
                           RunObserver& observer) {
    // The source in hand is let go when its entry ends, whatever happened.
    struct Release {
        FileConverter& converter;
        ~Release() { converter.releaseSource(); }
    } release{converter};
    try {
        return converter.convert(path, index, total, observer);
    } catch (...) { // the guard of one entry: nothing ends the run
        observer.problem({ProblemKind::EntryFailure, path, {}});
        EntryResult failed;
        failed.end = converter.policy().afterFailure();
        return failed;
    }
}

bool TreeProgress::cancelled() {
    return observer.stopRequested() || (policy.interactive() && observer.cancelRequested());
}

std::optional<Problem> TreeProgress::clashOf(int index) const {
    const auto clash = clashes.find(index);
    if (clash == clashes.end())
        return std::nullopt;
    return clash->second;
}

std::optional<Problem> TreeProgress::refusalOf(int index, const std::string& source) const {
    if (std::optional<Problem> clash = clashOf(index))
        return clash;
    return originals.refusal(source, policy.destinationOf(source));
}

void TreeProgress::beginEntry(int index) {
    reached = index;
    problemsBefore = report.problems.size();
}

bool TreeProgress::finishEntry(const EntryResult& entry, const std::string& source,
                               double milliseconds) {
    report.written += entry.written ? 1 : 0;
    report.skipped += entry.keptExisting ? 1 : 0;
    if (entry.written)
        originals.wrote(entry.destination);
    const bool troubled = report.problems.size() > problemsBefore;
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
        if (const std::optional<Problem> clash = clashOf(reached)) {
            file.outcome = FileOutcome::Clash;
            file.destination = clash->destination;
            file.clashesWith = clash->text;
        }
        report.files.push_back(std::move(file));
    }
    if (entry.end == EntryEnd::Stop || diskFull.stopsAfter(entry.written, observer))
        return false;
    if (entry.end == EntryEnd::NextEntry)
        return true;
    if (entry.end == EntryEnd::Reported && policy.interactive() && FileExists(entry.destination)) {
        if (entry.written && !entry.thumbnail.empty())
            observer.thumbnail(entry.destination, entry.thumbnail);
        observer.currentFile(entry.destination);
        observer.progress(announced + 1, total);
        ++announced;
    }
    return !cancelled();
}

RunReport RunTree(const RunRequest& request, RunObserver& outer, const std::atomic<bool>& cancel,
                  const ConvertEntries& convert) {
    const RunPolicy policy(request);
    RunReport report;
    ReportingObserver observer(outer, report, cancel);
    bool destinationReached = false;
    const FileList list = RunFileList(request, policy.fileMask(), observer, &destinationReached);
    TreeProgress run{policy, observer, report, static_cast<int>(list.size())};
    run.clashes = FindClashes(list, policy);
    run.originals = OriginalsGuard(request, destinationReached);
    if (request.dryRun) {
        ListDryRun(request, list, policy, run);
        return report;
    }
    convert(request, list, run);
    report.cancelled = report.cancelled || run.cancelled();
    if (report.diskFull) {
        report.notReached = static_cast<int>(
            std::count_if(list.begin() + run.reached + 1, list.end(), IsSupportedImageFile));
        if (report.notReached > 0)
            observer.problem({ProblemKind::NotReached, {}, std::to_string(report.notReached)});
    }
    policy.endOfRun(report.cancelled || report.diskFull, run.announced, report.written, observer);
    observer.progress(run.reached + 1, 0);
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
