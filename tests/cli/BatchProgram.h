#pragma once

#include <string>

#include "tests/support/TestSupport.h"

/// What a run of pixtrimmo-batch left: its exit code and both output streams.
struct Outcome {
    int exitCode;
    std::string out;
    std::string err;
};

/// Runs pixtrimmo-batch with the arguments (already quoted for the shell),
/// after `prefix` (limits, another user), standard input closed or read from
/// the file `input`, and collects both output streams apart.
Outcome RunBatch(const TempDir& dir, const std::string& arguments, const std::string& prefix = "",
                 const std::string& input = "");
