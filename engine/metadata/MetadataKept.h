#pragma once

namespace pixtrimmo {

/// The source's metadata carried into the written files.
enum class MetadataKept {
    All,         // EXIF, XMP, IPTC, comment and colour profile
    WithoutGps,  // all but the GPS directory of the EXIF block and XMP's GPS properties
    ProfileOnly, // the colour profile alone
};

/// What the two switches keep: `strip` keeps only the profile and wins over
/// `stripGps`, which leaves out the GPS directory.
constexpr MetadataKept MetadataKeptFor(bool strip, bool stripGps) {
    return strip      ? MetadataKept::ProfileOnly
           : stripGps ? MetadataKept::WithoutGps
                      : MetadataKept::All;
}

/// True when the written files carry no orientation tag of the source.
constexpr bool OrientationLeftOut(MetadataKept kept) {
    return kept == MetadataKept::ProfileOnly;
}

} // namespace pixtrimmo
