/*
 * Answers the questions that depend on a run's mode from the request alone, without changing
 * anything. destinationOf sorts out unsupported files in the window's runs and leaves the path
 * itself to destinationFor. interactive() also decides whether endOfRun tells the observer
 * anything.
 */
#include "engine/run/RunPolicy.h"

#include "engine/run/RunSteps.h"
#include "files/FileLists.h"
#include "files/PathRules.h"

namespace pixtrimmo {

std::string RunPolicy::fileMask() const {
    switch (r_.mode) {
    case RunMode::EdgeLimits:
        return "";
    case RunMode::TargetKB:
        return r_.fileMask;
    case RunMode::UnattendedBmp:
        return "bmp";
    case RunMode::UnattendedJpeg:
        break;
    }
    return "jpg";
}

std::string RunPolicy::destinationFor(const std::string& path) const {
    const std::string destination = RelativeDestination(path, r_.source, r_.destination);
    switch (r_.mode) {
    case RunMode::EdgeLimits:
        // Applies to JPEG sources too: "a.jpeg" becomes "a.jpg".
        return ReplaceExtension(destination, "jpg");
    case RunMode::TargetKB:
        // JPEG sources keep their name, all others take the extension "jpg".
        return IsJpegExtension(LowerExtension(path)) ? destination
                                                     : ReplaceExtension(destination, "jpg");
    case RunMode::UnattendedBmp:
        return LowerExtension(destination) == ".bmp" ? ReplaceExtension(destination, "jpg")
                                                     : destination;
    case RunMode::UnattendedJpeg:
        break;
    }
    return destination;
}

std::string RunPolicy::destinationOf(const std::string& path) const {
    // Only the window's runs need this test; the unattended modes already list by a fixed
    // extension.
    if (interactive() && !IsSupportedImageFile(path))
        return {};
    return destinationFor(path);
}

bool RunPolicy::interactive() const {
    return r_.mode == RunMode::EdgeLimits || r_.mode == RunMode::TargetKB;
}

EntryEnd RunPolicy::afterFailure() const {
    return r_.mode == RunMode::EdgeLimits ? EntryEnd::Skipped : EntryEnd::NextEntry;
}

void RunPolicy::endOfRun(bool cancelled, int filesAnnounced, int filesWritten,
                         RunObserver& observer) const {
    if (!interactive())
        return;
    // Returns early, so a cancelled run is not also reported as having had nothing to do.
    if (cancelled) {
        observer.status({StatusKind::Cancelled, r_.mode, {}, 0, 0, 0, filesWritten});
        return;
    }
    // Sent even when no file was written; NothingDone then follows it.
    observer.status({StatusKind::AllResized, r_.mode, r_.source, 0, 0, 0, filesWritten});
    if (r_.mode == RunMode::EdgeLimits && filesAnnounced == 0)
        observer.problem({ProblemKind::NothingDone, r_.source, {}});
}

} // namespace pixtrimmo
