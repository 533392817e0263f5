#pragma once

#include <string>

#include "engine/run/RunTypes.h"

/// A run's status as pixtrimmo-batch tells it, in English.
std::string BatchStatusText(const RunStatus& status);
