#pragma once

/// The source's metadata carried into the written files.
enum class MetadataKept {
    All,         // EXIF, IPTC, comment and colour profile
    WithoutGps,  // all but the GPS directory of the EXIF block
    ProfileOnly, // the colour profile alone
};
