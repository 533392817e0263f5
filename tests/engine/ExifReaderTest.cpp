/*
 * Tests how picture metadata travels from a source file into a newly encoded JPEG: EXIF, maker
 * notes, IPTC, comment, colour profile and XMP. Each carry-over test lets an ExifReader read a
 * source first and only then merge what it kept into a new stream, in memory or through a written
 * file. The result is judged twice, by walking its raw marker segments and by reading it back with
 * exiftool, exiv2, djpeg or jpeginfo where those are installed. Sources are real camera and phone
 * fixtures, TIFF blocks built by hand with single bytes broken, and generated XMP packets. The
 * helpers at the top reduce both sides to comparable maps, leaving out or rebasing the values that
 * a carry-over may rightly change.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include <QCryptographicHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "engine/metadata/ExifReader.h"
#include "platform/FileSystem.h"
#include "engine/metadata/JpegSegments.h"
#include "engine/metadata/XmpPacket.h"
#include "engine/run/MorePic.h"
#include "engine/run/RunModes.h"
#include "engine/codecs/JpegPicture.h"
#include "tests/support/RecordingObserver.h"
#include "tests/support/TestSupport.h"
#include "tests/engine/TiffBuilder.h"

namespace pixtrimmo {

namespace {

// Red grows with x, green with y, and blue is the low byte of x xor y, so the picture has both
// smooth and busy areas. At width 160 the last column gets red 159 * 255 / 160 = 253, so the
// values stay in range without a clamp.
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

// Builds one marker segment. The length field is big-endian and counts its own two bytes but not
// the marker: 14 data bytes give 0x0010 and 18 bytes in all. The data must not exceed 65533 bytes,
// or the length no longer fits its 16 bits.
Bytes Segment(std::uint8_t marker, const Bytes& data) {
    Bytes out = {0xFF, marker, std::uint8_t((data.size() + 2) >> 8),
                 std::uint8_t((data.size() + 2) & 0xFF)};
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

/// The marker segments ahead of the scan: marker and whole segment bytes.
std::vector<std::pair<std::uint8_t, Bytes>> SegmentsOf(const Bytes& jpeg) {
    std::vector<std::pair<std::uint8_t, Bytes>> segments;
    // The walk starts behind the two SOI bytes without checking them. It ends at the scan marker
    // 0xDA, at a byte that is not 0xFF, or when fewer than four bytes remain. The lengths must fit
    // the stream, since a whole segment is copied on their word.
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
    // Looks for the first quantisation (0xDB) or Huffman (0xC4) table marker and takes everything
    // from there to the end, scan included. What lies ahead of it is the header and metadata that
    // a merge replaces. Without a table the result is empty, and EndsWith then holds for every
    // file.
    for (std::size_t p = 2; p + 1 < jpeg.size(); ++p)
        if (jpeg[p] == 0xFF && (jpeg[p + 1] == 0xDB || jpeg[p + 1] == 0xC4))
            return Bytes(jpeg.begin() + p, jpeg.end());
    return {};
}

// The size test comes first because the subtraction from end() would otherwise point before the
// start of a shorter stream.
bool EndsWith(const Bytes& whole, const Bytes& tail) {
    return whole.size() >= tail.size() &&
           std::equal(tail.begin(), tail.end(), whole.end() - tail.size());
}

// Drops the command's result, so callers see only what it printed and must cope with empty text.
std::string Tool(const std::string& command) {
    std::string out;
    RunCommand(command, &out);
    return out;
}

/// Every tag exiftool reads, keyed "family0:family1:name"; binary values
/// (thumbnail, profile) in base64.
std::map<std::string, std::string> ExifTool(const std::string& path) {
    // The options ask for JSON (-j), duplicates too (-a), group names in the keys (-G0:1),
    // unformatted numbers (-n) and binary data (-b). The thumbnail and the profile are named on
    // top of -all so that their bytes come along. The path stands in single quotes and so must not
    // contain one.
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(
        Tool("exiftool -j -a -G0:1 -n -b -all -ThumbnailImage -ICC_Profile '" + path +
             "' 2>/dev/null")));
    std::map<std::string, std::string> tags;
    // exiftool prints an array with one object per file. If it printed nothing usable, the
    // document is null, the object empty, and the returned map has no tags.
    const QJsonObject object = doc.array().at(0).toObject();
    // List values become one string joined with ", ", so the keywords harbour and boats compare as
    // "harbour, boats".
    for (auto it = object.begin(); it != object.end(); ++it)
        tags[it.key().toStdString()] =
            it.value().isArray() ? it.value().toVariant().toStringList().join(", ").toStdString()
                                 : it.value().toVariant().toString().toStdString();
    return tags;
}

/// The value of the tag whose key ends in `name`; empty when missing.
std::string TagValue(const std::map<std::string, std::string>& tags, const std::string& name) {
    // The test is on the end of the key, and the first match in key order wins. "IFD0:ImageWidth"
    // therefore finds "EXIF:IFD0:ImageWidth", while a leading colon as in ":ICC_Profile" demands
    // the whole tag name. A missing tag and an empty value look the same to the caller.
    for (const auto& [key, value] : tags)
        if (key.size() >= name.size() &&
            key.compare(key.size() - name.size(), name.size(), name) == 0)
            return value;
    return {};
}

/// The thumbnail's JPEG stream, to its end-of-image marker: a length that
/// runs past the EXIF segment also takes the byte after it.
Bytes Thumbnail(const std::map<std::string, std::string>& tags) {
    // The "base64:" mark is seven characters long and is cut off before decoding. Text without it
    // is taken as the bytes themselves, and a missing thumbnail gives an empty result.
    std::string value = TagValue(tags, ":ThumbnailImage");
    if (value.rfind("base64:", 0) == 0)
        value = QByteArray::fromBase64(QByteArray::fromStdString(value.substr(7))).toStdString();
    // Searching from the back finds the last end-of-image marker, so only bytes behind it are cut
    // off. A value without the marker stays whole.
    const std::size_t eoi = value.rfind("\xFF\xD9");
    if (eoi != std::string::npos)
        value.resize(eoi + 2);
    return Bytes(value.begin(), value.end());
}

bool HasGroup(const std::map<std::string, std::string>& tags, const std::string& prefix) {
    // rfind with start position 0 can match only at the beginning of the key, which makes it a
    // prefix test.
    return std::any_of(tags.begin(), tags.end(),
                       [&](const auto& tag) { return tag.first.rfind(prefix, 0) == 0; });
}

/// Where the TIFF header of a JPEG's first EXIF segment lies in the file.
std::optional<long> TiffStart(const Bytes& jpeg) {
    // The header lies ten bytes into the segment: marker 2, length 2, then the six bytes "Exif",
    // 0, 0. With EXIF as the very first segment, p is 2 and the result is 12. An APP1 of another
    // kind, such as XMP, is stepped over.
    std::size_t p = 2;
    while (p + 10 <= jpeg.size() && jpeg[p] == 0xFF && jpeg[p + 1] != 0xDA) {
        if (jpeg[p + 1] == 0xE1 && std::memcmp(jpeg.data() + p + 4, "Exif", 4) == 0)
            return long(p + 10);
        p += 2 + ((jpeg[p + 2] << 8) | jpeg[p + 3]);
    }
    return std::nullopt;
}

/// The EXIF, maker-note and IPTC tags that the carry-over promises to keep.
/// Tags that exiftool gives as file positions are counted from the TIFF
/// header at `tiffStart`, or left out where that is not known.
std::map<std::string, std::string> CarriedTags(const std::map<std::string, std::string>& all,
                                               std::optional<long> tiffStart) {
    // These tags are matched by the end of their name in any group, because a maker note may hold
    // such a position as well as the EXIF directories.
    static const char* const positions[] = {"ThumbnailOffset", "PreviewImageStart",
                                            "JpgFromRawStart", "OtherImageStart"};
    std::map<std::string, std::string> carried;
    for (const auto& [key, value] : all) {
        const bool wanted = key.rfind("EXIF:", 0) == 0 || key.rfind("IPTC:", 0) == 0 ||
                            key.rfind("MakerNotes:", 0) == 0;
        // The size tags must change with the new picture, so the tests check them one by one. The
        // thumbnail is left to Thumbnail(), which trims bytes behind its end marker before
        // comparing.
        if (!wanted || key == "EXIF:IFD0:ImageWidth" || key == "EXIF:IFD0:ImageHeight" ||
            key == "EXIF:ExifIFD:ExifImageWidth" || key == "EXIF:ExifIFD:ExifImageHeight" ||
            key.ends_with(":ThumbnailImage")) // compared on their own
            continue;
        const bool position = std::any_of(std::begin(positions), std::end(positions),
                                          [&](const char* name) { return key.ends_with(name); });
        // A position moves with the TIFF header although the data it points at has not moved
        // inside the block. With the header at 30 in the source and 12 in the new file, 1030 and
        // 1012 both become 1000 and compare equal.
        if (!position)
            carried[key] = value;
        else if (tiffStart)
            carried[key] = std::to_string(std::stol(value) - *tiffStart);
    }
    return carried;
}

/// The XMP properties, less the picture size that the carry-over updates.
std::map<std::string, std::string> XmpTags(const std::map<std::string, std::string>& all) {
    // A key whose name ends in one of the four size names is dropped, whichever XMP group it is
    // in. The tests that care about those sizes look them up in the unfiltered map.
    std::map<std::string, std::string> xmp;
    for (const auto& [key, value] : all)
        if (key.rfind("XMP:", 0) == 0 && !key.ends_with(":ImageWidth") &&
            !key.ends_with(":ImageHeight") && !key.ends_with(":ExifImageWidth") &&
            !key.ends_with(":ExifImageHeight"))
            xmp[key] = value;
    return xmp;
}

/// exiftool's validation warnings, without the count and the "[minor]" mark
/// (which exiftool sets by the company a warning keeps).
std::set<std::string> Warnings(const std::string& path) {
    std::set<std::string> warnings;
    for (std::string line :
         TextLines(Tool("exiftool -validate -warning -a -s -s -s '" + path + "'"))) {
        // With -validate, exiftool also prints "OK" or a line that begins with a count. Neither is
        // a warning, so both are skipped before the set is filled.
        if (line.empty() || line == "OK" || std::isdigit(static_cast<unsigned char>(line[0])))
            continue;
        if (line.rfind("[minor] ", 0) == 0)
            line.erase(0, 8);
        warnings.insert(line);
    }
    return warnings;
}

/// True when `a` and `b` differ only in the value fields of ExifImageWidth
/// and ExifImageLength entries (count 1, SHORT or LONG), from `from` on.
bool OnlyExifImageSizeDiffers(const Bytes& a, const Bytes& b, std::size_t from, bool bigEndian) {
    // A directory entry has twelve bytes: tag at 0, type at 2, count at 4, value at 8. This checks
    // whether one starting at `e` in `a` is a picture size entry, with type 3 for SHORT or 4 for
    // LONG. An entry that would run past the end does not count.
    const auto isSizeEntry = [&](std::size_t e) {
        const auto at = [&](std::size_t p, int n) {
            std::uint32_t v = 0;
            // The value is built from its most significant byte on, whatever the file's order. For
            // the little-endian bytes 02 A0 the index n - 1 - i reads A0 first and then 02, which
            // gives 0xA002.
            for (int i = 0; i < n; ++i)
                v = (v << 8) | a[p + std::size_t(bigEndian ? i : n - 1 - i)];
            return v;
        };
        return e + 12 <= a.size() && (at(e, 2) == 0xA002 || at(e, 2) == 0xA003) &&
               (at(e + 2, 2) == 3 || at(e + 2, 2) == 4) && at(e + 4, 4) == 1;
    };
    // Only the length both streams share is compared, so bytes appended to the longer one are
    // accepted. The caller has to check the sizes itself if they matter.
    for (std::size_t p = from; p < std::min(a.size(), b.size()); ++p) {
        if (a[p] == b[p])
            continue;
        bool inValue = false;
        // A differing byte may be any of the four value bytes, so an entry is tried 8, 9, 10 and
        // 11 bytes ahead of it. For a difference at 100 the candidates begin at 92, 91, 90 and 89.
        // The test k <= p keeps the subtraction from wrapping near the start.
        for (std::size_t k = 8; k < 12 && k <= p && !inValue; ++k)
            inValue = isSizeEntry(p - k);
        if (!inValue)
            return false;
    }
    return true;
}

/// The type name that exiv2 gives a tag ("Short", "Long"); empty when missing.
std::string Exiv2Type(const std::string& path, const std::string& tag) {
    for (const std::string& line : TextLines(Tool("exiv2 -q -pv '" + path + "'"))) {
        // The trailing space makes the whole tag number match, not just its beginning. The first
        // line that fits decides.
        if (line.rfind(tag + " ", 0) != 0)
            continue;
        // The columns are split at white space: tag number, group, tag name, type. The first three
        // are read only to reach the fourth.
        std::istringstream fields(line);
        std::string number, group, name, type;
        fields >> number >> group >> name >> type;
        return type;
    }
    return {};
}

// Each decoder is asked only where it is installed, so on a machine without both this checks
// nothing. The report of jpeginfo becomes the failure message.
void ExpectDecodes(const std::string& path) {
    if (HaveTool("djpeg"))
        EXPECT_EQ(RunCommand("djpeg -outfile /dev/null '" + path + "'"), 0) << path;
    std::string out;
    if (HaveTool("jpeginfo"))
        EXPECT_EQ(RunCommand("jpeginfo -c '" + path + "'", &out), 0) << out;
}

/// Reads `source`, writes a small picture with its metadata to `dest`.
Bytes CarryOver(const std::string& source, const std::string& dest, const JpegPicture& picture) {
    // The result of the read is not checked, so a source without metadata still goes on to the
    // write. The final true asks for the picture size in the carried metadata to be updated; the
    // XMP test shows that with false a packet arrives unchanged.
    ExifReader reader;
    reader.ReadSourceMetadata(source);
    reader.WriteJpegWithMetadata(picture, dest, true);
    return ReadFile(dest);
}

// ---------------------------------------------------------------------------
// Real camera pictures

struct CameraCase {
    // Names the fixture and, up to its first dot, the test case as well.
    const char* file;
    const char* byteOrder; // "II" or "MM"
    // This flag and those below say what the source holds. They keep a comparison of before and
    // after from passing merely because both sides are empty.
    bool thumbnail;
    bool iptc;
    bool comment;
    bool icc;
    bool makerNotes; // maker-note tags that exiftool reads
};

// Runs the same checks for every fixture listed in the suite below.
class CameraCarryOver : public ::testing::TestWithParam<CameraCase> {};

TEST_P(CameraCarryOver, KeepsTagsMakerNotesThumbnailIptcCommentAndProfile) {
    if (!HaveTool("exiftool"))
        GTEST_SKIP() << "exiftool missing";
    const CameraCase& c = GetParam();
    TempDir dir;
    const std::string source = FixturePath(c.file);
    const std::string dest = dir / "out.jpg";
    // The size is given here although it is the default, because the EXIF picture size is expected
    // as 160 by 120 further down.
    const JpegPicture picture = SmallPicture(160, 120);
    const Bytes newStream = picture.saveToMemory();
    const Bytes out = CarryOver(source, dest, picture);

    ASSERT_GE(out.size(), 4u);
    // SOI is followed at once by APP1, so EXIF takes the place that a JFIF segment would otherwise
    // have.
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), (Bytes{0xFF, 0xD8, 0xFF, 0xE1}));
    const auto segments = SegmentsOf(out);
    const Bytes exif = segments.front().second;
    ASSERT_GE(exif.size(), 12u);
    // Offsets 10 and 11 of the whole segment are the first two TIFF bytes, behind marker, length
    // and the six-byte "Exif" identifier.
    EXPECT_EQ(std::string(exif.begin() + 10, exif.begin() + 12), c.byteOrder);
    for (const auto& [marker, bytes] : segments)
        EXPECT_NE(marker, 0xE0) << "an APP0 follows the EXIF segment";
    EXPECT_TRUE(EndsWith(out, CodingPart(newStream))) << "the new stream did not arrive unchanged";
    ExpectDecodes(dest);

    // The source's TIFF structure arrives byte for byte but for the IFD0
    // offset in its header and the EXIF directory's picture size.
    const auto sourceSegments = SegmentsOf(ReadFile(source));
    const auto sourceExif = std::find_if(sourceSegments.begin(), sourceSegments.end(),
                                         [](const auto& segment) { return segment.first == 0xE1; });
    ASSERT_NE(sourceExif, sourceSegments.end());
    const Bytes& old = sourceExif->second;
    // The block has to grow: a new IFD0 goes behind the old bytes and the header is pointed at it,
    // so that the old structure can stay where it lies.
    ASSERT_GT(exif.size(), old.size());
    // Bytes 4 to 13 are the identifier, the byte order and the TIFF magic number. The length at 2
    // and 3 changes with the size, and the IFD0 offset at 14 to 17 is the one header field allowed
    // to differ. The comparison resumes at 18 on the next line.
    EXPECT_TRUE(std::equal(old.begin() + 4, old.begin() + 14, exif.begin() + 4));
    EXPECT_TRUE(OnlyExifImageSizeDiffers(old, exif, 18, c.byteOrder == std::string("MM")));

    const auto before = ExifTool(source);
    const auto after = ExifTool(dest);
    // Every tag of the source, maker notes included.
    EXPECT_EQ(CarriedTags(after, TiffStart(out)), CarriedTags(before, TiffStart(ReadFile(source))));
    // Equal tag maps would also hold if exiftool read no maker note on either side, so the table
    // states which fixtures have readable ones.
    EXPECT_EQ(HasGroup(after, "MakerNotes:"), c.makerNotes);
    // IFD0's size tags only where the source has them; the camera's picture
    // size says the new size, in the type it had.
    if (TagValue(before, "IFD0:ImageWidth").empty())
        EXPECT_EQ(TagValue(after, "IFD0:ImageWidth"), "");
    // The sizes are checked only where the camera wrote them, since the fixtures need not all hold
    // these tags.
    if (!TagValue(before, "ExifImageWidth").empty()) {
        EXPECT_EQ(TagValue(after, "ExifImageWidth"), "160");
        EXPECT_EQ(TagValue(after, "ExifImageHeight"), "120");
    }
    // exiftool shows the value but not how it is stored. The type is compared through exiv2, so
    // that a SHORT that became a LONG, or the reverse, would be noticed.
    if (HaveTool("exiv2"))
        for (const char* tag : {"0xa002", "0xa003"})
            EXPECT_EQ(Exiv2Type(dest, tag), Exiv2Type(source, tag)) << tag;
    EXPECT_EQ(TagValue(after, "ExifByteOrder"), TagValue(before, "ExifByteOrder"));

    const Bytes thumbnail = Thumbnail(after);
    EXPECT_EQ(thumbnail, Thumbnail(before));
    // More than four bytes means more than a bare start marker and end marker, which is what
    // counts as a thumbnail here.
    EXPECT_EQ(thumbnail.size() > 4, c.thumbnail);
    if (c.thumbnail)
        EXPECT_EQ(Bytes(thumbnail.begin(), thumbnail.begin() + 2), (Bytes{0xFF, 0xD8}));
    EXPECT_EQ(HasGroup(after, "IPTC:"), c.iptc); // the records themselves are compared above
    EXPECT_EQ(TagValue(after, "File:Comment"), TagValue(before, "File:Comment"));
    EXPECT_EQ(!TagValue(after, "File:Comment").empty(), c.comment);
    EXPECT_EQ(XmpTags(after), XmpTags(before));
    EXPECT_EQ(TagValue(after, ":ICC_Profile"), TagValue(before, ":ICC_Profile"));
    EXPECT_EQ(!TagValue(after, ":ICC_Profile").empty(), c.icc);

    // No warning that the source did not have.
    const std::set<std::string> oldWarnings = Warnings(source);
    // Some camera files draw warnings themselves, so the demand is only that the new file's
    // warnings are a subset of the source's.
    for (const std::string& warning : Warnings(dest))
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
        // file, byte order, thumbnail, IPTC, comment, ICC, maker-note tags
        CameraCase{"fujifilm_s2pro_intel_gps_iptc_xmp_icc.jpg", "II", true, true, false, true,
                   false},
        CameraCase{"nikon_d1x_intel_iptc_no_thumb.jpg", "II", false, true, false, false, true},
        CameraCase{"fujifilm_finepix40i_motorola.jpg", "MM", true, false, false, false, true},
        CameraCase{"canon_powershot_s330_motorola_com.jpg", "MM", true, false, true, false, true},
        CameraCase{"canon_eos_rebel_t3i_motorola_jfif_thumb.jpg", "MM", true, false, false, false,
                   true},
        CameraCase{"casio_ex_s1_motorola_thumb.jpg", "MM", true, false, false, false, true},
        CameraCase{"olympus_e420_motorola_icc.jpg", "MM", true, false, false, true, true},
        // a maker note that no reader knows: kept as bytes
        CameraCase{"samsung_gt_i9000_intel_gps_orient6.jpg", "II", true, false, false, false,
                   false},
        // IFD1 with an old-style JPEG thumbnail
        CameraCase{"sony_dcr_pc110_oldstyle_thumbnail.jpg", "II", true, false, false, false, false},
        // an IFD0 entry of format 0, which no reader can read
        CameraCase{"sony_dsc_hx5v_bad_ifd0_entry.jpg", "II", true, false, false, false, true}),
    [](const auto& info) {
        // The test name is the file name up to its first dot. googletest accepts only letters,
        // digits and underscores there, and no name twice, so a new fixture must be named to suit.
        const std::string file = info.param.file;
        return file.substr(0, file.find('.'));
    });

// ---------------------------------------------------------------------------
// Built sources

/// A small EXIF block: IFD0 with Orientation 8.
Bytes MiniExif() {
    // The entry is tag 0x0112 of type SHORT with the little-endian value bytes 8, 0. Counted from
    // "Exif", the TIFF header is at 6, the entry count at 14, the entry at 16 and the link to the
    // next directory at 28. The broken sources below patch these places by number.
    return ExifData(BuildTiff({{0x0112, 3, {8, 0}}}));
}

const Bytes& NewStream() {
    // Encoded once and kept, so that every merge and every comparison works on the same bytes.
    // Callers that pass a size along with it must say 64 by 48.
    static const Bytes stream = SmallPicture(64, 48).saveToMemory();
    return stream;
}

/// A new stream as the engine makes it, less its own APP0.
Bytes StreamWithoutApp0(const Bytes& stream) {
    // SOI is written anew because SegmentsOf leaves it out. The other segments follow in their
    // order, less every APP0.
    Bytes out = {0xFF, 0xD8};
    for (const auto& [marker, bytes] : SegmentsOf(stream))
        if (marker != 0xE0)
            out.insert(out.end(), bytes.begin(), bytes.end());
    // SegmentsOf stops ahead of the scan, so the rest is copied from the first 0xFF 0xDA on. The
    // stream must contain that pair, as the loop has no other end.
    std::size_t sos = 2;
    while (!(stream[sos] == 0xFF && stream[sos + 1] == 0xDA))
        ++sos;
    out.insert(out.end(), stream.begin() + sos, stream.end());
    return out;
}

/// The stream above without its SOI.
Bytes Body() {
    // With the SOI gone, a test can put its own SOI and segments in front and get a complete JPEG.
    const Bytes stream = StreamWithoutApp0(NewStream());
    return Bytes(stream.begin() + 2, stream.end());
}

std::vector<std::uint8_t> SegmentMarkers(const Bytes& jpeg) {
    std::vector<std::uint8_t> markers;
    for (const auto& segment : SegmentsOf(jpeg))
        markers.push_back(segment.first);
    return markers;
}

// Reads the source from memory and merges it into the shared new stream. The two results are
// separate facts: `found` says whether the read found metadata, `exif` whether it recorded an EXIF
// block. A caller that wants neither leaves the pointers null.
Bytes Merge(const Bytes& source, bool* found = nullptr, bool* exif = nullptr) {
    ExifReader reader;
    const bool any = reader.ReadSourceMetadataFromBytes(source.data(), source.size());
    if (found)
        *found = any;
    if (exif)
        *exif = reader.HasExifBlock();
    return reader.MergeWithMetadata(NewStream(), 64, 48, true);
}

const Bytes kSOI = {0xFF, 0xD8};
// The header expected when a source offers none. Its length 0x0010 is 16, two bytes for itself and
// 14 of data, and the data gives a density of 72. It is compared byte for byte.
const Bytes kJfifSegment = {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0,
                            1,    2,    1,    0,    72,  0,   72,  0,   0};

TEST(ExifReaderWrite, HeaderIsSourceApp0OrDefaultJfifWhenThereIsNoExif) {
    // A JFIF segment unlike the encoder's own (300 dpi), so that its origin shows.
    const Bytes app0 =
        Segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 1, 0x01, 0x2C, 0x01, 0x2C, 0, 0});
    // A complete stream without any APP0, which makes it the source that has neither header to
    // offer.
    const Bytes tail = StreamWithoutApp0(NewStream());
    const Bytes body = Body();
    // This camera file has an APP1 that is not EXIF. Its APP0 comes first in the file and is the
    // header expected in the output.
    const Bytes qvci = ReadFile(FixturePath("casio_qv7000sx_app1_qvci_not_exif.jpg"));
    const auto qvciApp0 = SegmentsOf(qvci).front().second;
    struct Case {
        const char* name;
        Bytes source;
        Bytes header;
    } cases[] = {
        {"APP0 only", Concat({kSOI, app0, body}), app0},
        {"neither EXIF nor APP0", tail, kJfifSegment},
        {"APP1 that is not Exif", qvci, qvciApp0},
        {"no JPEG at all", Text("\x89PNG\r\n\x1a\n"), kJfifSegment},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes out = Merge(c.source);
        // The comparison covers the whole file, so nothing may stand between the header and the
        // first table. It also shows that the new stream's own APP0 is replaced and not kept
        // beside the carried one.
        EXPECT_EQ(out, Concat({kSOI, c.header, CodingPart(NewStream())}));
    }
}

// Each case lines up segments ahead of the same picture data and states what the walk over the
// source must pick. One case shows that HasExifBlock alone promises no EXIF output: a first APP1
// that is not EXIF counts as the block, yet the new file starts with JFIF.
TEST(ExifReaderWrite, WalkRulesDecideWhatIsCarried) {
    const Bytes body = Body();
    // The explicit length 14 is needed because the text has zero bytes in it; without it the
    // string would end behind "JFIF".
    const Bytes app0a = Segment(0xE0, Text(std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14)));
    const Bytes app0b = Segment(0xE0, Text(std::string("JFIF\0\1\2\1\0\x48\0\x48\0\0", 14)));
    const Bytes exif = Segment(0xE1, MiniExif());
    const Bytes xmp =
        Segment(0xE1, Text(std::string("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>", 41)));
    const Bytes notExif = Segment(0xE1, Text("QVCI...."));
    const Bytes com1 = Segment(0xFE, Text("first"));
    // Zero and high bytes make sure that the comment is handled as raw bytes, neither ended at the
    // zero nor converted to another encoding.
    const Bytes com2 = Segment(0xFE, {'z', 0xE4, 0xF6, 0x00, 0xFC, '!'});
    struct Case {
        const char* name;
        Bytes source;
        bool found;
        bool hasExif;
        std::vector<std::uint8_t> markers; // of the carried segments
        Bytes expectComment;
    } cases[] = {
        {"EXIF, then XMP: both", Concat({kSOI, exif, xmp, body}), true, true, {0xE1, 0xE1}, {}},
        {"last APP0 kept",
         Concat({kSOI, app0a, app0b, com1, body}),
         true,
         false,
         {0xE0, 0xFE},
         Text("first")},
        {"last comment, its bytes as they are",
         Concat({kSOI, com1, com2, body}),
         true,
         false,
         {0xE0, 0xFE},
         {'z', 0xE4, 0xF6, 0x00, 0xFC, '!'}},
        {"nothing by the fifth segment: reading stops",
         Concat({kSOI, app0a, app0a, app0a, app0a, com1, body}),
         false,
         false,
         {0xE0},
         {}},
        {"APP1 after five recorded segments is not taken",
         Concat({kSOI, com1, app0a, app0a, app0a, app0a, app0a, exif, body}),
         true,
         false,
         {0xE0, 0xFE},
         Text("first")},
        {"the first APP1 is the block, even when it is not Exif",
         Concat({kSOI, notExif, exif, body}),
         true,
         true,
         {0xE0},
         {}},
        {"scan ends the walk",
         Concat({kSOI, Bytes{0xFF, 0xDA, 0x00, 0x02}, com1}),
         false,
         false,
         {0xE0},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool found = false;
        bool hasExif = false;
        const Bytes out = Merge(c.source, &found, &hasExif);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(hasExif, c.hasExif);
        const std::vector<std::uint8_t> all = SegmentMarkers(out);
        // Only the leading markers are compared, as the tables of the new stream follow them.
        // Taking the smaller size keeps the range valid if fewer segments arrive than expected.
        EXPECT_EQ(std::vector<std::uint8_t>(all.begin(),
                                            all.begin() + std::min(all.size(), c.markers.size())),
                  c.markers);
        const auto segments = SegmentsOf(out);
        // A file begins with either JFIF or EXIF, not both. XMP shares marker 0xE1 with EXIF, so a
        // segment whose data starts with "http:" is not counted; offset 4 skips marker and length.
        EXPECT_EQ(std::count_if(segments.begin(), segments.end(),
                                [](const auto& segment) {
                                    return segment.first == 0xE0 ||
                                           (segment.first == 0xE1 &&
                                            std::memcmp(segment.second.data() + 4, "http:", 5) !=
                                                0);
                                }),
                  1)
            << "one header segment, EXIF or JFIF";
        Bytes comment;
        // The loop keeps the last comment it meets, without the four bytes of marker and length.
        // With no comment in the output the result stays empty, as the cases with an empty
        // expectation demand.
        for (const auto& [marker, bytes] : SegmentsOf(out))
            if (marker == 0xFE)
                comment.assign(bytes.begin() + 4, bytes.end());
        EXPECT_EQ(comment, c.expectComment);
        EXPECT_TRUE(EndsWith(out, CodingPart(NewStream())));
    }
}

/// Broken sources never break the new file: either their EXIF block comes out
/// rebuilt soundly, or there is none.
TEST(ExifReaderWrite, BrokenSourcesGiveSoundFiles) {
    // The offsets below count from "Exif": 6 bytes of identifier, 8 of TIFF header, 2 of entry
    // count, then 12 for each entry. The first entry is thus at 6 + 8 + 2 = 16.
    const Bytes body = Body();
    Bytes badOrder = MiniExif();
    badOrder[6] = 'X', badOrder[7] = 'Y';
    Bytes badMagic = MiniExif();
    // The little-endian magic number 42 is stored as 2A 00; only its low byte changes.
    badMagic[8] = 0xD2;
    Bytes outside = MiniExif();
    // TIFF offset 4 holds where IFD0 begins. The number is positive even as a signed value, yet
    // far outside the block.
    Put32(outside, 6 + 4, 0x7FFFFFF0);
    Bytes looping = ExifData(BuildTiff({{0x0112, 3, {8, 0}}}));
    Put32(looping, 6 + 8 + 2 + 12, 8); // IFD0's next directory is IFD0
    Bytes subOutside =
        ExifData(BuildTiff({{0x0112, 3, {8, 0}}, {0x8769, 4, {0xF0, 0xFF, 0xFF, 0x0F}}}));
    // Tag 0x8769 points to the EXIF sub-directory. Here it says 8, where IFD0 itself lies, while
    // the source above it says 0x0FFFFFF0, far behind the end.
    Bytes subLoop = ExifData(BuildTiff({{0x0112, 3, {8, 0}}, {0x8769, 4, {8, 0, 0, 0}}}));
    Bytes valueOutside = ExifData(BuildTiff({{0x0112, 3, {8, 0}}, {0x010F, 2, Ascii(20, 'C')}}));
    // The second entry starts at 6 + 8 + 2 + 12 = 28, and its value field is 8 bytes in. Twenty
    // characters do not fit the four-byte field, so it holds an offset, which is sent out of the
    // block here.
    Put32(valueOutside, 6 + 8 + 2 + 12 + 8, 0x00FFFFFF);
    Bytes formatZero = ExifData(BuildTiff({{0x010F, 2, Ascii(20, 'C')}, {0x0112, 3, {8, 0}}}));
    // The type field sits two bytes into an entry, behind the tag. Make is listed first here so
    // that it is the one hit, and Orientation behind it must still be read.
    Put16(formatZero, 6 + 8 + 2 + 2, 0);
    Bytes countPastEnd = MiniExif();
    // A count of 0x0400 claims 1024 entries, or 12288 bytes, in a block that holds one entry.
    Put16(countPastEnd, 6 + 8, 0x0400);
    // IFD0 with one entry, its link to IFD1 at 6 + 8 + 2 + 12; IFD1 has three.
    const Bytes withThumbnail = ExifData(BuildTiff({{0x0112, 3, {8, 0}}}, 400));
    // The link at TIFF offset 22 is 8 + 2 + 12, the end of a one-entry IFD0. Its low two bytes are
    // enough for a block this small, and the added 6 turns the TIFF offset into an index into the
    // data.
    const std::size_t ifd1 = 6 + (withThumbnail[6 + 22] | (withThumbnail[6 + 23] << 8));
    Bytes ifd1IntoIfd0 = withThumbnail;
    // Offset 10 is the first entry of IFD0, so a directory read there would take entry bytes for
    // its count.
    Put32(ifd1IntoIfd0, 6 + 22, 8 + 2);
    Bytes ifd1BackToIfd0 = withThumbnail;
    // Behind the two count bytes and three entries of 12 bytes comes the link of IFD1. Set to 8,
    // it closes a ring from IFD1 to IFD0, and the thumbnail must survive that.
    Put32(ifd1BackToIfd0, ifd1 + 2 + 36, 8);
    Bytes offsetZero = MiniExif();
    Put32(offsetZero, 6 + 4, 0);
    const Bytes fuzzed = ReadFile(FixturePath("fuzzed_truncated_exif_bad_tiff_header.jpg"));
    // The length field still gives the full size while the last eight bytes are gone, so the
    // segment runs past the end of the file.
    Bytes cutShort = Segment(0xE1, MiniExif());
    cutShort.resize(cutShort.size() - 8);
    auto exif = [&body](const Bytes& app1) { return Concat({kSOI, Segment(0xE1, app1), body}); };
    // The cases fall into two groups. Damage that leaves IFD0 reachable costs just the bad entry
    // or link and keeps Orientation. Damage to the header, the IFD0 position or count, or the
    // segment chain costs the whole block: a length of 1, for instance, cannot even cover its own
    // two bytes, and the intact EXIF segment behind it is not used.
    struct Case {
        const char* name;
        Bytes source;
        bool exifOut;     // an EXIF segment is written, with Orientation 8
        const char* gone; // a tag that is left out, or none
        bool thumbnail;   // the thumbnail is kept
    } cases[] = {
        {"wrong byte-order mark", exif(badOrder), false, nullptr, false},
        {"bad TIFF magic number", exif(badMagic), false, nullptr, false},
        {"IFD0 outside the block", exif(outside), false, nullptr, false},
        {"IFD0 count past the end", exif(countPastEnd), false, nullptr, false},
        {"IFD0 offset 0 read as 8", exif(offsetZero), true, nullptr, false},
        {"IFD0 linking to itself", exif(looping), true, nullptr, false},
        {"IFD1 pointing into IFD0", exif(ifd1IntoIfd0), true, ":ThumbnailImage", false},
        {"IFD1 linking back to IFD0", exif(ifd1BackToIfd0), true, nullptr, true},
        {"sub-directory outside", exif(subOutside), true, "ExifIFD:", false},
        {"sub-directory looping", exif(subLoop), true, "ExifIFD:", false},
        {"value outside", exif(valueOutside), true, "IFD0:Make", false},
        {"entry of format 0", exif(formatZero), true, "IFD0:Make", false},
        {"EXIF segment cut short", Concat({kSOI, cutShort}), false, nullptr, false},
        {"length past the end", Concat({kSOI, Bytes{0xFF, 0xE0, 0x40, 0x00, 'J', 'F'}}), false,
         nullptr, false},
        {"length below 2",
         Concat({kSOI, Bytes{0xFF, 0xFE, 0x00, 0x01}, Segment(0xE1, MiniExif()), body}), false,
         nullptr, false},
        {"header cut short", Concat({kSOI, Bytes{0xFF, 0xE1, 0x00}}), false, nullptr, false},
        {"garbage between segments",
         Concat({kSOI, Bytes{0x00, 0x12}, Segment(0xE1, MiniExif()), body}), false, nullptr, false},
        {"fuzzed camera file", fuzzed, false, nullptr, false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes out = Merge(c.source);
        const auto markers = SegmentMarkers(out);
        ASSERT_FALSE(markers.empty());
        // Either way there is a header segment first: EXIF when something could be rebuilt, JFIF
        // when not.
        EXPECT_EQ(markers.front(), c.exifOut ? 0xE1 : 0xE0);
        EXPECT_TRUE(EndsWith(out, CodingPart(NewStream())));
        const std::string path = dir / "out.jpg";
        WriteFile(path, out);
        ExpectDecodes(path);
        if (c.exifOut && HaveTool("exiftool")) {
            const auto tags = ExifTool(path);
            EXPECT_EQ(TagValue(tags, "ExifTool:Error"), "");
            EXPECT_EQ(TagValue(tags, "IFD0:Orientation"), "8");
            EXPECT_EQ(TagValue(tags, "IFD0:ImageWidth"), "") << "a size tag added";
            // The text is searched anywhere in the key, so "ExifIFD:" stands for every tag of that
            // directory and not for a single one.
            if (c.gone)
                EXPECT_FALSE(std::any_of(tags.begin(), tags.end(), [&](const auto& tag) {
                    return tag.first.find(c.gone) != std::string::npos;
                })) << c.gone;
            EXPECT_EQ(Thumbnail(tags).size() > 4, c.thumbnail);
            // What is left reads without complaint.
            for (const std::string& warning : Warnings(path))
                EXPECT_TRUE(warning.rfind("Missing required", 0) == 0) << warning;
        }
    }
}

TEST(ExifReaderWrite, ExifNearTheSegmentLimitKeepsEveryTag) {
    const Bytes body = Body();
    // Each fits a segment as it is, but not with a new IFD0 behind it.
    const auto nearLimit = [](std::size_t thumbnail, std::vector<TiffEntry> ifd0) {
        // Lengthens the Artist text two bytes at a time until identifier and TIFF data come within
        // eight bytes of the limit. Building the block anew each time avoids having to know how
        // its parts are padded. The result is checked against the limit in the loop below.
        std::size_t pad = 0;
        Bytes tiff;
        for (;;) {
            std::vector<TiffEntry> entries = ifd0;
            entries.push_back({0x013B, 2, Ascii(30000 + pad, 'A')}); // Artist
            tiff = BuildTiff(entries, thumbnail);
            if (6 + tiff.size() >= kMaxSegmentData - 8)
                return ExifData(tiff);
            pad += 2;
        }
    };
    // The expected length is one less than the value that was built, since the zero at the end of
    // the text is not shown: 12000 bytes give 11999 characters.
    struct Case {
        const char* name;
        Bytes app1;
        std::size_t description;
        bool thumbnail;
    } cases[] = {
        {"with a thumbnail", nearLimit(20000, {{0x010E, 2, Ascii(12000, 'D')}}), 11999, true},
        {"without", nearLimit(0, {{0x010E, 2, Ascii(30000, 'D')}}), 29999, false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.app1.size(), kMaxSegmentData);
        const Bytes out = Merge(Concat({kSOI, Segment(0xE1, c.app1), body}));
        const auto segments = SegmentsOf(out);
        ASSERT_EQ(segments.front().first, 0xE1);
        // Marker and length take four bytes and the rest is as large as before, so no directory
        // was added. With too little room for a second IFD0, changes have to be made inside the
        // existing block.
        EXPECT_EQ(segments.front().second.size(), 4 + c.app1.size()) << "patched where it lies";
        WriteFile(dir / "near.jpg", out);
        ExpectDecodes(dir / "near.jpg");
        if (HaveTool("exiftool")) {
            const auto tags = ExifTool(dir / "near.jpg");
            EXPECT_EQ(TagValue(tags, "IFD0:ImageWidth"), "");
            EXPECT_EQ(TagValue(tags, "IFD0:ImageDescription").size(), c.description);
            // The padding varies, so only a lower bound is given: 30000 bytes less the ending
            // zero.
            EXPECT_GE(TagValue(tags, "IFD0:Artist").size(), 29999u);
            EXPECT_EQ(Thumbnail(tags).size() > 4, c.thumbnail);
        }
    }
}

TEST(ExifReaderWrite, MalformedNewStreamRaisesItsText) {
    // One identifier byte and 64 zeros, the size of an 8-bit quantisation table. It puts a
    // well-formed segment ahead of the damage, so that the walk has to get past it.
    const Bytes dqt = Segment(0xDB, Bytes(65, 0));
    // Pairs a damaged stream with the exact message expected. The damages are a header cut after
    // one or three bytes, a missing 0xFF, a table one byte short, a scan header that announces 12
    // bytes and has one, and streams that end without a scan.
    struct Case {
        Bytes stream;
        const char* text;
    } cases[] = {
        {{0xFF, 0xD8, 0xFF}, "Defective JPEG structure: Incomplete segment header"},
        {Concat({kSOI, dqt, Bytes{0xFF, 0xC4, 0x00}}),
         "Defective JPEG structure: Incomplete segment header"},
        {Concat({kSOI, Bytes{0x00, 0xDB, 0x00, 0x04}}), "Defective JPEG structure: $FF expected."},
        {Concat({kSOI, Bytes(dqt.begin(), dqt.end() - 1)}), "Read/write error in segment $FFdb"},
        {Concat({kSOI, dqt, Bytes{0xFF, 0xDA, 0x00, 0x0C, 0x01}}),
         "Read/write error detected for compressed data."},
        {Concat({kSOI, dqt, Bytes{0xFF, 0xD9}}), "Defective JPEG structure: no start of scan"},
        {Concat({kSOI, dqt}), "Defective JPEG structure: no start of scan"},
    };
    ExifReader reader;
    // The reader holds good metadata, so an exception can only come from the new stream. It is
    // used again for each case, which also means that a failed merge must not spoil the next one.
    reader.ReadSourceMetadata(FixturePath("fujifilm_s2pro_intel_gps_iptc_xmp_icc.jpg"));
    for (const Case& c : cases) {
        try {
            reader.MergeWithMetadata(c.stream, 8, 8, true);
            // Reached only when nothing was thrown. An exception of another type is not caught
            // here and fails the test as well.
            ADD_FAILURE() << "no failure for " << c.text;
        } catch (const JpegStructureError& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}

TEST(ExifReaderWrite, SourceProfileOnlyWhereTheNewStreamLacksOneAndItFits) {
    const std::string source = FixturePath("fujifilm_s2pro_intel_gps_iptc_xmp_icc.jpg");
    ExifReader reader;
    ASSERT_TRUE(reader.ReadSourceMetadata(source));
    // Collects the APP2 segments that carry a profile. Comparing 12 bytes takes in the zero behind
    // "ICC_PROFILE", and the size test makes sure that those bytes exist.
    auto iccSegments = [](const Bytes& jpeg) {
        std::vector<Bytes> icc;
        for (const auto& [marker, bytes] : SegmentsOf(jpeg))
            if (marker == 0xE2 && bytes.size() > 16 &&
                std::memcmp(bytes.data() + 4, "ICC_PROFILE", 12) == 0)
                icc.push_back(bytes);
        return icc;
    };
    const auto sourceIcc = iccSegments(ReadFile(source));
    // The comparisons below look at one segment, so a fixture whose profile is split over several
    // would not do.
    ASSERT_EQ(sourceIcc.size(), 1u);

    JpegPicture plain = SmallPicture();
    EXPECT_EQ(iccSegments(reader.MergeWithMetadata(plain.saveToMemory(), 160, 120, true)),
              sourceIcc);

    JpegPicture own = SmallPicture();
    // The profile itself starts at 18: four bytes of marker and length, twelve of identifier, then
    // chunk number and chunk count.
    own.setIccProfile(Bytes(sourceIcc.front().begin() + 18, sourceIcc.front().end()));
    Bytes ownProfile = own.iccProfile();
    // Flipping one bit makes the picture's own profile differ from the source's, so the result
    // shows which of them was kept.
    ownProfile[100] ^= 1; // a different profile of the same kind
    own.setIccProfile(ownProfile);
    const auto kept = iccSegments(reader.MergeWithMetadata(own.saveToMemory(), 160, 120, true));
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(Bytes(kept.front().begin() + 18, kept.front().end()), ownProfile);

    JpegPicture grey;
    grey.assign(Pattern(32, 32).convertToFormat(QImage::Format_Grayscale8));
    // The encoder has to write a single component here, because a merge must not attach the
    // source's RGB profile to such a stream.
    grey.greyscale = true;
    EXPECT_TRUE(iccSegments(reader.MergeWithMetadata(grey.saveToMemory(), 32, 32, true)).empty())
        << "an RGB profile on a one-component picture";
}

TEST(ExifReaderWrite, WritesTheDestinationAtomically) {
    TempDir dir;
    ExifReader reader;
    // A file that is missing gives false and no exception. The same reader then reads a real file,
    // so a failed read must leave it usable.
    EXPECT_FALSE(reader.ReadSourceMetadata(dir / "missing.jpg"));
    EXPECT_FALSE(reader.HasExifBlock());
    EXPECT_TRUE(reader.ReadSourceMetadata(FixturePath("canon_powershot_s330_motorola_com.jpg")));
    const JpegPicture picture = SmallPicture();
    const std::string dest = dir / "dest.jpg";
    // Three bytes of other content stand in for an older file that the write has to replace
    // completely.
    WriteFile(dest, {1, 2, 3});
    reader.WriteJpegWithMetadata(picture, dest, true);
    const Bytes out = ReadFile(dest);
    // The written file must be exactly what a merge in memory gives. That relies on the encoder
    // producing the same bytes for the same picture each time.
    EXPECT_EQ(out, reader.MergeWithMetadata(picture.saveToMemory(), 160, 120, true));
    // The parent folder does not exist. The failure has to reach the caller as an exception, and
    // the count below shows that the folder was not created either.
    EXPECT_THROW(reader.WriteJpegWithMetadata(picture, dir / "no/such/folder/x.jpg", true),
                 JpegError);
    // Nothing left beside the destination.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

/// SOI, then whole segments whose lengths fit, then the scan.
bool SoundChain(const Bytes& jpeg) {
    if (jpeg.size() < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
        return false;
    // True is returned only on reaching a scan marker. A length that leads past the end stops the
    // loop and gives false, as does a byte other than 0xFF where a marker should be. A length
    // below 2 is refused, since it cannot cover its own field.
    std::size_t p = 2;
    while (p + 4 <= jpeg.size() && jpeg[p] == 0xFF) {
        if (jpeg[p + 1] == 0xDA)
            return true;
        const std::size_t length = (jpeg[p + 2] << 8) | jpeg[p + 3];
        if (length < 2)
            return false;
        p += 2 + length;
    }
    return false;
}

// Inputs the fuzzer found, read as sources and merged as new streams.
TEST(ExifReaderWrite, FuzzFindingsStaySound) {
    for (const char* name :
         {"fuzz_tem_marker_before_scan.jpg", "fuzzed_truncated_exif_bad_tiff_header.jpg"}) {
        SCOPED_TRACE(name);
        const Bytes input = ReadFile(FixturePath(name));
        ExifReader reader;
        reader.ReadSourceMetadataFromBytes(input.data(), input.size());
        // As a source, even a damaged file must not cause an exception, and the good new stream
        // has to come out well formed.
        EXPECT_TRUE(SoundChain(reader.MergeWithMetadata(NewStream(), 64, 48, true)));
        try {
            // As a new stream, the same bytes may be refused, but only with JpegStructureError. If
            // the merge accepts them, its output must be a sound chain.
            EXPECT_TRUE(SoundChain(reader.MergeWithMetadata(input, 64, 48, true)));
        } catch (const JpegStructureError&) {
        }
    }
}

// ---------------------------------------------------------------------------
// The edge-length run on camera pictures

TEST(ExifReaderRun, EdgeLengthRunCarriesCameraData) {
    if (!HaveTool("exiftool"))
        GTEST_SKIP() << "exiftool missing";
    TempDir dir;
    const std::string src = dir / "Fotos/";
    const char* files[] = {"fujifilm_s2pro_intel_gps_iptc_xmp_icc.jpg",
                           "canon_powershot_s330_motorola_com.jpg"};
    for (const char* file : files)
        WriteFile(src + file, ReadFile(FixturePath(file)));
    // Runs the whole conversion over a folder instead of calling the reader directly, so this
    // covers the way the engine itself uses the metadata.
    RunRequest request = TreeRequest(RunMode::EdgeLimits, src, "", "", 3, false, false);
    // The limit of 200 shows up three times below: in the name of the output folder, as the
    // picture width and as the EXIF width.
    request.maxWidth = 200;
    ErrorLogLines log;
    RecordingDialogs dialogs;
    RecordingObserver observer(request, log);
    // Asserted, because without a successful run there are no output files for the loop below to
    // read.
    ASSERT_EQ(RunConversion(request, observer).result, 0);
    EXPECT_TRUE(log.empty());

    for (const char* file : files) {
        SCOPED_TRACE(file);
        const std::string source = FixturePath(file);
        const std::string dest = dir / "Fotos_MAXWIDTH200/" + file;
        const Bytes out = ReadFile(dest);
        ASSERT_GE(out.size(), 4u);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), (Bytes{0xFF, 0xD8, 0xFF, 0xE1}));
        ExpectDecodes(dest);
        JpegPicture picture;
        picture.loadFromFile(dest);
        EXPECT_EQ(picture.width(), 200);

        const auto before = ExifTool(source);
        const auto after = ExifTool(dest);
        // Both sides are counted from their own TIFF header, so thumbnail positions compare equal
        // although the two files are laid out differently.
        EXPECT_EQ(CarriedTags(after, TiffStart(out)),
                  CarriedTags(before, TiffStart(ReadFile(source))));
        EXPECT_EQ(TagValue(after, "IFD0:ImageWidth"), "");
        // at() throws when the tag is missing, which fails the test. Both fixtures therefore need
        // an EXIF picture size of their own.
        EXPECT_EQ(after.at("EXIF:ExifIFD:ExifImageWidth"), "200");
        // Only the width is limited, so the expected height comes from the decoded picture and not
        // from a fixed number.
        EXPECT_EQ(after.at("EXIF:ExifIFD:ExifImageHeight"), std::to_string(picture.height()));
        EXPECT_EQ(Thumbnail(after), Thumbnail(before));
        EXPECT_EQ(TagValue(after, ":ICC_Profile"), TagValue(before, ":ICC_Profile"));
        EXPECT_EQ(TagValue(after, "File:Comment"), TagValue(before, "File:Comment"));
        EXPECT_EQ(XmpTags(after), XmpTags(before));
    }
}

// ---------------------------------------------------------------------------
// XMP

constexpr char kNamespaces[] = "xmlns:tiff='http://ns.adobe.com/tiff/1.0/' "
                               "xmlns:exif='http://ns.adobe.com/exif/1.0/'";

// Compares edited packets as whole strings, so untouched text must stay exactly as it is. Widths
// become 800 and lengths 600 in whichever quotes they had, and a GPS attribute goes together with
// the space ahead of it. Properties that are absent are not added: the first case has no
// PixelYDimension before or after.
TEST(XmpEdit, SetsSizeAndOrientationAndLeavesOutGps) {
    XmpChanges all;
    all.size = PictureSize{800, 600};
    all.orientationNormal = true;
    all.withoutGps = true;
    // Has neither the orientation nor the GPS change set, so a packet without size properties must
    // come back identical.
    XmpChanges sizeOnly;
    sizeOnly.size = PictureSize{800, 600};
    const std::string ns = kNamespaces;
    // The element case removes a plain, a nested and an empty GPS element with their lines, but
    // leaves a description that merely mentions such names in its text. In the last case the names
    // match and the namespace does not, so nothing changes.
    struct Case {
        const char* name;
        std::string packet;
        XmpChanges changes;
        std::string expected;
    } cases[] = {
        {"attributes",
         "<rdf:Description " + ns +
             " tiff:ImageWidth='4000' tiff:ImageLength=\"3000\" tiff:Orientation='6'\n"
             "  exif:PixelXDimension='4000' exif:GPSLatitude='52,30.5N' xmp:Rating='4'/>",
         all,
         "<rdf:Description " + ns +
             " tiff:ImageWidth='800' tiff:ImageLength=\"600\" tiff:Orientation='1'\n"
             "  exif:PixelXDimension='800' xmp:Rating='4'/>"},
        {"elements under another prefix",
         "<rdf:Description xmlns:t='http://ns.adobe.com/tiff/1.0/' "
         "xmlns:e='http://ns.adobe.com/exif/1.0/'>\n"
         " <t:ImageLength> 3000 </t:ImageLength>\n"
         " <e:PixelYDimension>3000</e:PixelYDimension>\n"
         " <e:GPSVersionID>2.2.0.0</e:GPSVersionID>\n"
         " <e:GPSAreaInformation><rdf:Alt><rdf:li xml:lang='x-default'>Alps</rdf:li></rdf:Alt>"
         "</e:GPSAreaInformation>\n"
         " <e:GPSStatus/>\n"
         " <dc:description>e:GPSLatitude='1' &lt;e:GPSAltitude&gt;</dc:description>\n"
         "</rdf:Description>",
         all,
         "<rdf:Description xmlns:t='http://ns.adobe.com/tiff/1.0/' "
         "xmlns:e='http://ns.adobe.com/exif/1.0/'>\n"
         " <t:ImageLength>600</t:ImageLength>\n"
         " <e:PixelYDimension>600</e:PixelYDimension>\n"
         " <dc:description>e:GPSLatitude='1' &lt;e:GPSAltitude&gt;</dc:description>\n"
         "</rdf:Description>"},
        {"only what is asked",
         "<rdf:Description " + ns + " tiff:Orientation='6' exif:GPSAltitude='12/1'/>", sizeOnly,
         "<rdf:Description " + ns + " tiff:Orientation='6' exif:GPSAltitude='12/1'/>"},
        {"a property of another namespace",
         "<rdf:Description xmlns:my='urn:x' my:ImageWidth='5' my:GPSLatitude='x'/>", all,
         "<rdf:Description xmlns:my='urn:x' my:ImageWidth='5' my:GPSLatitude='x'/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EditXmpPacket(c.packet, c.changes), c.expected);
    }
}

/// A JPEG with EXIF, an XMP packet (keywords, rating, title, GPS, picture
/// size) and an extended packet in two parts that holds GPS too.
struct XmpSource {
    // The complete source file: EXIF, main packet, extended parts, then the picture.
    Bytes jpeg;
    Bytes main;                  // the main packet's APP1 data
    std::vector<Bytes> extended; // the parts' APP1 data
};

XmpSource MakeXmpSource() {
    // The 70000 filler characters push the text beyond what one segment can hold, which is the
    // reason for an extended packet. It also holds the only GPSAltitude, so finding that tag
    // proves that this packet was read.
    const std::string extended =
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
        "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
        "xmlns:exif='http://ns.adobe.com/exif/1.0/' "
        "xmlns:photoshop='http://ns.adobe.com/photoshop/1.0/' "
        "exif:GPSAltitude='1200/10' photoshop:History='" +
        std::string(70000, 'h') + "'/></rdf:RDF></x:xmpmeta>";
    // The digest of the full extended text, as 32 upper-case hex digits, ties the packets
    // together. It has to be computed before the main packet, which contains it, and any change to
    // the extended text makes it wrong.
    const std::string guid =
        QCryptographicHash::hash(QByteArray::fromStdString(extended), QCryptographicHash::Md5)
            .toHex()
            .toUpper()
            .toStdString();
    const std::string main =
        "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n"
        " <rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n"
        "  <rdf:Description rdf:about='' " +
        std::string(kNamespaces) +
        " xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmlns:dc='http://purl.org/dc/elements/1.1/'"
        " xmlns:xmpNote='http://ns.adobe.com/xmp/note/'\n"
        "    xmp:Rating='4' tiff:ImageWidth='640' tiff:ImageLength='480'"
        " exif:PixelXDimension='640' exif:PixelYDimension='480'\n"
        "    exif:GPSLatitude='52,30.5N' exif:GPSLongitude='13,24.0E'"
        " xmpNote:HasExtendedXMP='" +
        guid +
        "'>\n"
        "   "
        "<dc:subject><rdf:Bag><rdf:li>harbour</rdf:li><rdf:li>boats</rdf:li></rdf:Bag></"
        "dc:subject>\n"
        "   <dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Evening</rdf:li></rdf:Alt></dc:title>\n"
        "   <exif:GPSTimeStamp>2020-07-01T18:00:00Z</exif:GPSTimeStamp>\n"
        "  </rdf:Description>\n"
        " </rdf:RDF>\n"
        "</x:xmpmeta>\n" +
        std::string(200, ' ') + "\n<?xpacket end='w'?>";
    XmpSource source;
    source.main = Text(std::string(kXmpId, sizeof kXmpId) + main);
    // With 40000 characters per part, the roughly 70300 of the extended text give two parts, at
    // offsets 0 and 40000.
    constexpr std::size_t chunk = 40000;
    for (std::size_t offset = 0; offset < extended.size(); offset += chunk) {
        // Each part starts with the identifier and the digest. Taking sizeof of the array, not its
        // text length, brings in the zero that ends the identifier.
        Bytes part = Text(std::string(kXmpExtensionId, sizeof kXmpExtensionId) + guid);
        // Two big-endian 32-bit numbers follow: the length of the whole extended text, the same in
        // every part, and this part's offset in it. With the 35-byte identifier and the 32 digits
        // this makes 75 bytes ahead of the text.
        for (const std::size_t n : {extended.size(), offset})
            part.insert(part.end(), {std::uint8_t(n >> 24), std::uint8_t(n >> 16),
                                     std::uint8_t(n >> 8), std::uint8_t(n)});
        const std::string piece = extended.substr(offset, chunk);
        part.insert(part.end(), piece.begin(), piece.end());
        source.extended.push_back(part);
    }
    // The main packet comes directly behind EXIF, and the parts follow in order of their offset.
    // The test below relies on this order when it picks segments by index.
    source.jpeg = Concat({kSOI, Segment(0xE1, MiniExif()), Segment(0xE1, source.main)});
    for (const Bytes& part : source.extended)
        source.jpeg = Concat({source.jpeg, Segment(0xE1, part)});
    source.jpeg = Concat({source.jpeg, Body()});
    return source;
}

TEST(XmpCarryOver, KeepsEveryPropertyLosesGpsOnRequestAndAllUnderStrip) {
    if (!HaveTool("exiftool"))
        GTEST_SKIP() << "exiftool missing";
    const XmpSource source = MakeXmpSource();
    TempDir dir;
    WriteFile(dir / "source.jpg", source.jpeg);
    const auto before = XmpTags(ExifTool(dir / "source.jpg"));
    // Confirms that exiftool understands the built source. Otherwise the comparisons below could
    // pass on empty maps.
    ASSERT_EQ(TagValue(before, ":Subject"), "harbour, boats");
    ASSERT_EQ(TagValue(before, ":Rating"), "4");
    ASSERT_FALSE(TagValue(before, ":GPSAltitude").empty()) << "the extended packet is read";
    auto withoutGps = before;
    std::erase_if(withoutGps,
                  [](const auto& tag) { return tag.first.find(":GPS") != std::string::npos; });
    // Makes sure that the filter removed something, so that the two expectations really differ.
    ASSERT_LT(withoutGps.size(), before.size());

    ExifReader reader;
    ASSERT_TRUE(reader.ReadSourceMetadataFromBytes(source.jpeg.data(), source.jpeg.size()));
    // One reader serves all three cases. A merge that drops GPS or all XMP must therefore leave
    // the stored source as it was.
    struct Case {
        const char* name;
        MetadataKept kept;
        std::map<std::string, std::string> expected;
    } cases[] = {
        {"all", MetadataKept::All, before},
        {"without GPS", MetadataKept::WithoutGps, withoutGps},
        {"profile only", MetadataKept::ProfileOnly, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes out = reader.MergeWithMetadata(NewStream(), 64, 48, true, c.kept);
        const std::string path = dir / "out.jpg";
        WriteFile(path, out);
        ExpectDecodes(path);
        const auto tags = ExifTool(path);
        auto xmp = XmpTags(tags);
        if (c.kept == MetadataKept::WithoutGps) {
            // The extended packet changed: found under its new digest.
            EXPECT_NE(xmp["XMP:XMP-xmpNote:HasExtendedXMP"],
                      c.expected.at("XMP:XMP-xmpNote:HasExtendedXMP"));
            // The digest is expected to differ, which was just checked. The old value is put back
            // so that the whole maps can be compared for everything else.
            xmp["XMP:XMP-xmpNote:HasExtendedXMP"] = c.expected.at("XMP:XMP-xmpNote:HasExtendedXMP");
        }
        EXPECT_EQ(xmp, c.expected);
        EXPECT_EQ(TagValue(tags, "ExifTool:Warning"), "");
        if (c.kept == MetadataKept::ProfileOnly)
            continue;
        // The expected map leaves out the size properties, so the new 64 by 48 is checked here.
        // The tool shows the packet's ImageLength as ImageHeight.
        EXPECT_EQ(TagValue(tags, "XMP-tiff:ImageWidth"), "64");
        EXPECT_EQ(TagValue(tags, "XMP-tiff:ImageHeight"), "48");
        EXPECT_EQ(TagValue(tags, "XMP-exif:ExifImageWidth"), "64");
        // The packets follow the EXIF segment; unchanged parts byte for byte.
        std::vector<Bytes> app1;
        for (const auto& [marker, bytes] : SegmentsOf(out))
            if (marker == 0xE1)
                app1.emplace_back(bytes.begin() + 4, bytes.end());
        // One EXIF segment, one main packet and two extended parts make four. The count stays the
        // same without GPS, since only a short property goes.
        ASSERT_EQ(app1.size(), 2 + source.extended.size());
        if (c.kept == MetadataKept::All)
            EXPECT_EQ(std::vector<Bytes>(app1.begin() + 2, app1.end()), source.extended);
        // The main packet names the extended one by its digest.
        QByteArray extended;
        // Joins the text of the parts again by skipping the 75 header bytes of each. The digest
        // over the result must be the one in the main packet, or a reader would not find the
        // extended text.
        for (auto part = app1.begin() + 2; part != app1.end(); ++part)
            extended.append(reinterpret_cast<const char*>(part->data()) + 75,
                            qsizetype(part->size() - 75));
        EXPECT_EQ(TagValue(tags, ":HasExtendedXMP"),
                  QCryptographicHash::hash(extended, QCryptographicHash::Md5)
                      .toHex()
                      .toUpper()
                      .toStdString());
    }

    // A packet that needs no change arrives byte for byte.
    const Bytes unsized = reader.MergeWithMetadata(NewStream(), 64, 48, false);
    const auto segments = SegmentsOf(unsized);
    ASSERT_GE(segments.size(), 2u);
    EXPECT_EQ(Bytes(segments[1].second.begin() + 4, segments[1].second.end()), source.main);
}

// ---------------------------------------------------------------------------
// Phone photos: HEIF and AVIF sources

TEST(HeifCarryOver, ExifWithNormalOrientationThumbnailAndProfile) {
    if (!HaveTool("exiftool"))
        GTEST_SKIP() << "exiftool missing";
    // The sizes are those of the upright picture, so the picture made from them already has the
    // turn in it.
    struct Case {
        const char* file;
        int width, height; // as the decoder turns it
    } cases[] = {{"formats/phone_upright_exif_gps_icc.heic", 64, 96},
                 {"formats/phone_exif_icc.avif", 96, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        const std::string source = FixturePath(c.file);
        const std::string dest = dir / "out.jpg";
        // This reader only checks the results of reading; CarryOver uses one of its own for the
        // file.
        ExifReader reader;
        EXPECT_TRUE(reader.ReadSourceMetadata(source));
        EXPECT_TRUE(reader.HasExifBlock());
        const Bytes out = CarryOver(source, dest, SmallPicture(c.width, c.height));
        ASSERT_GE(out.size(), 4u);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), (Bytes{0xFF, 0xD8, 0xFF, 0xE1}));
        ExpectDecodes(dest);

        auto before = ExifTool(source);
        const auto after = ExifTool(dest);
        // Fixed values from the fixtures show that real data was read. The comparison of the maps
        // below could not tell that from two empty sides.
        EXPECT_EQ(after.at("EXIF:IFD0:Make"), "FUJIFILM");
        EXPECT_EQ(after.at("EXIF:IFD0:Model"), "FinePixS2Pro");
        EXPECT_EQ(after.at("EXIF:ExifIFD:DateTimeOriginal"), "2002:08:24 13:59:08");
        EXPECT_FALSE(TagValue(after, "GPS:GPSLatitude").empty());
        // The pixels stand upright already.
        EXPECT_EQ(after.at("EXIF:IFD0:Orientation"), "1");
        // Orientation is the one tag meant to change, because a viewer would otherwise turn the
        // picture a second time. It is set in the copy of the source's tags so that all others can
        // be compared at once.
        before["EXIF:IFD0:Orientation"] = "1";
        // No TIFF start is given, as the source is not a JPEG that TiffStart could walk. Tags that
        // are file positions are therefore left out on both sides.
        EXPECT_EQ(CarriedTags(after, std::nullopt), CarriedTags(before, std::nullopt));
        EXPECT_EQ(TagValue(after, "IFD0:ImageWidth"), "");
        EXPECT_EQ(after.at("EXIF:ExifIFD:ExifImageWidth"), std::to_string(c.width));
        EXPECT_EQ(after.at("EXIF:ExifIFD:ExifImageHeight"), std::to_string(c.height));
        EXPECT_FALSE(Thumbnail(after).empty());
        EXPECT_EQ(Thumbnail(after), Thumbnail(before));
        EXPECT_FALSE(TagValue(after, ":ICC_Profile").empty());
        EXPECT_EQ(TagValue(after, ":ICC_Profile"), TagValue(before, ":ICC_Profile"));
    }
}

TEST(HeifCarryOver, BrokenHeifGivesNoMetadata) {
    TempDir dir;
    const Bytes heic = ReadFile(FixturePath("formats/phone_upright_exif_gps_icc.heic"));
    // The first 400 bytes of a good file, so the start is genuine and the rest is gone.
    WriteFile(dir / "cut.heic", Bytes(heic.begin(), heic.begin() + 400));
    ExifReader reader;
    EXPECT_FALSE(reader.ReadSourceMetadata(dir / "cut.heic"));
    EXPECT_FALSE(reader.HasExifBlock());
    // After the failed read the reader must still be able to merge. It then acts as if the source
    // had no metadata and starts the file with a JFIF segment.
    const Bytes out = reader.MergeWithMetadata(SmallPicture().saveToMemory(), 160, 120, true);
    EXPECT_EQ(SegmentsOf(out).front().first, 0xE0); // the default JFIF segment
}

} // namespace

} // namespace pixtrimmo
