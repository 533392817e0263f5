#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "ExifReader.h"
#include "FileSystem.h"
#include "JpegPicture.h"
#include "TestSupport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

QImage Pattern(int width, int height) {
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y,
                                QColor((x * 255) / width, (y * 255) / height, (x ^ y) & 0xFF));
    return image;
}

JpegPicture SmallPicture(int width = 160, int height = 120) {
    JpegPicture picture;
    picture.assign(Pattern(width, height));
    return picture;
}

Bytes Segment(std::uint8_t marker, const Bytes& data) {
    Bytes out = {0xFF, marker, std::uint8_t((data.size() + 2) >> 8),
                 std::uint8_t((data.size() + 2) & 0xFF)};
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

/// The marker segments ahead of the scan: marker and whole segment bytes.
std::vector<std::pair<std::uint8_t, Bytes>> SegmentsOf(const Bytes& jpeg) {
    std::vector<std::pair<std::uint8_t, Bytes>> segments;
    std::size_t p = 2;
    while (p + 4 <= jpeg.size() && jpeg[p] == 0xFF && jpeg[p + 1] != 0xDA) {
        const std::size_t length = (jpeg[p + 2] << 8) | jpeg[p + 3];
        segments.emplace_back(jpeg[p + 1], Bytes(jpeg.begin() + p, jpeg.begin() + p + 2 + length));
        p += 2 + length;
    }
    return segments;
}

/// The new stream from its first table on: what must arrive byte for byte.
Bytes CodingPart(const Bytes& jpeg) {
    for (std::size_t p = 2; p + 1 < jpeg.size(); ++p)
        if (jpeg[p] == 0xFF && (jpeg[p + 1] == 0xDB || jpeg[p + 1] == 0xC4))
            return Bytes(jpeg.begin() + p, jpeg.end());
    return {};
}

bool EndsWith(const Bytes& whole, const Bytes& tail) {
    return whole.size() >= tail.size() &&
           std::equal(tail.begin(), tail.end(), whole.end() - tail.size());
}

std::string Tool(const std::string& command) {
    std::string out;
    RunCommand(command, &out);
    return out;
}

std::set<std::string> Lines(const std::string& text) {
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.insert(line);
    return lines;
}

/// Every tag exiftool reads, keyed "family0:family1:name"; binary values
/// (thumbnail, profile) in base64.
std::map<std::string, std::string> ExifTool(const std::string& path) {
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(
        Tool("exiftool -j -a -G0:1 -n -b -all -ThumbnailImage -ICC_Profile '" + path +
             "' 2>/dev/null")));
    std::map<std::string, std::string> tags;
    const QJsonObject object = doc.array().at(0).toObject();
    for (auto it = object.begin(); it != object.end(); ++it)
        tags[it.key().toStdString()] = it.value().toVariant().toString().toStdString();
    return tags;
}

/// The value of the tag whose key ends in `name`; empty when missing.
std::string TagValue(const std::map<std::string, std::string>& tags, const std::string& name) {
    for (const auto& [key, value] : tags)
        if (key.size() >= name.size() &&
            key.compare(key.size() - name.size(), name.size(), name) == 0)
            return value;
    return {};
}

bool HasGroup(const std::map<std::string, std::string>& tags, const std::string& prefix) {
    return std::any_of(tags.begin(), tags.end(),
                       [&](const auto& tag) { return tag.first.rfind(prefix, 0) == 0; });
}

/// The EXIF, maker-note and IPTC tags that the carry-over promises to keep.
std::map<std::string, std::string> CarriedTags(const std::map<std::string, std::string>& all,
                                               bool makerNotes) {
    std::map<std::string, std::string> carried;
    for (const auto& [key, value] : all) {
        const bool wanted = key.rfind("EXIF:", 0) == 0 || key.rfind("IPTC:", 0) == 0 ||
                            (makerNotes && key.rfind("MakerNotes:", 0) == 0);
        if (wanted && key != "EXIF:IFD0:ImageWidth" && key != "EXIF:IFD0:ImageHeight" &&
            key != "EXIF:IFD1:ThumbnailOffset" && key != "EXIF:ExifIFD:MakerNoteUnknown")
            carried[key] = value;
    }
    return carried;
}

std::set<std::string> Warnings(const std::string& path) {
    std::set<std::string> warnings;
    for (const std::string& line :
         Lines(Tool("exiftool -validate -warning -a -s -s -s '" + path + "'")))
        if (line.rfind("[", 0) == 0) // not the count line
            warnings.insert(line);
    return warnings;
}

void ExpectDecodes(const std::string& path) {
    if (HaveTool("djpeg"))
        EXPECT_EQ(RunCommand("djpeg -outfile /dev/null '" + path + "'"), 0) << path;
    std::string out;
    if (HaveTool("jpeginfo"))
        EXPECT_EQ(RunCommand("jpeginfo -c '" + path + "'", &out), 0) << out;
}

/// Reads `source`, writes a small picture with its metadata to `dest`.
Bytes CarryOver(const std::string& source, const std::string& dest, const JpegPicture& picture) {
    ExifReader reader;
    reader.ReadSourceMetadata(source);
    reader.WriteJpegWithMetadata(picture, dest, true);
    return ReadFile(dest);
}

