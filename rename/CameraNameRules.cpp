/*
 * Works out the new name of a camera picture from its old name and a packed date, without touching
 * any file. CameraFileNewPath splits off the folder, then CameraFileNewName sends the name through
 * CandidateBaseName and MatchCameraScheme and joins the parts for the format. A step that finds
 * nothing yields the old name, so a caller knows by comparing whether there is a new one. Lengths
 * and positions count UTF-8 characters, not bytes.
 */
#include "rename/CameraNameRules.h"

#include <cstdio>
#include <vector>

namespace pixtrimmo {

namespace {

// The characters of a UTF-8 text, one text each, so that name positions count
// characters and never split one; a stray byte counts as one character.
std::vector<std::string> Characters(const std::string& text) {
    std::vector<std::string> chars;
    std::size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte tells the length: 0xC3 announces two bytes, while ASCII and a stray
        // continuation byte count as one.
        std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        std::size_t end = i + 1;
        // Stops at the first byte that continues nothing, so a cut-off sequence does not swallow
        // the character after it.
        while (end < text.size() && end < i + length &&
               (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            ++end;
        chars.push_back(text.substr(i, end - i));
        i = end;
    }
    return chars;
}

std::string Join(const std::vector<std::string>& chars, std::size_t from, std::size_t count) {
    std::string text;
    for (std::size_t i = from; i < from + count && i < chars.size(); ++i)
        text += chars[i];
    return text;
}

std::string TwoDigits(int value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d", value);
    return buffer;
}

int HexDigitValue(const std::string& c) {
    if (c.size() != 1)
        return -1;
    char ch = c[0];
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    return -1;
}

bool IsDigit(const std::string& c) {
    return c.size() == 1 && c[0] >= '0' && c[0] <= '9';
}

std::string LowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The fields of a packed local date-and-time (seconds in two-second steps).
struct PackedDate {
    int year, month, day, hour, minute, second;
};

PackedDate Unpack(std::int32_t packed) {
    // Example: 0x30EF73CB unpacks to 2004-07-15 14:30:22, the year stored as 24 and the seconds as
    // 11.
    auto p = static_cast<std::uint32_t>(packed);
    return {static_cast<int>((p >> 25) & 0x7F) + 1980, static_cast<int>((p >> 21) & 0x0F),
            static_cast<int>((p >> 16) & 0x1F),        static_cast<int>((p >> 11) & 0x1F),
            static_cast<int>((p >> 5) & 0x3F),         static_cast<int>(p & 0x1F) * 2};
}

bool IsValidPackedDate(std::int32_t packed) {
    // The sign bit is the top bit of the year field, so a value that passes has a year from 1980
    // to 2043.
    return packed >= 0;
}

constexpr std::size_t kCameraNameLength = 8;

} // namespace

std::optional<std::string> CandidateBaseName(const std::string& fileName) {
    std::size_t dot = fileName.find('.');
    if (dot == std::string::npos || LowerAscii(fileName.substr(dot)) != ".jpg")
        return std::nullopt;
    std::string base = fileName.substr(0, dot);
    std::size_t length = Characters(base).size();
    if (length == kCameraNameLength || (length == kCameraNameLength + 1 && base.starts_with("IMG")))
        return base;
    return std::nullopt;
}

std::optional<CameraNameParts> MatchCameraScheme(const std::string& baseName,
                                                 std::int32_t packedDate) {
    std::vector<std::string> chars = Characters(baseName);
    std::size_t length = chars.size();
    if (length < kCameraNameLength)
        return std::nullopt;
    if (chars[0] == "P") { // Olympus: P, month as one hex digit, day, number
        int month = HexDigitValue(chars[1]);
        if (month < 0)
            return std::nullopt;
        // P7151234 gives "07", "15" and "1234"; a second character C would give month "12".
        return CameraNameParts{TwoDigits(month), Join(chars, 2, 2), Join(chars, length - 4, 4)};
    }
    if (baseName.starts_with("IMG_")) { // IMG_: date from the file, number at the end
        if (!IsValidPackedDate(packedDate))
            return std::nullopt;
        PackedDate date = Unpack(packedDate);
        // The number is the last five characters: "12345" for IMG_12345.
        return CameraNameParts{TwoDigits(date.month), TwoDigits(date.day),
                               Join(chars, length - 5, 5)};
    }
    // Only the first character is tested: 07151234 gives "07", "15" and "1234".
    if (IsDigit(chars[0])) // CASIO: month, day, number
        return CameraNameParts{Join(chars, 0, 2), Join(chars, 2, 2), Join(chars, 4, 4)};
    return std::nullopt;
}

std::string CameraFileNewName(const std::string& fileName, int format, std::int32_t packedDate) {
    std::optional<std::string> base = CandidateBaseName(fileName);
    // Every scheme needs the date here, since the year is never in the camera's name.
    if (!base || !IsValidPackedDate(packedDate))
        return fileName;
    std::optional<CameraNameParts> parts = MatchCameraScheme(*base, packedDate);
    if (!parts)
        return fileName;
    PackedDate date = Unpack(packedDate);
    std::string year = std::to_string(date.year);
    // Cut from the old name, so the extension keeps its letter case.
    std::string extension = fileName.substr(base->size());
    // This bit wins over the others: P7151234.JPG of 2004 becomes "2004-07-15 1234.JPG".
    if (format & DateAndNumber)
        return year + "-" + parts->month + "-" + parts->day + " " + parts->number + extension;
    if (format & DateAndTime) {
        // Month and day come from the scheme, the year and the time from the file's date. Format 6
        // can give "20040715143022 P7151234.JPG".
        std::string name = year + parts->month + parts->day + TwoDigits(date.hour) +
                           TwoDigits(date.minute) + TwoDigits(date.second);
        if (format & DateTimeAndOldName)
            name += " " + *base;
        return name + extension;
    }
    return fileName;
}

std::string CameraFileNewPath(const std::string& path, int format, std::int32_t packedDate) {
    std::size_t slash = path.rfind('/');
    std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(0, nameStart) +
           CameraFileNewName(path.substr(nameStart), format, packedDate);
}

int RenameFormatForItem(int item) {
    switch (item) {
    case 0:
        return DateAndNumber;
    case 1:
        return DateAndTime;
    case 2:
        return DateAndTime | DateTimeAndOldName;
    default:
        return 0;
    }
}

} // namespace pixtrimmo
