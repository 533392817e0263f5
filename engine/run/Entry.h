#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/codecs/PictureSize.h"
#include "engine/codecs/Thumbnail.h"
#include "engine/run/RunPolicy.h"
#include "engine/run/RunSteps.h"
#include "engine/run/RunTypes.h"
#include "platform/FileSystem.h"

namespace pixtrimmo {

/// One file of a run as the run sets it out: where it comes from, where its
/// file goes, and the source in hand while it is converted.
struct Entry {
    const RunRequest& request;
    int index = 0; // in the run's file list
    int total = 0; // files in the list
    std::string source;
    std::string destination;
    bool picture = true;          // a supported picture
    std::optional<FileTime> date; // the source's modification time, for its file
    /// The source, opened and inspected once, let go with the entry.
    mutable SourceInHand inHand;
};

/// What a converter made of an entry.
struct Made {
    /// How the entry ends; with a file, how it ends once the file is written.
    EntryEnd end = EntryEnd::Skipped;
    std::vector<std::uint8_t> file; // the encoded file; empty when none is written
    PictureSize in;                 // the source's size, when it was read
    PictureSize out;                // the size of the file's picture
    int trials = 0;                 // pictures encoded to find the file's size
    Thumbnail thumbnail;            // of the file, upright, when the request asks for one
};

/// How an entry ended, as the run counts and reports it.
struct EntryResult {
    EntryEnd end = EntryEnd::Skipped;
    std::string destination;
    bool written = false;      // a file was written in this run
    bool keptExisting = false; // the destination existed and was kept
    bool picture = true;       // false for a file that is no supported picture
    int widthIn = 0;           // the source's size, when it was read
    int heightIn = 0;
    int widthOut = 0; // the written picture's size
    int heightOut = 0;
    int trials = 0;
    Thumbnail thumbnail; // of the written file, when the request asks for one
};

/// One mode's making of a file from a picture.
class FileConverter {
public:
    virtual ~FileConverter() = default;
    /// Makes the entry's file; tells its own status texts and problems. May
    /// raise: the run's guard catches everything.
    virtual Made make(const Entry& entry, RunObserver& observer) = 0;
};

} // namespace pixtrimmo
