/*
 * Runs one conversion over a list of source files, with FileSteps supplying the file mask, the
 * conversion of an entry and the cancel policy. The end value of each EntryResult steers the loop:
 * Stop leaves it, NextEntry goes straight on, and the others reach the cancel check. Problems
 * raised through ReportingObserver land in the report as well as with the caller's observer.
 */
#include "TreeRun.h"

#include <exception>
#include <memory>

#include "FileLists.h"
#include "FileSystem.h"
#include "PathRules.h"
#include "RunSafety.h"

namespace {

/// Passes everything on and keeps the problems for the report.
class ReportingObserver : public RunObserver {
public:
    ReportingObserver(RunObserver& inner, RunReport& report) : inner_(inner), report_(report) {}
    void statusText(const std::string& text) override { inner_.statusText(text); }
    void currentFile(const std::string& path) override { inner_.currentFile(path); }
    void progress(int number, int total) override { inner_.progress(number, total); }
    void problem(const Problem& problem) override {
        report_.problems.push_back(problem);
        inner_.problem(problem);
    }
    bool cancelRequested() override { return inner_.cancelRequested(); }

private:
    RunObserver& inner_;
    RunReport& report_;
};

} // namespace

// The caller must have set result.destination. An existing file that is kept sets keptExisting,
// which RunTree counts as skipped; an unsupported file does not.
bool StartPictureEntry(const std::string& path, const RunRequest& request, EntryResult& result,
                       RunObserver& observer) {
    observer.statusText(FileNamePart(result.destination));
    result.end = EntryEnd::Skipped;
    if (!IsSupportedImageFile(path) || WritesOverSource(path, result.destination, observer))
        return false;
    if (FileExists(result.destination) && !request.overwrite) {
        result.keptExisting = true;
        return false;
    }
    return true;
}

RunReport RunTree(const RunRequest& request, FileSteps& steps, RunObserver& outer) {
    RunReport report;
    ReportingObserver observer(outer, report);
    const std::unique_ptr<FileList> list = ListRunFiles(request.source, steps.fileMask(), observer);
    const int total = static_cast<int>(list->size());
    const auto cancelled = [&] { return steps.honoursCancel() && observer.cancelRequested(); };

    int reached = 0;
    int announced = 0;
    DiskFullWatch diskFull(report);
    for (int index = 0; index < total; ++index) {
        reached = index;
        const std::string& path = (*list)[index];
        EntryResult entry;
        try {
            entry = steps.convert(path, index, total, observer);
        } catch (...) { // the guard of one entry: nothing ends the run
            observer.problem({ProblemKind::EntryFailure, path, {}});
            // The failed conversion assigned nothing to entry, so the result is built here and the
            // steps decide how the run goes on.
            entry = EntryResult{steps.afterFailure(), {}, false, false};
        }
        // Counted before the exits below, so the entry that stops the run is still in the totals.
        report.written += entry.written ? 1 : 0;
        report.skipped += entry.keptExisting ? 1 : 0;
        if (entry.end == EntryEnd::Stop || diskFull.stopsAfter(entry.written, observer))
            break;
        // This path passes over both the announcement and the cancel check.
        if (entry.end == EntryEnd::NextEntry)
            continue;
        if (entry.end == EntryEnd::Reported && steps.announcesWrittenFiles() &&
            FileExists(entry.destination)) {
            observer.currentFile(entry.destination);
            observer.progress(announced + 1, total);
            ++announced;
        }
        if (cancelled())
            break;
    }
    // Asked again after the loop, so a request arriving during the last entry counts too.
    report.cancelled = cancelled();
    steps.endOfRun(report.cancelled || report.diskFull, announced, observer);
    // A total of 0 marks the end. Stopping at index 4 sends 5, and an empty list sends 1.
    observer.progress(reached + 1, 0);
    return report;
}

int RunReport::count(ProblemKind kind) const {
    int n = 0;
    for (const Problem& p : problems)
        n += p.kind == kind ? 1 : 0;
    return n;
}

// A kind without problems has no key in the map.
std::map<ProblemKind, int> RunReport::byKind() const {
    std::map<ProblemKind, int> counts;
    for (const Problem& p : problems)
        ++counts[p.kind];
    return counts;
}