// ---------------------------------------------------------------------------
// Real camera pictures

struct CameraCase {
    const char* file;
    const char* byteOrder; // "II" or "MM"
    bool thumbnail;
    bool iptc;
    bool comment;
    bool icc;
    bool makerNote; // kept (Exiv2 re-lays it out), else dropped
};

class CameraCarryOver : public ::testing::TestWithParam<CameraCase> {};

TEST_P(CameraCarryOver, KeepsTagsThumbnailIptcCommentAndProfile) {
    if (!HaveTool("exiftool"))
        GTEST_SKIP() << "exiftool missing";
    const CameraCase& c = GetParam();
    TempDir dir;
    const std::string source = FixturePath(c.file);
    const std::string dest = dir / "out.jpg";
    const JpegPicture picture = SmallPicture(160, 120);
    const Bytes newStream = picture.saveToMemory();
    const Bytes out = CarryOver(source, dest, picture);

    ASSERT_GE(out.size(), 4u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), (Bytes{0xFF, 0xD8, 0xFF, 0xE1}));
    const auto segments = SegmentsOf(out);
    const Bytes exif = segments.front().second;
    ASSERT_GE(exif.size(), 12u);
    EXPECT_EQ(std::string(exif.begin() + 10, exif.begin() + 12), c.byteOrder);
    for (const auto& [marker, bytes] : segments) {
        EXPECT_NE(marker, 0xE0) << "an APP0 follows the EXIF segment";
        if (marker == 0xE1)
            EXPECT_EQ(&bytes, &segments.front().second) << "a second APP1 (XMP) was carried";
    }
    EXPECT_TRUE(EndsWith(out, CodingPart(newStream))) << "the new stream did not arrive unchanged";
    ExpectDecodes(dest);

    const auto before = ExifTool(source);
    const auto after = ExifTool(dest);
    // Every tag of the source; maker notes wherever they could be moved soundly.
    EXPECT_EQ(CarriedTags(after, c.makerNote), CarriedTags(before, c.makerNote));
    if (!c.makerNote)
        EXPECT_FALSE(HasGroup(after, "MakerNotes:")) << "a maker note with stale offsets";
    EXPECT_EQ(after.at("EXIF:IFD0:ImageWidth"), "160");
    EXPECT_EQ(after.at("EXIF:IFD0:ImageHeight"), "120");
    EXPECT_EQ(TagValue(after, "ExifImageWidth"), TagValue(before, "ExifImageWidth"));
    EXPECT_EQ(TagValue(after, "ExifByteOrder"), TagValue(before, "ExifByteOrder"));

    EXPECT_EQ(TagValue(after, ":ThumbnailImage"), TagValue(before, ":ThumbnailImage"));
    EXPECT_EQ(!TagValue(after, ":ThumbnailImage").empty(), c.thumbnail);
    EXPECT_EQ(HasGroup(after, "IPTC:"), c.iptc); // the records themselves are compared above
    EXPECT_EQ(TagValue(after, "File:Comment"), TagValue(before, "File:Comment"));
    EXPECT_EQ(!TagValue(after, "File:Comment").empty(), c.comment);
    EXPECT_FALSE(HasGroup(after, "XMP:"));
    EXPECT_EQ(TagValue(after, ":ICC_Profile"), TagValue(before, ":ICC_Profile"));
    EXPECT_EQ(!TagValue(after, ":ICC_Profile").empty(), c.icc);

    // Nothing that the source did not have, but the note on IFD0's size tags.
    const std::set<std::string> oldWarnings = Warnings(source);
    for (const std::string& warning : Warnings(dest))
        if (warning.find("IFD0 tag 0x0100 ImageWidth") == std::string::npos &&
            warning.find("IFD0 tag 0x0101 ImageHeight") == std::string::npos)
            EXPECT_TRUE(oldWarnings.count(warning)) << "new warning: " << warning;

    if (HaveTool("exiv2")) {
        std::string report;
        RunCommand("exiv2 -q pr '" + dest + "'", &report);
        EXPECT_EQ(report.find("Error"), std::string::npos) << report;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, CameraCarryOver,
    ::testing::Values(
        // file, byte order, thumbnail, IPTC, comment, ICC, maker note kept
        CameraCase{"fujifilm_s2pro_intel_gps_iptc_xmp_icc.jpg", "II", true, true, false, true,
                   true},
        CameraCase{"nikon_d1x_intel_iptc_no_thumb.jpg", "II", false, true, false, false, true},
        CameraCase{"fujifilm_finepix40i_motorola.jpg", "MM", true, false, false, false, true},
        // Exiv2 cannot read these maker notes: dropped rather than moved broken
        CameraCase{"canon_powershot_s330_motorola_com.jpg", "MM", true, false, true, false, false},
        CameraCase{"olympus_e420_motorola_icc.jpg", "MM", true, false, false, true, false},
        CameraCase{"samsung_gt_i9000_intel_gps_orient6.jpg", "II", true, false, false, false,
                   false}),
    [](const auto& info) {
        const std::string file = info.param.file;
        return file.substr(0, file.find('.'));
    });

} // namespace
