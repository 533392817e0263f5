#include "cli/BatchOptions.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>

#include "platform/FileSystem.h"

namespace fs = std::filesystem;

namespace {

/// A size option: its name, its mode and the values it takes.
struct SizeOption {
    const char* name;
    SizeMode mode;
    std::uint32_t min;
    std::uint32_t max;
};

// JPEG pictures have at most 65500 pixels per side.
constexpr SizeOption SizeOptions[] = {
    {"--width", SizeMode::Width, 1, 65500},
    {"--height", SizeMode::Height, 1, 65500},
    {"--edge", SizeMode::Edge, 1, 65500},
    // Kilobytes of each written file; the window offers 5 to 2048.
    {"--target-kb", SizeMode::TargetKB, 1, 4194304},
};

/// A limit of the workers: its name and the values it takes.
struct LimitOption {
    const char* name;
    std::uint32_t min;
    std::uint32_t max;
};

constexpr LimitOption LimitOptions[] = {
    {"--jobs", 0, 256},                 // 0: one per core
    {"--memory-limit", 64, 1u << 22},   // MiB per worker
    {"--time-limit", 1, 7 * 24 * 3600}, // seconds per file
};

const LimitOption* FindLimit(const std::string& name) {
    for (const LimitOption& option : LimitOptions)
        if (name == option.name)
            return &option;
    return nullptr;
}

std::optional<std::uint32_t> ParseNumber(const std::string& text, std::uint32_t min,
                                         std::uint32_t max) {
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || text.empty() || value < min || value > max)
        return std::nullopt;
    return value;
}

/// An absolute, normalised folder path ending with '/'.
std::string FolderPath(const std::string& text) {
    std::string path = fs::absolute(fs::path(text)).lexically_normal().string();
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

} // namespace

ParseResult ParseBatchArguments(const std::vector<std::string>& args) {
    ParseResult result;
    BatchOptions& o = result.options;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::optional<std::string> inlineValue;
        if (arg.rfind("--", 0) == 0) {
            std::size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                inlineValue = arg.substr(eq + 1);
                arg.erase(eq);
            }
        }
        auto value = [&]() -> std::optional<std::string> {
            if (inlineValue)
                return inlineValue;
            if (i + 1 < args.size())
                return args[++i];
            return std::nullopt;
        };

        if (arg == "--help" || arg == "-h") {
            o.help = true;
            return result;
        }
        if (arg == "--version" && !inlineValue) {
            o.version = true;
            return result;
        }
        if (arg == "--overwrite" && !inlineValue) {
            o.overwrite = true;
            continue;
        }
        if (arg == "--verbose" && !inlineValue) {
            o.verbose = true;
            continue;
        }
        if (arg == "--full-decode" && !inlineValue) {
            o.fullDecode = true;
            continue;
        }
        if (arg == "--files-from") {
            auto v = value();
            if (!v || v->empty()) {
                result.error = "--files-from needs a file (- for standard input)";
                return result;
            }
            o.filesFrom = *v;
            continue;
        }
        if (arg == "--report") {
            auto v = value();
            if (!v || *v != "json") {
                result.error = "--report takes json";
                return result;
            }
            o.jsonReport = true;
            continue;
        }
        if (arg == "--dest" || arg == "--stamp") {
            auto v = value();
            if (!v || v->empty()) {
                result.error = arg + " needs a value";
                return result;
            }
            (arg == "--dest" ? o.destination : o.stampText) = *v;
            continue;
        }
        if (const LimitOption* limit = FindLimit(arg)) {
            auto v = value();
            auto number = v ? ParseNumber(*v, limit->min, limit->max) : std::nullopt;
            if (!number) {
                result.error = arg + " needs a whole number from " + std::to_string(limit->min) +
                               " to " + std::to_string(limit->max);
                return result;
            }
            if (arg == "--jobs")
                o.jobs = static_cast<int>(*number);
            else if (arg == "--memory-limit")
                o.memoryLimitMiB = *number;
            else
                o.timeLimitSeconds = *number;
            continue;
        }
        const SizeOption* sizeOption = nullptr;
        for (const SizeOption& candidate : SizeOptions)
            if (arg == candidate.name)
                sizeOption = &candidate;
        if (sizeOption) {
            if (o.mode != SizeMode::None) {
                result.error = "give only one of --width, --height, --edge and --target-kb";
                return result;
            }
            auto v = value();
            auto number = v ? ParseNumber(*v, sizeOption->min, sizeOption->max) : std::nullopt;
            if (!number) {
                result.error = arg + " needs a whole number from " +
                               std::to_string(sizeOption->min) + " to " +
                               std::to_string(sizeOption->max);
                return result;
            }
            o.mode = sizeOption->mode;
            o.size = *number;
            continue;
        }
        if (arg.size() > 1 && arg[0] == '-') {
            result.error = "unknown option " + args[i];
            return result;
        }
        positional.push_back(args[i]);
    }

    if (o.mode == SizeMode::None) {
        result.error = "give one of --width, --height, --edge and --target-kb";
        return result;
    }
    if (positional.size() != 1) {
        result.error = positional.empty() ? "no source folder given" : "give one source folder";
        return result;
    }
    if (!DirectoryExists(positional[0])) {
        result.error = "source folder not found: " + positional[0];
        return result;
    }
    o.source = FolderPath(positional[0]);
    if (!o.destination.empty()) {
        o.destination = FolderPath(o.destination);
        // The source files are never written: the same folder by any path
        // (a link, another spelling) is refused.
        if (SameFile(o.destination, o.source)) {
            result.error = "the destination must not be the source folder";
            return result;
        }
    }
    return result;
}

