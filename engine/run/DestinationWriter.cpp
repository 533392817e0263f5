/*
 * Passes an entry's made bytes and date straight to WriteDestination and returns its answer
 * unchanged.
 */
#include "engine/run/DestinationWriter.h"

namespace pixtrimmo {

bool CommitInPlace::write(const Entry& entry, const std::vector<std::uint8_t>& file,
                          RunObserver& observer) {
    return WriteDestination(entry.destination, file, entry.date, observer);
}

} // namespace pixtrimmo
