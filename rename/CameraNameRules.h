#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pixtrimmo {

// The pure rules of the camera file renamer: which names are camera names,
// what the three camera schemes read from them, and the new names.

/// Bits of the name format handed to TreeRenameCameraFiles.
enum CameraNameFormat : int {
    DateAndNumber = 1,      // year-month-day, a blank, the camera's picture number
    DateAndTime = 2,        // year, month, day, hours, minutes, seconds run together
    DateTimeAndOldName = 4, // with DateAndTime: a blank and the old base name follow
};

/// Month, day and picture number that a camera scheme reads from a base name.
struct CameraNameParts {
    std::string month;
    std::string day;
    std::string number;
    bool operator==(const CameraNameParts&) const = default;
};

/// The base name (file name less ".jpg" in any letter case) of a file that is
/// a renaming candidate: 8 characters, or 9 beginning with "IMG". The
/// extension runs from the first dot of the name, so a.b.jpg is none.
std::optional<std::string> CandidateBaseName(const std::string& fileName);

/// Month, day and number by the Olympus, "IMG_" and CASIO schemes, tried in
/// this order. `packedDate` is the file's packed local date-and-time (the "IMG_"
/// scheme takes month and day from it). Nothing when no scheme fits, also for
/// an Olympus name whose second character is no hexadecimal digit.
std::optional<CameraNameParts> MatchCameraScheme(const std::string& baseName,
                                                 std::int32_t packedDate);

/// The new file name (without folder) for a file name, its packed local
/// modification date and the name format; the old name when the file gets
/// none (no candidate, no scheme fits, no valid date, no known format).
std::string CameraFileNewName(const std::string& fileName, int format, std::int32_t packedDate);

/// The same for a full path: the folder part stays as it is.
std::string CameraFileNewPath(const std::string& path, int format, std::int32_t packedDate);

/// The name format for an item of the format radio group (1, 2, 6); 0 for no
/// item or any other index.
int RenameFormatForItem(int item);

} // namespace pixtrimmo
