#pragma once

#include <memory>
#include <string>

#include "engine/run/Converters.h"
#include "engine/run/RunTypes.h"
#include "engine/run/TreeRun.h"

namespace pixtrimmo {

/// The request with its destination folder derived from the source when
/// none is given.
RunRequest WithDestination(RunRequest request);

/// A request of the window's runs and the unattended start.
RunRequest TreeRequest(RunMode mode, const std::string& source, const std::string& destination,
                       const std::string& stampText, std::uint8_t stampPosition, bool overwrite,
                       bool silent);

/// Refuses a request the run cannot take (its code in the report), and one
/// whose destination is the source folder; otherwise clears the leftovers
/// of killed runs from the destination and runs the request's steps over
/// its files with `convert`.
RunReport RunCheckedTree(const RunRequest& request, RunObserver& observer,
                         const std::atomic<bool>& cancel, const ConvertEntries& convert);

} // namespace pixtrimmo
