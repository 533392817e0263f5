#pragma once

#include <cstdint>
#include <vector>

#include "engine/run/Entry.h"

namespace pixtrimmo {

/// Puts a made file at its entry's destination: whole, with the source's
/// date on it, or not at all.
class DestinationWriter {
public:
    virtual ~DestinationWriter() = default;
    /// A failure is told as the file's problem, with the system's reason.
    /// True when the file is written (or handed to the run that renames it).
    virtual bool write(const Entry& entry, const std::vector<std::uint8_t>& file,
                       RunObserver& observer) = 0;
};

/// The run's own process: the file is renamed into place at once.
class CommitInPlace final : public DestinationWriter {
public:
    bool write(const Entry& entry, const std::vector<std::uint8_t>& file,
               RunObserver& observer) override;
};

} // namespace pixtrimmo
