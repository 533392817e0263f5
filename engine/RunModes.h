#pragma once

#include <string>

#include "RunTypes.h"

// The four runs over the tree driver; the request's destination is set.

RunReport RunEdgeLimits(const RunRequest& request, RunObserver& observer);
RunReport RunTargetSize(const RunRequest& request, RunObserver& observer);
RunReport RunUnattendedBmp(const RunRequest& request, RunObserver& observer);
RunReport RunUnattendedJpeg(const RunRequest& request, RunObserver& observer);

/// The request with its destination folder derived from the source when
/// none is given.
RunRequest WithDestination(RunRequest request);

/// A request of the window's runs and the unattended start.
RunRequest TreeRequest(RunMode mode, const std::string& source, const std::string& destination,
                       const std::string& stampText, std::uint8_t stampPosition, bool overwrite,
                       bool silent);
