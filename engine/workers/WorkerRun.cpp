#include "engine/workers/WorkerRun.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "engine/codecs/LibraryMessages.h"
#include "platform/TemporaryFile.h"
#include "engine/workers/WorkerPool.h"

namespace pixtrimmo {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultSeconds = 120;
constexpr double kPixelsPerExtraSecond = 10e6;
// Room in the address space beyond the pictures: code, libraries, arenas.
constexpr std::uint64_t kHeadroomMiB = 1024;
constexpr int kWaitMilliseconds = 50;

/// What a worker told about one entry, kept until it is the entry's turn.
struct PendingEntry {
    std::vector<Record> records; // observer calls and finished files, in order
    std::vector<std::string> temporaries;
    std::string destination; // where a worker was sent to write
    std::vector<int> holds;  // locks on its finished files until they are renamed
    bool done = false;
    EntryResult result;
    double milliseconds = 0;
};

void RemoveTemporaries(PendingEntry& entry) {
    for (const std::string& temp : entry.temporaries)
        ::unlink(temp.c_str());
    for (const int fd : entry.holds)
        ::close(fd);
    entry.holds.clear();
}

class WorkerRun {
public:
    WorkerRun(const RunRequest& request, int workers, TreeEntries& run)
        : run_(run), pool_(static_cast<std::size_t>(std::min<int>(workers, run.total()))) {
        RunRequest workerRequest = request;
        workerRequest.memoryLimitMiB = WorkerMemoryLimitMiB(request, workers);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        addressLimit_ = 0; // the sanitizer's shadow memory needs the whole address space
#else
        addressLimit_ = (workerRequest.memoryLimitMiB + kHeadroomMiB) << 20;
#endif
        hello_ = RequestRecord(workerRequest);
        baseSeconds_ = request.timeLimitSeconds > 0 ? request.timeLimitSeconds : kDefaultSeconds;
    }
    ~WorkerRun() {
        stopAll();
    }

    void run();

private:
    int total() const {
        return run_.total();
    }
    void handOut();
    void wait();
    void take(WorkerProcess& worker, Record record);
    bool takeBuffered(WorkerProcess& worker); // false on a bad record
    void takeUnread(WorkerProcess& worker);
    void fail(WorkerProcess& worker, const std::string& reason);
    bool deliver(); // false when the run stops
    void replay(PendingEntry& entry, const std::string& source);
    void commit(const std::string& temp, const std::string& path, const std::string& source,
                EntryResult& result);
    RunObserver& observer() {
        return run_.observer();
    }
    void stopAll();

