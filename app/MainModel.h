#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/run/RunTypes.h"
#include "settings/SettingsFile.h"

namespace pixtrimmo {

/// Which edges the edge-length page limits (the order of its choice group).
enum class EdgeKind { Width = 0, Height = 1, Both = 2 };

/// What the window's controls say about a run, without the controls: the
/// window hands their values over, and the model makes the run requests.
class MainModel {
public:
    /// The source folder (ends with '/'); empty until one is chosen.
    std::string SourcePath;
    /// The stamp text; empty = no stamp.
    std::string StampText;
    bool Overwrite = false;
    /// Worker processes of the runs (-1: the program's default).
    int Workers = -1;
    /// The preset edge length of the pixel choice; 0 = the free value.
    int PixelPreset = 0;
    /// The preset file size of the kB choice; 0 = the free value.
    int KBPreset = 0;
    /// The picture options as stored (no control shows them).
    StoredSettings PictureSettings;

    /// The preset edge length of an entry of the pixel choice (entry 3 is
    /// the free value); an index outside the choice keeps the preset.
    void ChoosePixelPreset(int index);
    /// A whole number as the platform's integer conversion reads it; none
    /// when the text is not one.
    static std::optional<int> WholeNumber(const std::string& text);
    /// The free edge length of its entry, held to 32 .. 1920; none when the
    /// text is no whole number.
    static std::optional<int> FreeEdgeLength(const std::string& text);
    /// The free file size in kB of its entry, held to 5 .. 2048; none when
    /// the text is no whole number.
    static std::optional<int> FreeTargetKB(const std::string& text);

    /// The edge-length run: `length` on the edges of `kind`.
    RunRequest EdgeRequest(EdgeKind kind, int length);
    /// The file-size run of about `kb` kB.
    RunRequest SizeRequest(int kb);
    /// The request made last (a default one before the first).
    const RunRequest& LastRequest() const { return Last_; }

private:
    /// The request with the shared values of both runs.
    RunRequest Request(RunMode mode) const;

    RunRequest Last_;
};

} // namespace pixtrimmo
