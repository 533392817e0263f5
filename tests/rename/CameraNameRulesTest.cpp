#include <gtest/gtest.h>

#include "rename/CameraNameRules.h"
#include "platform/FileSystem.h"

namespace pixtrimmo {

namespace {

// 28 January 2019, 04:27:23 local: packed with the second rounded down to 22.
const std::int32_t kDate = PackLocalTime(2019, 1, 28, 4, 27, 23);

struct NameCase {
    const char* name;
    int format;
    const char* expected;
};

const NameCase kNameCases[] = {
    // Olympus: P, month as one hex digit, day, number
    {"P1280001.JPG", 1, "2019-01-28 0001.JPG"},
    {"P1280001.JPG", 2, "20190128042722.JPG"},
    {"P1280001.JPG", 6, "20190128042722 P1280001.JPG"},
    {"P9170033.JPG", 1, "2019-09-17 0033.JPG"},
    {"PC050012.JPG", 1, "2019-12-05 0012.JPG"},
    {"PC050012.JPG", 2, "20191205042722.JPG"},
    {"Pa050012.jpg", 1, "2019-10-05 0012.jpg"},
    // IMG_: month and day from the file date, the last five characters
    {"IMG_0815.jpg", 1, "2019-01-28 _0815.jpg"},
    {"IMG_12345.jpg", 1, "2019-01-28 12345.jpg"},
    {"IMG_0815.JPG", 2, "20190128042722.JPG"},
    {"IMG_12345.jpg", 6, "20190128042722 IMG_12345.jpg"},
    // CASIO: month, day, number
    {"01280001.JPG", 1, "2019-01-28 0001.JPG"},
    {"01280001.Jpg", 6, "20190128042722 01280001.Jpg"},
    // Bit 0 wins over the others
    {"P1280001.JPG", 7, "2019-01-28 0001.JPG"},
    // Left alone: already renamed, other lengths, other extensions
    {"2019-01-28 0001.JPG", 1, "2019-01-28 0001.JPG"},
    {"20190128042722.JPG", 2, "20190128042722.JPG"},
    {"photo.jpg", 1, "photo.jpg"},
    {"P12800011.JPG", 1, "P12800011.JPG"},
    {"P128001.JPG", 1, "P128001.JPG"},
    {"a.b.jpg", 1, "a.b.jpg"},
    {"P1280001.b.jpg", 1, "P1280001.b.jpg"},
    {"P1280001.jpeg", 1, "P1280001.jpeg"},
    {"P1280001", 1, "P1280001"},
    {".jpg", 1, ".jpg"},
    // Left alone: length fits, but no scheme gives month, day and number
    {"DSC01234.JPG", 1, "DSC01234.JPG"},
    {"CIMG1234.JPG", 2, "CIMG1234.JPG"},
    {"PICT0001.JPG", 1, "PICT0001.JPG"},
    {"IMG012345.jpg", 1, "IMG012345.jpg"},
    {"img_0815.jpg", 1, "img_0815.jpg"},
    // Positions count characters, never bytes of one
    {"1\xC3\xA4"
     "28001.JPG",
     1,
     "1\xC3\xA4"
     "28001.JPG"},
    {"P\xC3\xA4"
     "280001.JPG",
     1,
     "P\xC3\xA4"
     "280001.JPG"},
    // No known format
    {"P1280001.JPG", 0, "P1280001.JPG"},
    {"P1280001.JPG", 4, "P1280001.JPG"},
};

} // namespace

TEST(CameraNameRules, NewNamesByScheme) {
    for (const NameCase& c : kNameCases) {
        SCOPED_TRACE(std::string(c.name) + " format " + std::to_string(c.format));
        std::string renamed = CameraFileNewName(c.name, c.format, kDate);
        EXPECT_EQ(renamed, c.expected);
        // A second run leaves every name as the first one made it.
        EXPECT_EQ(CameraFileNewName(renamed, c.format, kDate), renamed);
    }
}

TEST(CameraNameRules, DateComesFromTheFileWithEvenSeconds) {
    std::int32_t date = PackLocalTime(2021, 11, 3, 23, 59, 59);
    EXPECT_EQ(CameraFileNewName("P1280001.JPG", 2, date), "20210128235958.JPG");
    EXPECT_EQ(CameraFileNewName("IMG_0815.jpg", 1, date), "2021-11-03 _0815.jpg");
    // Without a file date no name can be built.
    EXPECT_EQ(CameraFileNewName("P1280001.JPG", 1, -1), "P1280001.JPG");
    EXPECT_EQ(CameraFileNewName("IMG_0815.jpg", 2, -1), "IMG_0815.jpg");
}

TEST(CameraNameRules, SchemesAndCandidates) {
    EXPECT_EQ(CandidateBaseName("IMG_12345.JpG"), "IMG_12345");
    EXPECT_EQ(CandidateBaseName("X1234567.jpg"), "X1234567");
    EXPECT_EQ(CandidateBaseName("X12345678.jpg"), std::nullopt);
    EXPECT_EQ(MatchCameraScheme("PF1x0042", kDate), (CameraNameParts{"15", "1x", "0042"}));
    EXPECT_EQ(MatchCameraScheme("X1234567", kDate), std::nullopt);
}

TEST(CameraNameRules, PathKeepsItsFolder) {
    EXPECT_EQ(CameraFileNewPath("/fotos/P.1/P1280001.JPG", 1, kDate),
              "/fotos/P.1/2019-01-28 0001.JPG");
    EXPECT_EQ(CameraFileNewPath("/fotos/P.1/a.b.jpg", 1, kDate), "/fotos/P.1/a.b.jpg");
}

TEST(CameraNameRules, FormatItems) {
    EXPECT_EQ(RenameFormatForItem(-1), 0);
    EXPECT_EQ(RenameFormatForItem(0), 1);
    EXPECT_EQ(RenameFormatForItem(1), 2);
    EXPECT_EQ(RenameFormatForItem(2), 6);
    EXPECT_EQ(RenameFormatForItem(3), 0);
}

} // namespace pixtrimmo
