/*
 * Words a run status as one English text; trial 2 of a.jpg at 800 by 600 reads "a.jpg: trial 2 at
 * 800 x 600", and Cancelled leaves the switch for the last return.
 */
#include "cli/StatusTexts.h"

namespace pixtrimmo {

std::string BatchStatusText(const RunStatus& status) {
    switch (status.kind) {
    case StatusKind::FileName:
    case StatusKind::OtherFile:
        return status.name;
    case StatusKind::Trial:
        return status.name + ": trial " + std::to_string(status.trial) + " at " +
               std::to_string(status.width) + " x " + std::to_string(status.height);
    case StatusKind::AllResized:
        return "Done: every picture below " + status.name;
    case StatusKind::Cancelled:
        break;
    }
    return "Cancelled";
}

} // namespace pixtrimmo
