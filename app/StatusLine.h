#pragma once

#include <string>

#include "engine/run/RunTypes.h"
#include "settings/Captions.h"

namespace pixtrimmo {

/// What the status bar tells, as a fact; shown in the window's language.
struct StatusLine {
    enum class Kind {
        Initial,      // nothing done yet
        FolderChosen, // a source folder was chosen
        Renamed,      // `count` camera files were renamed
        Run,          // a run's status
    };
    Kind kind = Kind::Initial;
    int count = 0;
    RunStatus run{};
};

/// The status bar's text in the language of `captions`; the German captions
/// give the program's German texts exactly.
std::string StatusCaption(const StatusLine& line, const Captions& captions);

} // namespace pixtrimmo
