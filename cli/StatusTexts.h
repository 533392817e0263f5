#pragma once

#include <string>

#include "engine/run/RunTypes.h"

namespace pixtrimmo {

/// A run's status as pixtrimmo-batch tells it, in English.
std::string BatchStatusText(const RunStatus& status);

} // namespace pixtrimmo