    TreeEntries& run_;
    std::vector<WorkerProcess> pool_;
    Record hello_{RecordType::Request};
    std::uint64_t addressLimit_ = 0;
    int baseSeconds_ = kDefaultSeconds;
    std::map<int, PendingEntry> pending_;
    int next_ = 0;    // next entry to hand out
    int deliver_ = 0; // next entry to deliver
};

void WorkerRun::run() {
    while (deliver_ < total()) {
        if (run_.cancelled())
            return;
        handOut();
        wait();
        if (!deliver())
            return;
        observer().idle();
    }
}

void WorkerRun::handOut() {
    // Results wait for their turn; a few per worker are enough to keep all busy.
    const int ahead = 4 * static_cast<int>(pool_.size());
    for (WorkerProcess& worker : pool_) {
        // An entry whose destination an earlier one has, or an original,
        // needs no worker.
        for (std::optional<Problem> refusal;
             next_ < total() && (refusal = run_.refusalOf(next_));) {
            PendingEntry& entry = pending_[next_++];
            entry.records.push_back(ProblemRecord(*refusal));
            entry.result.destination = refusal->destination;
            entry.done = true;
        }
        if (worker.job >= 0 || next_ >= total() || next_ - deliver_ >= ahead)
            continue;
        const Entry sentEntry = run_.entry(next_);
        pending_[next_].destination = sentEntry.destination;
        const Record job = JobRecord(sentEntry);
        // A worker that ended while it waited is replaced before its next job.
        bool sent = worker.running() && worker.send(job);
        if (!sent) {
            worker.kill();
            sent =
                worker.start(hello_, addressLimit_, LibraryMessagesVerbose()) && worker.send(job);
        }
        worker.job = next_++;
        worker.jobStarted = Clock::now();
        worker.jobSeconds = baseSeconds_;
        if (!sent)
            fail(worker, "the worker could not be started");
    }
}

void WorkerRun::wait() {
    std::vector<pollfd> fds;
    std::vector<WorkerProcess*> busy;
    int timeout = kWaitMilliseconds;
    const auto now = Clock::now();
    for (WorkerProcess& worker : pool_) {
        if (worker.job < 0)
            continue;
        const double left =
            worker.jobSeconds - std::chrono::duration<double>(now - worker.jobStarted).count();
        if (left <= 0) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.0f", worker.jobSeconds);
            fail(worker, std::string("took longer than ") + seconds + " s");
            continue;
        }
        timeout = std::min(timeout, static_cast<int>(std::ceil(left * 1000)));
        fds.push_back({worker.channel(), POLLIN, 0});
        busy.push_back(&worker);
    }
    if (fds.empty())
        return;
    if (::poll(fds.data(), fds.size(), timeout) <= 0)
        return;
    for (std::size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].revents == 0)
            continue;
        WorkerProcess& worker = *busy[i];
        const bool open = worker.readAvailable();
        if (!takeBuffered(worker)) {
            fail(worker, "the worker sent a bad record");
            continue;
        }
        if (!open && worker.job >= 0)
            fail(worker, worker.reap());
    }
}

bool WorkerRun::takeBuffered(WorkerProcess& worker) {
    try {
        while (worker.job >= 0) {
            std::optional<Record> record = worker.next();
            if (!record)
                break;
            take(worker, std::move(*record));
        }
    } catch (const std::runtime_error&) {
        return false;
    }
    return true;
}

void WorkerRun::takeUnread(WorkerProcess& worker) {
    worker.readAvailable();
    takeBuffered(worker);
}

void WorkerRun::take(WorkerProcess& worker, Record record) {
    PendingEntry& entry = pending_[worker.job];
    switch (record.type()) {
    case RecordType::Temporary:
        entry.temporaries.push_back(record.text());
        break;
    case RecordType::SourceSize: {
        const double pixels =
            static_cast<double>(record.number()) * static_cast<double>(record.number());
        worker.jobSeconds = baseSeconds_ + std::floor(pixels / kPixelsPerExtraSecond);
        break;
    }
    case RecordType::Commit: {
        Record copy = record;
        if (const int fd = HoldTemporary(copy.text()); fd >= 0)
            entry.holds.push_back(fd);
        entry.records.push_back(std::move(record));
        break;
    }
    case RecordType::Done:
        entry.result = ReadDone(record, entry.milliseconds);
        entry.done = true;
        worker.job = -1;
        break;
    default:
        entry.records.push_back(std::move(record));
        break;
    }
}

// The worker's file costs only itself: what it told so far stands, its
// files go, and a new worker takes its place at the next job.
void WorkerRun::fail(WorkerProcess& worker, const std::string& reason) {
    const int job = worker.job;
    worker.kill();
    worker.job = -1;
    PendingEntry& entry = pending_[job];
    RemoveTemporaries(entry);
    RemoveStaleTemporariesBeside(entry.destination);
    std::erase_if(entry.records, [](const Record& r) { return r.type() == RecordType::Commit; });
    const std::string& path = run_.source(job);
    entry.records.push_back(ProblemRecord({ProblemKind::WorkerFailed, path, reason}));
    entry.result = EntryResult{};
    entry.result.end = run_.gate().afterFailure();
    entry.milliseconds = MillisecondsSince(worker.jobStarted);
    entry.done = true;
}