std::vector<std::string> ReadListedFiles(const std::string& name, std::string& error) {
    std::ifstream file;
    if (name != "-") {
        file.open(name, std::ios::binary);
        if (!file) {
            error = "cannot read the file list " + name + ": " + std::strerror(errno);
            return {};
        }
    }
    std::istream& in = name == "-" ? std::cin : file;
    std::vector<std::string> paths;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            paths.push_back(line);
    }
    if (in.bad())
        error = "cannot read the file list " + name;
    return paths;
}

std::string UsageText() {
    return "Usage: pixtrimmo-batch (--width N | --height N | --edge N | --target-kb N)\n"
           "                       [--dest DIR] [--overwrite] [--stamp TEXT] [--verbose]\n"
           "                       [--full-decode] [--jobs N] [--memory-limit MIB]\n"
           "                       [--time-limit SECONDS] [--files-from FILE]\n"
           "                       [--report json] SOURCE\n"
           "       pixtrimmo-batch --help | --version\n"
           "\n"
           "Shrinks every picture in the folder tree SOURCE and writes it as a JPEG into\n"
           "a mirrored tree, by default beside SOURCE in SOURCE_MAXWIDTHN, SOURCE_MAXHEIGHTN,\n"
           "SOURCE_MAXSIZEN or \"SOURCE_SIZEN kB\".\n"
           "\n"
           "  --width N     scale every picture to N pixels wide\n"
           "  --height N    scale every picture to N pixels high\n"
           "  --edge N      scale the longer side of every picture to N pixels\n"
           "  --target-kb N write every picture as a JPEG of about N kilobytes, scaled\n"
           "                down in at most twenty trials when it is larger at full size\n"
           "  --dest DIR    write into DIR instead\n"
           "  --overwrite   replace destination files that exist\n"
           "  --stamp TEXT  draw TEXT into the top and bottom left corner of every picture\n"
           "  --verbose     print every step (file, trial) on a line of its own\n"
           "  --full-decode decode JPEG sources at full size (by default they are decoded\n"
           "                at the smallest scale that still covers the new size)\n"
           "  --jobs N      convert in N worker processes (default 0: one per core)\n"
           "  --memory-limit MIB\n"
           "                memory of one worker (default: half the memory over the\n"
           "                workers); a picture that needs more is logged and skipped\n"
           "  --time-limit SECONDS\n"
           "                time of one file before its worker is stopped (default 120,\n"
           "                plus 1 s per 10 megapixels of the picture)\n"
           "  --files-from FILE\n"
           "                convert only the files listed in FILE (- for standard input),\n"
           "                one path a line, absolute or relative to SOURCE, each into its\n"
           "                place in the mirrored tree; paths outside SOURCE are skipped\n"
           "  --report json print the run's report (files written and skipped, problems)\n"
           "                as JSON on standard output; everything else goes to standard\n"
           "                error\n"
           "  --version     show the program's version\n"
           "  --help        show this text\n"
           "\n"
           "Exit status: 0 when the run took place without problems, 1 when problems were\n"
           "logged (the run log is printed at the end), 2 on a bad command line, a file\n"
           "list that cannot be read or a refused run (a destination that is the source\n"
           "folder), 130 when interrupted.\n";
}
