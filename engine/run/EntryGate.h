#pragma once

#include <optional>
#include <string>

#include "engine/run/Entry.h"
#include "engine/run/RunPolicy.h"
#include "engine/run/RunTypes.h"
#include "platform/FileSystem.h"

namespace pixtrimmo {

/// The checks every entry passes, wherever it is converted: at its start,
/// before its file is written, and how it ends. The request outlives it.
class EntryGate {
public:
    explicit EntryGate(const RunRequest& request) : request_(request), policy_(request) {}

    const RunPolicy& policy() const { return policy_; }

    /// The start of an entry. The window's runs tell its status (the
    /// destination's name) and pass a file that is no supported picture; the
    /// unattended runs check the file and announce it. Then the destination
    /// must be free to write. True when the entry goes on.
    bool start(const Entry& entry, EntryResult& result, RunObserver& observer) const;
    /// The destination must not be the source, and is kept when it exists
    /// (unless overwritten or updated). True when the entry goes on.
    bool mayWrite(const Entry& entry, EntryResult& result, RunObserver& observer) const;
    /// Whether the entry's destination exists and is kept: without overwrite
    /// it is, unless an update finds it older than its source.
    bool keepsExisting(const std::string& source, const std::string& destination) const;
    /// True (and told) when the destination is the source or lies in its folder.
    static bool writesOverSource(const std::string& source, const std::string& destination,
                                 RunObserver& observer);
    /// The source's date, which its file takes.
    static std::optional<FileTime> dateOf(const std::string& source);

    /// How an entry ends once its file is written (`made`: as its converter
    /// said).
    EntryEnd afterWritten(EntryEnd made, RunObserver& observer) const;
    /// How an entry ends whose steps raised (after the guard's report).
    EntryEnd afterFailure() const { return policy_.afterFailure(); }

private:
    /// The unattended runs' check of the file and its announcement; false
    /// when it is not valid.
    static bool checkAndAnnounce(const Entry& entry, RunObserver& observer);

    const RunRequest& request_;
    const RunPolicy policy_;
};

} // namespace pixtrimmo
