#include "engine/run/TreeRun.h"

#include <exception>
#include <memory>
#include <set>

#include "files/FileLists.h"
#include "platform/FileSystem.h"
#include "files/PathRules.h"
#include "engine/run/RunSafety.h"
#include "engine/run/RunSteps.h"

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
    void problem(const Problem& problem) override {
        report_.problems.push_back(problem);
        Problem shown = problem;
        shown.repeated = problem.kind == ProblemKind::FolderNotCreated &&
                         !foldersReported_.insert(problem.text).second;
        inner_.problem(shown);
    }
    bool cancelRequested() override { return cancel_.load(); }
    void idle() override { inner_.idle(); }

private:
    RunObserver& inner_;
    RunReport& report_;
    const std::atomic<bool>& cancel_;
    std::set<std::string> foldersReported_;
};

/// Entries of the list whose destination an earlier entry already has: the
/// first in file order writes it, whether or not the run may overwrite.
std::map<int, Problem> FindClashes(const FileList& list, const FileSteps& steps) {
    std::map<int, Problem> clashes;
    std::map<std::string, int> first;
    for (int index = 0; index < static_cast<int>(list.size()); ++index) {
        const std::string destination = steps.destinationOf(list[index]);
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

void ConvertInProcess(const FileList& list, TreeProgress& run) {
    const int total = static_cast<int>(list.size());
    for (int index = 0; index < total; ++index) {
        run.reached = index;
        EntryResult entry;
        if (const std::optional<Problem> clash = run.clashOf(index))
            run.observer.problem(*clash);
        else
            entry = ConvertGuarded(run.steps, list[index], index, total, run.observer);
        if (!run.finishEntry(entry))
            break;
    }
}

bool StartPictureEntry(const std::string& path, const RunRequest& request, EntryResult& result,
                       RunObserver& observer) {
    observer.status({StatusKind::FileName, request.mode, FileNamePart(result.destination)});
    result.end = EntryEnd::Skipped;
    if (!IsSupportedImageFile(path) || WritesOverSource(path, result.destination, observer))
        return false;
    if (FileExists(result.destination) && !request.overwrite) {
        result.keptExisting = true;
        return false;
    }
    return true;
}

EntryResult ConvertGuarded(FileSteps& steps, const std::string& path, int index, int total,
                           RunObserver& observer) {
    // The source in hand is let go when its entry ends, whatever happened.
    struct Release {
        ~Release() { ReleaseSource(); }
    } release;
    try {
        return steps.convert(path, index, total, observer);
    } catch (...) { // the guard of one entry: nothing ends the run
        observer.problem({ProblemKind::EntryFailure, path, {}});
        return EntryResult{steps.afterFailure(), {}, false, false};
    }
}

bool TreeProgress::cancelled() {
    return steps.honoursCancel() && observer.cancelRequested();
}

std::optional<Problem> TreeProgress::clashOf(int index) const {
    const auto clash = clashes.find(index);
    if (clash == clashes.end())
        return std::nullopt;
    return clash->second;
}

bool TreeProgress::finishEntry(const EntryResult& entry) {
    report.written += entry.written ? 1 : 0;
    report.skipped += entry.keptExisting ? 1 : 0;
    if (entry.end == EntryEnd::Stop || diskFull.stopsAfter(entry.written, observer))
        return false;
    if (entry.end == EntryEnd::NextEntry)
        return true;
    if (entry.end == EntryEnd::Reported && steps.announcesWrittenFiles() &&
        FileExists(entry.destination)) {
        observer.currentFile(entry.destination);
        observer.progress(announced + 1, total);
        ++announced;
    }
    return !cancelled();
}

RunReport RunTree(const RunRequest& request, FileSteps& steps, RunObserver& outer,
                  const std::atomic<bool>& cancel, const ConvertEntries& convert) {
    RunReport report;
    ReportingObserver observer(outer, report, cancel);
    const FileList list = RunFileList(request, steps.fileMask(), observer);
    TreeProgress run{steps, observer, report, static_cast<int>(list.size())};
    run.clashes = FindClashes(list, steps);
    convert(request, list, run);
    report.cancelled = report.cancelled || run.cancelled();
    steps.endOfRun(report.cancelled || report.diskFull, run.announced, observer);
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