bool WorkerRun::deliver() {
    while (deliver_ < total()) {
        auto it = pending_.find(deliver_);
        if (it == pending_.end() || !it->second.done)
            return true;
        PendingEntry entry = std::move(it->second);
        pending_.erase(it);
        const std::string& source = run_.source(deliver_);
        run_.beginEntry(deliver_++);
        replay(entry, source);
        if (!run_.finishEntry(entry.result, entry.milliseconds))
            return false;
    }
    return true;
}

void WorkerRun::replay(PendingEntry& entry, const std::string& source) {
    RunObserver& observer = run_.observer();
    bool placed = false; // the entry's file is in its place
    for (Record& record : entry.records) {
        // A cancel while the entry is told ends it there, as in one process:
        // the rest is not told and its files are not kept. A file already
        // in place stays and counts, as the file in hand does in one process.
        if (run_.cancelled()) {
            if (!placed)
                entry.result = EntryResult{};
            entry.result.end = EntryEnd::Stop;
            break;
        }
        switch (record.type()) {
        case RecordType::Status:
            observer.status(ReadStatus(record));
            break;
        case RecordType::CurrentFile:
            observer.currentFile(record.text());
            break;
        case RecordType::Progress: {
            const int number = static_cast<int>(record.number());
            observer.progress(number, static_cast<int>(record.number()));
            break;
        }
        case RecordType::Problem:
            observer.problem(ReadProblem(record));
            break;
        case RecordType::Commit: {
            const std::string temp = record.text();
            commit(temp, record.text(), source, entry.result);
            placed = entry.result.written;
            break;
        }
        default:
            break;
        }
    }
    RemoveTemporaries(entry); // what was made and not finished
}

void WorkerRun::commit(const std::string& temp, const std::string& path, const std::string& source,
                       EntryResult& result) {
    // An original that came to the destination while the worker converted
    // stays, whatever the run may overwrite.
    if (const std::optional<Problem> refusal = run_.replacesOriginal(source, path)) {
        ::unlink(temp.c_str());
        result.written = false;
        if (result.end == EntryEnd::Reported)
            result.end = EntryEnd::Skipped;
        observer().problem(*refusal);
        return;
    }
    // Without overwrite, a file that appeared at the destination while the
    // worker converted (another program's) stays, as one that was there before.
    if (run_.gate().keepsExisting(source, path)) {
        ::unlink(temp.c_str());
        result.written = false;
        result.keptExisting = true;
        return;
    }
    if (const int error = CommitTemporary(temp, path)) {
        result.written = false;
        observer().problem(NotWrittenProblem(path, error));
    }
}

void WorkerRun::stopAll() {
    for (WorkerProcess& worker : pool_) {
        // A busy worker may have told of temporaries that were not read yet.
        if (worker.job >= 0 && worker.running())
            takeUnread(worker);
        worker.kill();
    }
    // A worker stopped after naming its file and before telling of it
    // leaves one that nobody holds.
    for (auto& [job, entry] : pending_) {
        RemoveTemporaries(entry);
        if (!entry.done)
            RemoveStaleTemporariesBeside(entry.destination);
    }
    pending_.clear();
}

} // namespace

std::uint64_t WorkerMemoryLimitMiB(const RunRequest& request, int workers) {
    if (request.memoryLimitMiB > 0)
        return request.memoryLimitMiB;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    const std::uint64_t memory =
        pages > 0 && pageSize > 0 ? static_cast<std::uint64_t>(pages) * pageSize : (4ull << 30);
    return std::max<std::uint64_t>(memory / 2 / std::max(workers, 1) >> 20, 64);
}

void ConvertInWorkers(const RunRequest& request, int workers, TreeEntries& run) {
    WorkerRun(request, workers, run).run();
}

} // namespace pixtrimmo
