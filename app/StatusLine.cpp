#include "app/StatusLine.h"

namespace pixtrimmo {

namespace {

// A trial of the file-size search: name, two blanks, "No n - test Size:  w x h".
std::string TrialStatusText(const std::string& fileName, int trial, std::int64_t width,
                            std::int64_t height) {
    return fileName + "  No " + std::to_string(trial) + " - test Size:  " + std::to_string(width) +
           " x " + std::to_string(height);
}

/// What the run wrote, said after its end text.
std::string WrittenCaption(const RunStatus& s, const Captions& captions) {
    return s.written > 0 ? FillIn(captions.StatusFilesWritten, std::to_string(s.written))
                         : captions.StatusNoFileWritten;
}

std::string RunCaption(const RunStatus& s, const Captions& captions) {
    switch (s.kind) {
    case StatusKind::FileName:
    case StatusKind::OtherFile:
        return s.name;
    case StatusKind::Trial:
        return TrialStatusText(s.name, s.trial, s.width, s.height);
    case StatusKind::AllResized:
        // The German file-size run writes "Letze" where the edge-length run
        // writes "Letzte".
        if (s.mode == RunMode::TargetKB &&
            captions.StatusTreeResized == DefaultCaptions().StatusTreeResized &&
            captions.StatusTreeResized.rfind("Letzte", 0) == 0)
            return "Letze" + captions.StatusTreeResized.substr(6) + s.name +
                   WrittenCaption(s, captions);
        return captions.StatusTreeResized + s.name + WrittenCaption(s, captions);
    case StatusKind::Cancelled:
        break;
    }
    return captions.StatusCancelled + WrittenCaption(s, captions);
}

} // namespace

std::string StatusCaption(const StatusLine& line, const Captions& captions) {
    switch (line.kind) {
    case StatusLine::Kind::Initial:
        return captions.StatusBar;
    case StatusLine::Kind::FolderChosen:
        return captions.StatusFolderChosen;
    case StatusLine::Kind::Renamed:
        return FillIn(captions.StatusRenamed, std::to_string(line.count));
    case StatusLine::Kind::Run:
        break;
    }
    return RunCaption(line.run, captions);
}

} // namespace pixtrimmo
