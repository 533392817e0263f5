#pragma once

#include <string>

#include <QSize>

#include "tests/support/TestSupport.h"

namespace pixtrimmo {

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

/// The pixel size of a JPEG file (-1 x -1 when it cannot be read).
QSize JpegSize(const std::string& path);

} // namespace pixtrimmo
