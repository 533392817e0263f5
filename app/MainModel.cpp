/*
 * Turns entry texts and stored settings into run requests. Texts pass through WholeNumber and then
 * Held, so a bad entry gives none and a number out of range moves to the nearest limit. Request
 * fills in what both kinds of run share; EdgeRequest and SizeRequest add their own limits and keep
 * a copy in Last_, so the public fields must be set before either is called.
 */
#include "app/MainModel.h"

#include <algorithm>

#include <QString>

#include "engine/metadata/MetadataKept.h"

namespace pixtrimmo {

namespace {
std::optional<int> Held(const std::string& text, int low, int high);
} // namespace

std::optional<int> MainModel::WholeNumber(const std::string& text) {
    const QString trimmed = QString::fromStdString(text).trimmed();
    bool ok = false;
    // Numbers too large for an int fail here as well, so they give none instead of being held to
    // the upper limit.
    const int value = trimmed.toInt(&ok, 10);
    if (!ok || trimmed.isEmpty())
        return std::nullopt;
    return value;
}

namespace {
std::optional<int> Held(const std::string& text, int low, int high) {
    const std::optional<int> value = MainModel::WholeNumber(text);
    if (!value)
        return std::nullopt;
    // As an edge length, "5000" becomes 1920 and "10" becomes 32.
    return std::clamp(*value, low, high);
}
} // namespace

void MainModel::ChoosePixelPreset(int index) {
    static const int presets[] = {1920, 1024, 800, 0, 640, 400, 160, 64};
    if (index >= 0 && index < 8)
        PixelPreset = presets[index];
}

std::optional<int> MainModel::FreeEdgeLength(const std::string& text) {
    return Held(text, 32, 1920);
}

std::optional<int> MainModel::FreeTargetKB(const std::string& text) {
    return Held(text, 5, 2048);
}

// The picture options come from the settings (the defaults where unset;
// Strip before StripGps).
RunRequest MainModel::Request(RunMode mode) const {
    const StoredSettings& s = PictureSettings;
    RunRequest request;
    request.mode = mode;
    request.source = SourcePath;
    request.stampText = StampText;
    request.stampPosition = 3;
    request.overwrite = Overwrite;
    request.workers = Workers;
    // An unset quality keeps the default that RunRequest brings along.
    request.quality = s.Quality.value_or(request.quality);
    request.noEnlarge = s.NoEnlarge.value_or(false);
    request.metadata = MetadataKeptFor(s.Strip.value_or(false), s.StripGps.value_or(false));
    request.toSrgb = s.ToSrgb.value_or(false);
    request.update = s.Update.value_or(false);
    request.scaleFilter = ScaleFilterNamed(s.ScaleFilter.value_or(""));
    return request;
}

RunRequest MainModel::EdgeRequest(EdgeKind kind, int length) {
    Last_ = Request(RunMode::EdgeLimits);
    const auto edge = static_cast<std::uint32_t>(length);
    // For Width and 800 this gives maxWidth 800 and maxHeight 0; Both sets the two to 800.
    Last_.maxWidth = kind == EdgeKind::Height ? 0 : edge;
    Last_.maxHeight = kind == EdgeKind::Width ? 0 : edge;
    return Last_;
}

RunRequest MainModel::SizeRequest(int kb) {
    Last_ = Request(RunMode::TargetKB);
    Last_.targetKB = static_cast<std::uint32_t>(kb);
    return Last_;
}

} // namespace pixtrimmo
