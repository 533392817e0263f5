/*
 * Turns the arguments of the batch tool into a set of options or one error text. getopt_long
 * splits the words into option codes; each code with its value is then checked against a table of
 * number ranges or sets a field, and the first refusal ends the parse. Checks that concern several
 * options, and those on the folders, wait until the whole line is read, since options may come in
 * any order. The file list is read by a separate function, which the parse does not call.
 */
#include "cli/BatchOptions.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>

#include <getopt.h>

#include "platform/FileSystem.h"

namespace pixtrimmo {

namespace fs = std::filesystem;

namespace {

// Options without a short form.
enum LongOnly : int {
    // Starts above the range of a char, so that no code here can equal a short option's letter in
    // the switches below.
    kFullDecode = 256,
    kMemoryLimit,
    kTimeLimit,
    kReport,
    kStamp,
    kNoEnlarge,
    kStripGps,
    kStrip,
    kToSrgb,
    kProgressive,
};

// -q is quiet, as in most tools; the quality is -Q. -h is help, so the
// height is -H.
constexpr char kShortOptions[] = ":w:H:e:k:d:fvj:T:Q:qn0uhV";

// With a null flag field getopt_long returns the last field, so "--width 800" and "-w 800" both
// arrive as 'w'. The error texts take their option names from this table too. A new entry also
// needs a case in TakeOption, or it is accepted without effect. The row of zeros ends the table
// for getopt_long.
constexpr option kLongOptions[] = {
    {"width", required_argument, nullptr, 'w'},
    {"height", required_argument, nullptr, 'H'},
    {"edge", required_argument, nullptr, 'e'},
    {"target-kb", required_argument, nullptr, 'k'},
    {"dest", required_argument, nullptr, 'd'},
    {"overwrite", no_argument, nullptr, 'f'},
    {"stamp", required_argument, nullptr, kStamp},
    {"verbose", no_argument, nullptr, 'v'},
    {"full-decode", no_argument, nullptr, kFullDecode},
    {"jobs", required_argument, nullptr, 'j'},
    {"memory-limit", required_argument, nullptr, kMemoryLimit},
    {"time-limit", required_argument, nullptr, kTimeLimit},
    {"files-from", required_argument, nullptr, 'T'},
    {"null", no_argument, nullptr, '0'},
    {"report", required_argument, nullptr, kReport},
    {"quality", required_argument, nullptr, 'Q'},
    {"no-enlarge", no_argument, nullptr, kNoEnlarge},
    {"progressive", no_argument, nullptr, kProgressive},
    {"strip-gps", no_argument, nullptr, kStripGps},
    {"strip", no_argument, nullptr, kStrip},
    {"to-srgb", no_argument, nullptr, kToSrgb},
    {"dry-run", no_argument, nullptr, 'n'},
    {"quiet", no_argument, nullptr, 'q'},
    {"update", no_argument, nullptr, 'u'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

/// The long name of an option's code, as "--name".
std::string OptionName(int code) {
    // The closing row has a null name and must be skipped, as building a string from it would be
    // undefined.
    for (const option& o : kLongOptions)
        if (o.name && o.val == code)
            return std::string("--") + o.name;
    return std::string("-") + static_cast<char>(code);
}

/// A number option: its code, the values it takes.
struct NumberOption {
    // Both bounds are inclusive. `code` is the value getopt_long returns, a letter or a LongOnly
    // constant.
    int code;
    std::uint32_t min;
    std::uint32_t max;
};

// JPEG pictures have at most 65500 pixels per side; the window offers 5 to
// 2048 kilobytes.
constexpr NumberOption NumberOptions[] = {
    {'w', 1, 65500},
    {'H', 1, 65500},
    {'e', 1, 65500},
    {'k', 1, 4194304},
    {'j', 0, 256},                  // 0: one per core
    {kMemoryLimit, 64, 1u << 22},   // MiB per worker
    {kTimeLimit, 1, 7 * 24 * 3600}, // seconds per file
    {'Q', 1, 100},
};

// Null means that the option takes no number; TakeOption and MissingValue choose their branch by
// it.
const NumberOption* FindNumberOption(int code) {
    for (const NumberOption& option : NumberOptions)
        if (option.code == code)
            return &option;
    return nullptr;
}

// Accepts plain decimal digits only. "800px" fails because parsing stops before the end of the
// text, "-5", "+5" and " 5" because they do not start with a digit, and a number too large for 32
// bits because from_chars reports it as out of range. "0800" is taken as 800.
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
    // Works on the text of the path alone: with /data as the current folder, "a/../pics" becomes
    // "/data/pics/". Symbolic links are not resolved, which is why the parse compares the two
    // folders with SameFile and not by their strings.
    std::string path = fs::absolute(fs::path(text)).lexically_normal().string();
    // The root folder already ends with a slash and stays "/".
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

// For 'Q' this gives "--quality needs a whole number from 1 to 100".
std::string NumberError(const NumberOption& option) {
    return OptionName(option.code) + " needs a whole number from " + std::to_string(option.min) +
           " to " + std::to_string(option.max);
}

/// The error for an option that lacks its value.
std::string MissingValue(int code) {
    // A number option gets the same text whether its value is missing or out of range, so the user
    // sees the range either way.
    if (const NumberOption* number = FindNumberOption(code))
        return NumberError(*number);
    switch (code) {
    case 'T':
        return "--files-from needs a file (- for standard input)";
    case kReport:
        return "--report takes json";
    default:
        return OptionName(code) + " needs a value";
    }
}

/// Takes one option with its value; an error text when it is refused.
std::string TakeOption(int code, const std::string& value, BatchOptions& o) {
    // The range check comes before anything is stored, so a refused number leaves `o` as it was.
    if (const NumberOption* number = FindNumberOption(code)) {
        const auto n = ParseNumber(value, number->min, number->max);
        if (!n)
            return NumberError(*number);
        SizeMode size = SizeMode::None;
        // Only the four size options leave this switch by `break` and go on to the shared code
        // below; the others store their number and return.
        switch (code) {
        case 'w':
            size = SizeMode::Width;
            break;
        case 'H':
            size = SizeMode::Height;
            break;
        case 'e':
            size = SizeMode::Edge;
            break;
        case 'k':
            size = SizeMode::TargetKB;
            break;
        case 'j':
            o.jobs = static_cast<int>(*n);
            return {};
        case kMemoryLimit:
            o.memoryLimitMiB = *n;
            return {};
        case kTimeLimit:
            o.timeLimitSeconds = *n;
            return {};
        case 'Q':
            o.quality = static_cast<int>(*n);
            return {};
        default:
            return {};
        }
        // The mode doubles as the mark that a size was given. Giving the same option twice, as in
        // "-w 800 -w 800", is therefore refused too.
        if (o.mode != SizeMode::None)
            return "give only one of --width, --height, --edge and --target-kb";
        o.mode = size;
        o.size = *n;
        return {};
    }
    switch (code) {
    case 'd':
    case kStamp:
        // getopt_long lets an empty value through ("--dest="). It is refused here because an empty
        // destination means one derived from the source.
        if (value.empty())
            return MissingValue(code);
        (code == 'd' ? o.destination : o.stampText) = value;
        break;
    case 'T':
        if (value.empty())
            return MissingValue(code);
        o.filesFrom = value;
        break;
    case kReport:
        // Only the exact word "json" is taken; any other value gets the text for a missing one.
        if (value != "json")
            return MissingValue(code);
        o.jsonReport = true;
        break;
    case 'f':
        o.overwrite = true;
        break;
    case 'v':
        o.verbose = true;
        break;
    case kFullDecode:
        o.fullDecode = true;
        break;
    case '0':
        o.nullSeparated = true;
        break;
    case kNoEnlarge:
        o.noEnlarge = true;
        break;
    case kProgressive:
        o.progressive = true;
        break;
    case kStripGps:
        o.stripGps = true;
        break;
    case kStrip:
        o.strip = true;
        break;
    case kToSrgb:
        o.toSrgb = true;
        break;
    case 'n':
        o.dryRun = true;
        break;
    case 'q':
        o.quiet = true;
        break;
    case 'u':
        o.update = true;
        break;
    // Help, version and getopt's own error codes never get here: the parse loop deals with them
    // first.
    default:
        break;
    }
    return {};
}

/// Why getopt refused an option: `code` is 0 for an unknown long option (the
/// word just taken), a known option's code for one given a value it does not
/// take ("--overwrite=yes"), else the unknown short option.
std::string RefusedOption(const std::string& word, int code) {
    // The value is cut off: "--colour=3" is reported as "unknown option --colour". Without '=' the
    // search finds nothing and the whole word stays.
    if (code == 0)
        return "unknown option " + word.substr(0, word.find('='));
    // Every short option also has a row in this table, so a letter that matches no row is truly
    // unknown.
    for (const option& known : kLongOptions)
        if (known.name && known.val == code)
            return OptionName(code) + " takes no value";
    return std::string("unknown option -") + static_cast<char>(code);
}

} // namespace

ParseResult ParseBatchArguments(const std::vector<std::string>& args) {
    ParseResult result;
    BatchOptions& o = result.options;
    // getopt_long skips the first word as the program's name, so one is put in front of the
    // arguments.
    std::vector<std::string> words{"pixtrimmo-batch"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // getopt_long wants writable char pointers, which here point into the strings of `words`;
    // `words` must not grow or change after this loop.
    for (std::string& word : words)
        argv.push_back(word.data());
    // The closing null is expected of an argv array but not counted in argc, and it is left out
    // again when the operands are copied.
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    // In glibc, 0 also resets the hidden position inside a group such as "-fv", which 1 would not.
    // This state is global, so two parses must not run at the same time.
    optind = 0; // a fresh scan
    opterr = 0; // the errors are told here
    for (;;) {
        const int code = getopt_long(argc, argv.data(), kShortOptions, kLongOptions, nullptr);
        if (code == -1)
            break;
        // Returns before the checks below, so "-h" needs neither a size nor a source. An error
        // further left still wins: "-w 0 -h" reports the width.
        if (code == 'h' || code == 'V') {
            (code == 'h' ? o.help : o.version) = true;
            return result;
        }
        // The colon that opens kShortOptions makes getopt_long return ':' for a missing value
        // instead of '?'; optopt then holds the option's code.
        if (code == ':') {
            result.error = MissingValue(optopt);
            return result;
        }
        if (code == '?') {
            // optind already points past a refused long option, so the word before it is the one
            // to name.
            result.error = RefusedOption(argv[optind - 1], optopt);
            return result;
        }
        // optarg is null for an option without a value, and a std::string must not be built from
        // null.
        result.error = TakeOption(code, optarg ? optarg : "", o);
        if (!result.error.empty())
            return result;
    }
    // getopt moved the operands behind the options.
    const std::vector<std::string> positional(argv.begin() + optind, argv.end() - 1);

    if (o.mode == SizeMode::None) {
        result.error = "give one of --width, --height, --edge and --target-kb";
        return result;
    }
    if (o.strip && o.stripGps) {
        result.error = "give only one of --strip and --strip-gps";
        return result;
    }
    // NUL endings only have a meaning for a list of files; alone the option would do nothing.
    if (o.nullSeparated && o.filesFrom.empty()) {
        result.error = "--null needs --files-from";
        return result;
    }
    // By now getopt_long has sorted the operands to the end, so "-w 800 pics -f" also leaves just
    // "pics" here.
    if (positional.size() != 1) {
        result.error = positional.empty() ? "no source folder given" : "give one source folder";
        return result;
    }
    if (!DirectoryExists(positional[0])) {
        result.error = "source folder not found: " + positional[0];
        return result;
    }
    o.source = FolderPath(positional[0]);
    // An empty destination stays empty, which tells later code to derive one from the source.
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

// `error` is written only on failure and never cleared, so the caller passes it in empty and tests
// it afterwards.
std::vector<std::string> ReadListedFiles(const std::string& name, std::string& error,
                                         bool nullSeparated) {
    std::ifstream file;
    if (name != "-") {
        // Binary mode leaves the bytes of the paths as they are; line ends are handled below.
        file.open(name, std::ios::binary);
        if (!file) {
            error = "cannot read the file list " + name + ": " + std::strerror(errno);
            return {};
        }
    }
    std::istream& in = name == "-" ? std::cin : file;
    std::vector<std::string> paths;
    // A last path without a closing line end or NUL is still delivered.
    for (std::string line; std::getline(in, line, nullSeparated ? '\0' : '\n');) {
        // "a.jpg" followed by CR LF arrives with the CR still on it. With NUL endings a CR belongs
        // to the file name and is kept.
        if (!nullSeparated && !line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            paths.push_back(line);
    }
    // Reaching the end also sets the stream's fail state, so only bad() tells a read error from a
    // normal end. The paths read before the error are still returned.
    if (in.bad())
        error = "cannot read the file list " + name;
    return paths;
}

// The defaults and ranges quoted here, such as quality 1 to 100 with 75 as default, are plain
// text. They repeat NumberOptions and the initial values in BatchOptions and must be changed
// together with them.
std::string UsageText() {
    return "Usage: pixtrimmo-batch (-w N | -H N | -e N | -k N) [OPTION]... [--] SOURCE\n"
           "       pixtrimmo-batch --help | --version\n"
           "\n"
           "Shrinks every picture in the folder tree SOURCE and writes it as a JPEG into\n"
           "a mirrored tree, by default beside SOURCE in SOURCE_MAXWIDTHN, SOURCE_MAXHEIGHTN,\n"
           "SOURCE_MAXSIZEN or \"SOURCE_SIZEN kB\".\n"
           "\n"
           "Size (one of them):\n"
           "  -w, --width N       scale every picture to N pixels wide\n"
           "  -H, --height N      scale every picture to N pixels high\n"
           "  -e, --edge N        scale the longer side of every picture to N pixels\n"
           "  -k, --target-kb N   write every picture as a JPEG of at most N kilobytes and\n"
           "                      not much less, scaled down in at most twenty trials when\n"
           "                      it is larger at full size\n"
           "\n"
           "Pictures:\n"
           "  -Q, --quality N     JPEG quality from 1 to 100 (default 75)\n"
           "      --no-enlarge    write a picture smaller than the asked size at its own\n"
           "                      size instead of enlarging it\n"
           "      --progressive   write progressive JPEGs, which show the whole picture\n"
           "                      early while they load\n"
           "      --strip-gps     leave out the GPS position, keep all other metadata\n"
           "      --strip         leave out EXIF, IPTC, XMP and the comment; the colour\n"
           "                      profile is kept\n"
           "      --to-srgb       convert every picture with a colour profile to sRGB, for\n"
           "                      the web; by default an RGB profile is kept as it is\n"
           "      --stamp TEXT    draw TEXT into the top and bottom left corner of every\n"
           "                      picture\n"
           "      --full-decode   decode JPEG sources at full size and scale with the box\n"
           "                      filter (by default they are decoded at the smallest scale\n"
           "                      that still covers the new size and scaled with Lanczos-3)\n"
           "\n"
           "Files:\n"
           "  -d, --dest DIR      write into DIR instead; a DIR inside SOURCE is left out\n"
           "                      of the pictures, and no file of SOURCE that the run did\n"
           "                      not write is ever replaced\n"
           "  -f, --overwrite     replace destination files that exist\n"
           "  -u, --update        replace a destination file only when it is older than\n"
           "                      its source; write the missing ones\n"
           "  -n, --dry-run       list every picture with its destination, the clashes and\n"
           "                      the refusals, and write nothing\n"
           "  -T, --files-from FILE\n"
           "                      convert only the files listed in FILE (- for standard\n"
           "                      input), one path a line, absolute or relative to SOURCE,\n"
           "                      each into its place in the mirrored tree; paths outside\n"
           "                      SOURCE are skipped\n"
           "  -0, --null          the paths of --files-from end with a NUL byte instead\n"
           "                      (find -print0)\n"
           "\n"
           "Run:\n"
           "  -j, --jobs N        convert in N worker processes (default 0: one per core)\n"
           "      --memory-limit MIB\n"
           "                      memory of one worker (default: half the memory over the\n"
           "                      workers); a picture that needs more is logged and skipped\n"
           "      --time-limit SECONDS\n"
           "                      time of one file before its worker is stopped (default\n"
           "                      120, plus 1 s per 10 megapixels of the picture)\n"
           "  -v, --verbose       print every step (file, trial) on a line of its own\n"
           "  -q, --quiet         print only errors\n"
           "      --report json   print the run's report (options, totals, every file with\n"
           "                      its sizes and time, problems) as JSON on standard output;\n"
           "                      everything else goes to standard error\n"
           "  -V, --version       show the program's version\n"
           "  -h, --help          show this text\n"
           "\n"
           "An argument after -- is the source folder, also when it starts with '-'.\n"
           "\n"
           "Exit status: 0 when the run took place without problems (also when there was\n"
           "nothing to do), 1 when problems were logged (the run log is printed at the\n"
           "end), 2 on a bad command line, a file list that cannot be read or a refused\n"
           "run (a destination that is the source folder), 130 when interrupted.\n";
}

} // namespace pixtrimmo
