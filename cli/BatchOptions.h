#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pixtrimmo {

/// How a run sizes its pictures; one per run.
enum class SizeMode { None, Width, Height, Edge, TargetKB };

/// The command line of pixtrimmo-batch, parsed.
struct BatchOptions {
    SizeMode mode = SizeMode::None;
    std::uint32_t size = 0;  // pixels; kilobytes for TargetKB
    std::string source;      // absolute, ends with '/'
    std::string destination; // absolute, ends with '/'; empty = derived from the source
    bool overwrite = false;
    std::string stampText;
    bool verbose = false;               // every status text on a line of its own
    bool fullDecode = false;            // JPEG sources decoded without DCT scaling
    int jobs = 0;                       // worker processes; 0 = one per core
    std::uint32_t memoryLimitMiB = 0;   // per worker; 0 = half the memory over the workers
    std::uint32_t timeLimitSeconds = 0; // per file; 0 = 120 s
    std::string filesFrom;              // a file listing the files to convert, "-" = standard input
    bool jsonReport = false;    // the report as JSON on standard output, all else on standard error
    int quality = 75;           // JPEG quality, 1 to 100
    bool noEnlarge = false;     // smaller pictures keep their size
    bool stripGps = false;      // the GPS directory is left out
    bool strip = false;         // only the colour profile is kept
    bool toSrgb = false;        // every profiled picture converted to sRGB
    bool dryRun = false;        // list, write nothing
    bool quiet = false;         // only errors
    bool nullSeparated = false; // --files-from paths end with NUL
    bool update = false;        // only missing destinations and those older than their source
    bool help = false;
    bool version = false;
};

/// The outcome of parsing: options, or an error text for the usage message.
struct ParseResult {
    BatchOptions options;
    std::string error; // empty when the command line is good
};

/// Parses the arguments (without the program name) as getopt_long does:
/// "--name value", "--name=value", short forms ("-e 800", "-e800", "-fv"),
/// and "--" before a source that starts with '-'. Checks that the source is
/// a folder.
ParseResult ParseBatchArguments(const std::vector<std::string>& args);

/// The paths listed in the file `name` ("-" = standard input), one a line,
/// without line ends (LF or CR LF), or each ended by a NUL byte when
/// `nullSeparated`; empty ones are dropped. On failure, `error` tells why.
std::vector<std::string> ReadListedFiles(const std::string& name, std::string& error,
                                         bool nullSeparated = false);

/// The usage text printed by --help and after a bad command line.
std::string UsageText();

} // namespace pixtrimmo
