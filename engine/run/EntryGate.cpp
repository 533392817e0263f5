/*
 * Decides whether an entry goes on to conversion, and how it ends once its file is written.
 * Unattended runs inspect the source and announce it first; interactive runs tell a status and
 * rely on the entry's picture flag. Both paths then meet in mayWrite(), which refuses the source
 * as destination before it looks at an existing file. Findings go into the caller's EntryResult,
 * as the gate holds only the request and its policy.
 */
#include "engine/run/EntryGate.h"

#include <stdexcept>

#include "engine/codecs/FileChecks.h"
#include "engine/run/RunHelpers.h"
#include "engine/run/RunSafety.h"
#include "files/PathRules.h"
#include "platform/FileSystem.h"

namespace pixtrimmo {

bool EntryGate::start(const Entry& entry, EntryResult& result, RunObserver& observer) const {
    if (!policy_.interactive()) {
        // A file refused here leaves the result as the caller passed it, without a destination.
        if (!checkAndAnnounce(entry, observer))
            return false;
        result.destination = entry.destination;
        return mayWrite(entry, result, observer);
    }
    result.destination = entry.destination;
    observer.status({entry.picture ? StatusKind::FileName : StatusKind::OtherFile, request_.mode,
                     FileNamePart(entry.destination)});
    // Set before the checks below, so that either refusal ends as skipped.
    result.end = EntryEnd::Skipped;
    if (!entry.picture) {
        result.picture = false;
        return false;
    }
    return mayWrite(entry, result, observer);
}

bool EntryGate::checkAndAnnounce(const Entry& entry, RunObserver& observer) {
    const std::string& path = entry.source;
    if (const std::string reason = UnreadableReason(path); !reason.empty()) {
        observer.problem({ProblemKind::NotReadable, path, reason});
        return false;
    }
    ValidationInfoStruct info;
    try {
        CheckFileTypes(path, info);
    } catch (const std::runtime_error& e) {
        observer.problem({ProblemKind::NotValid, path, e.what()});
        return false;
    }
    // Messages are told for valid files too; only IsValid stops the entry.
    for (const std::string& message : info.Messages)
        observer.problem({ProblemKind::CheckMessage, path, message});
    if (!info.IsValid) {
        observer.problem({ProblemKind::NotValid, path, {}});
        return false;
    }
    observer.currentFile(path);
    // The index counts from 0: index 0 of 5 files is told as 1 of 5.
    observer.progress(entry.index + 1, entry.total);
    return true;
}

bool EntryGate::mayWrite(const Entry& entry, EntryResult& result, RunObserver& observer) const {
    // Returns before keptExisting is set, so this refusal does not count as a kept file.
    if (writesOverSource(entry.source, entry.destination, observer))
        return false;
    result.keptExisting = keepsExisting(entry.source, entry.destination);
    return !result.keptExisting;
}

bool EntryGate::keepsExisting(const std::string& source, const std::string& destination) const {
    if (request_.overwrite || !FileExists(destination))
        return false;
    if (!request_.update)
        return true;
    // Written files carry their source's time, to the nanosecond.
    const auto written = ModificationTime(destination);
    const auto changed = ModificationTime(source);
    // Equal times keep the file; a source one nanosecond newer, or a time that is missing, has it
    // made again.
    return written && changed && *written >= *changed;
}

bool EntryGate::writesOverSource(const std::string& source, const std::string& destination,
                                 RunObserver& observer) {
    return WritesOverSource(source, destination, observer);
}

std::optional<FileTime> EntryGate::dateOf(const std::string& source) {
    CopySourceDate date;
    date.readFrom(source);
    return date.time();
}

EntryEnd EntryGate::afterWritten(EntryEnd made, RunObserver& observer) const {
    // An edge-limit run: a cancel that came while the file was made leaves
    // the file finished and ends the run here.
    if (request_.mode == RunMode::EdgeLimits && observer.cancelRequested())
        return EntryEnd::Stop;
    return made;
}

} // namespace pixtrimmo
