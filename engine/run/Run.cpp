/*
 * Takes a request from its raw form to a started run. RunCheckedTree first refuses what cannot be
 * run, then fills in a missing destination, compares it with the source folder, removes leftovers
 * and only then hands over to RunTree; each step relies on the one before. The remaining functions
 * build a request, choose the converter for a mode and read a filter's name.
 */
#include "engine/run/RunModes.h"

#include <algorithm>
#include <cctype>

#include "files/PathRules.h"
#include "engine/run/RunModes.h"
#include "engine/run/TreeRun.h"
#include "engine/run/RunSafety.h"
#include "platform/TemporaryFile.h"

namespace pixtrimmo {

namespace {

// 800 and 800 give "_MAXSIZE800", 800 and 0 give "_MAXWIDTH800", 0 and 600 give "_MAXHEIGHT600".
// Two different limits above 0 have no suffix of their own; RunCheckedTree refuses them
// beforehand.
std::string EdgeSuffix(std::uint32_t maxWidth, std::uint32_t maxHeight) {
    if (maxWidth == maxHeight)
        return "_MAXSIZE" + std::to_string(maxWidth);
    if (maxHeight == 0)
        return "_MAXWIDTH" + std::to_string(maxWidth);
    return "_MAXHEIGHT" + std::to_string(maxHeight);
}

std::string Suffix(const RunRequest& r) {
    switch (r.mode) {
    case RunMode::EdgeLimits:
        return EdgeSuffix(r.maxWidth, r.maxHeight);
    case RunMode::TargetKB:
        return "_SIZE" + std::to_string(r.targetKB) + " kB";
    case RunMode::UnattendedBmp:
    case RunMode::UnattendedJpeg:
        break;
    }
    return "_SIZE" + std::to_string(r.pixelSize);
}

/// The refusal code of a request the run cannot take; 0 when it is fine.
int Refusal(const RunRequest& r) {
    switch (r.mode) {
    case RunMode::EdgeLimits:
        if (r.source.empty() || (r.maxWidth > 0 && r.maxHeight > 0 && r.maxWidth != r.maxHeight))
            return -26001;
        return 0;
    case RunMode::TargetKB:
        return r.source.empty() ? -26101 : 0;
    case RunMode::UnattendedBmp:
        return r.source.empty() ? 200301 : 0;
    case RunMode::UnattendedJpeg:
        // Both ends of the range are allowed. The size is tested before the source, so a request
        // wrong in both gets 200201.
        if (r.pixelSize < 1 || r.pixelSize > 10000)
            return 200201;
        return r.source.empty() ? 200204 : 0;
    }
    return 0;
}

} // namespace

ScaleFilter ScaleFilterNamed(const std::string& name) {
    std::string lower = name;
    // The character goes through unsigned char because std::tolower is undefined for negative
    // values other than EOF. "BOX" and "box" match; other names, the empty one included, mean
    // Lanczos3.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower == "box" ? ScaleFilter::Box : ScaleFilter::Lanczos3;
}

RunRequest WithDestination(RunRequest request) {
    if (request.destination.empty())
        request.destination = DestinationFolderFor(request.source, Suffix(request));
    return request;
}

RunRequest TreeRequest(RunMode mode, const std::string& source, const std::string& destination,
                       const std::string& stampText, std::uint8_t stampPosition, bool overwrite,
                       bool silent) {
    RunRequest request;
    request.mode = mode;
    request.source = source;
    request.destination = destination;
    request.stampText = stampText;
    request.stampPosition = stampPosition;
    request.overwrite = overwrite;
    request.silent = silent;
    return request;
}

RunReport RunCheckedTree(const RunRequest& given, RunObserver& observer,
                         const std::atomic<bool>& cancel, const ConvertEntries& convert) {
    // The code travels in the report alone; the observer hears nothing of it.
    if (const int refused = Refusal(given)) {
        RunReport report;
        report.result = refused;
        return report;
    }
    // Has to come before the folder check, which would otherwise compare the source with an empty
    // destination.
    const RunRequest request = WithDestination(given);
    // The source files are never written: a destination that is the source
    // folder, by whatever path, is refused before anything happens.
    if (DestinationIsSourceFolder(request)) {
        RunReport report;
        report.result = SameFolderRefusal(request.mode);
        report.problems.push_back({ProblemKind::SameFolder, request.destination, request.source});
        observer.problem(report.problems.back());
        return report;
    }
    // Leftovers of runs that were killed while they wrote.
    if (!request.dryRun)
        RemoveStaleTemporaries(request.destination);
    return RunTree(request, observer, cancel, convert);
}

std::unique_ptr<FileConverter> MakeFileConverter(RunMode mode) {
    switch (mode) {
    case RunMode::EdgeLimits:
        return MakeEdgeConverter();
    case RunMode::TargetKB:
        return MakeSizeConverter();
    case RunMode::UnattendedBmp:
        return MakeUnattendedBmpConverter();
    case RunMode::UnattendedJpeg:
        break;
    }
    return MakeUnattendedJpegConverter();
}

} // namespace pixtrimmo
