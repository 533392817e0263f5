/*
 * Checks how an EXIF block is given a new picture size without disturbing the rest of it. The
 * tests build small TIFF blocks or take one from a camera file, patch them, and read the result
 * back with a reader of their own, so that the patcher's parsing is not used to judge its output.
 * Two outcomes are told apart: a new IFD0 appended behind the old bytes, and, near the segment
 * limit, a change in place. Damaged blocks show what is dropped and when nothing is returned at
 * all.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "engine/metadata/ExifPatch.h"
#include "engine/metadata/JpegSegments.h"
#include "tests/support/TestSupport.h"
#include "tests/engine/TiffBuilder.h"

namespace pixtrimmo {

namespace {

/// Reads numbers of a TIFF structure in either byte order.
struct Reader {
    // A reference, so the bytes must outlive the reader.
    const Bytes& b;
    bool bigEndian;

    // Takes the most significant byte first, from the front or the back of the field. The bytes 80
    // 02 read as little-endian give 0x02, then 0x80, so 0x0280 = 640. There is no range check: `p
    // + width` must lie within the block, and `width` may be 4 at most.
    std::uint32_t at(std::size_t p, int width) const {
        std::uint32_t v = 0;
        for (int i = 0; i < width; ++i)
            v = (v << 8) | b[p + std::size_t(bigEndian ? i : width - 1 - i)];
        return v;
    }
};

// `field` is the entry's last four bytes read as one number, whether they hold a value or an
// offset. A SHORT therefore sits in its low half in a little-endian block and in its high half in
// a big-endian one. `raw` keeps all twelve bytes, so equality means byte for byte.
struct Entry {
    unsigned tag, type;
    std::uint32_t count, field;
    Bytes raw;
    bool operator==(const Entry&) const = default;
};

// `next` is the offset of the following directory, 0 for none.
struct Directory {
    std::vector<Entry> entries;
    std::uint32_t next;
};

// A directory is a 2-byte count, 12 bytes for each entry and a 4-byte link. With one entry at
// offset 8, the entry starts at 10 and the link at 22. The offset and the count are taken as they
// stand, so this is for directories known to be whole.
Directory ReadDirectory(const Reader& r, std::size_t offset) {
    Directory dir;
    const std::size_t count = r.at(offset, 2);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t e = offset + 2 + 12 * i;
        dir.entries.push_back({r.at(e, 2), r.at(e + 2, 2), r.at(e + 4, 4), r.at(e + 8, 4),
                               Bytes(r.b.begin() + e, r.b.begin() + e + 12)});
    }
    dir.next = r.at(offset + 2 + 12 * count, 4);
    return dir;
}

// Keeps the order of the file, so comparing the list also checks that the tags stay sorted.
std::vector<unsigned> Tags(const Directory& dir) {
    std::vector<unsigned> tags;
    for (const Entry& e : dir.entries)
        tags.push_back(e.tag);
    return tags;
}

// Gives the first match or null. The pointer goes into `dir`, which must outlive it.
const Entry* Find(const Directory& dir, unsigned tag) {
    const auto it = std::find_if(dir.entries.begin(), dir.entries.end(),
                                 [tag](const Entry& e) { return e.tag == tag; });
    return it == dir.entries.end() ? nullptr : &*it;
}

/// The patched block holds the source's bytes but for the IFD0 offset; the
/// new IFD0 starts on a word boundary past them.
std::size_t ExpectAppendedIfd0(const Bytes& source, const Bytes& patched, bool bigEndian) {
    EXPECT_GT(patched.size(), source.size());
    EXPECT_TRUE(std::equal(source.begin(), source.begin() + 4, patched.begin()));
    // Bytes 4 to 7 are skipped because they hold the IFD0 offset, the one header field that has to
    // change.
    EXPECT_TRUE(std::equal(source.begin() + 8, source.end(), patched.begin() + 8));
    const std::size_t ifd0 = Reader{patched, bigEndian}.at(4, 4);
    EXPECT_GE(ifd0, source.size());
    EXPECT_EQ(ifd0 % 2, 0u);
    return ifd0;
}

// The text of 0x010F is longer than four bytes, so its entry holds an offset. An unchanged entry
// together with unchanged source bytes means the value is still found. The odd length makes the
// patcher pad before the new directory.
TEST(ExifPatch, AppendsIfd0WithoutAddingSizeTagsAndTheSameIfd1) {
    Bytes source = BuildTiff({{0x010F, 2, Ascii(21, 'C')}, {0x0112, 3, {8, 0}}}, 400);
    source.push_back(0x77); // a block of odd length
    const Directory old = ReadDirectory({source, false}, 8);
    const std::optional<Bytes> patched = PatchTiffBlock(source, PictureSize{640, 480});
    ASSERT_TRUE(patched);
    const Reader r{*patched, false};
    const Directory ifd0 = ReadDirectory(r, ExpectAppendedIfd0(source, *patched, false));

    // A size was given, but the source has neither 0x0100 nor 0x0101, and none is added.
    EXPECT_EQ(Tags(ifd0), (std::vector<unsigned>{0x010F, 0x0112}));
    EXPECT_EQ(*Find(ifd0, 0x010F), *Find(old, 0x010F)) << "the value stays where it was";
    EXPECT_EQ(*Find(ifd0, 0x0112), *Find(old, 0x0112));
    EXPECT_EQ(ifd0.next, old.next);
    // Without this the comparison above could pass with no IFD1 at all.
    EXPECT_NE(old.next, 0u);
}

// A SHORT holds up to 65535, so a width of 70000 has to become a LONG (type 4), while the height
// of 480 beside it stays a SHORT (type 3). The tags on both sides of the pair show that the order
// is kept.
TEST(ExifPatch, SizeTagsKeepTheirPlaceAndShortTypeWhereTheValueFits) {
    struct Case {
        const char* name;
        PictureSize size;
        unsigned widthType, lengthType;
    } cases[] = {
        {"fits a short", {640, 480}, 3, 3},
        {"too wide for a short", {70000, 480}, 4, 3},
    };
    const Bytes source = BuildTiff({{0x00FE, 4, {0, 0, 0, 0}},
                                    {0x0100, 3, {0x10, 0x0F}},
                                    {0x0101, 3, {0xE0, 0x0B}},
                                    {0x0112, 3, {6, 0}}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Bytes> patched = PatchTiffBlock(source, c.size);
        ASSERT_TRUE(patched);
        const Directory ifd0 =
            ReadDirectory({*patched, false}, ExpectAppendedIfd0(source, *patched, false));
        EXPECT_EQ(Tags(ifd0), (std::vector<unsigned>{0x00FE, 0x0100, 0x0101, 0x0112}));
        EXPECT_EQ(Find(ifd0, 0x0100)->type, c.widthType);
        EXPECT_EQ(Find(ifd0, 0x0101)->type, c.lengthType);
        // A little-endian SHORT fills the low two bytes of the field; the mask leaves the unused
        // upper two out of the comparison.
        EXPECT_EQ(Find(ifd0, 0x0100)->field & (c.widthType == 3 ? 0xFFFF : 0xFFFFFFFF),
                  c.size.width);
        EXPECT_EQ(Find(ifd0, 0x0101)->field & 0xFFFF, c.size.height);
    }

    // Without a size the sizes stay as they were.
    const std::optional<Bytes> unsized = PatchTiffBlock(source, std::nullopt);
    ASSERT_TRUE(unsized);
    const Directory ifd0 =
        ReadDirectory({*unsized, false}, ExpectAppendedIfd0(source, *unsized, false));
    EXPECT_EQ(ifd0.entries, ReadDirectory({source, false}, 8).entries);
}

TEST(ExifPatch, MotorolaCameraBlockStaysMotorola) {
    const Bytes jpeg = ReadFile(FixturePath("canon_powershot_s330_motorola_com.jpg"));
    // The offsets below hold only if APP1 is the first segment after the two-byte start marker.
    ASSERT_EQ(jpeg[3], 0xE1);
    // The segment's length is big-endian at bytes 4 and 5 and counts those two bytes itself, so
    // the data runs from 6 to 4 + length.
    const Bytes app1(jpeg.begin() + 6, jpeg.begin() + 4 + ((jpeg[4] << 8) | jpeg[5]));
    const Bytes source(app1.begin() + 6, app1.end());
    const std::optional<Bytes> patched = PatchExifApp1(app1, PictureSize{160, 120});
    ASSERT_TRUE(patched);
    EXPECT_EQ(Bytes(patched->begin(), patched->begin() + 6), Text(std::string("Exif\0\0", 6)));
    const Bytes tiff(patched->begin() + 6, patched->end());
    const Reader r{tiff, true};
    const Directory old = ReadDirectory({source, true}, Reader{source, true}.at(4, 4));

    // The EXIF directory's picture size (two SHORTs here) takes the new size
    // in place; all other source bytes stay.
    const std::size_t exifAt = Find(old, 0x8769)->field;
    const Directory exif = ReadDirectory(r, exifAt);
    ASSERT_EQ(Find(exif, 0xA002)->type, 3u);
    // In a big-endian block a SHORT lies at the front of its four-byte field: 160 is stored as 00
    // A0 00 00, which reads as 160 << 16.
    EXPECT_EQ(Find(exif, 0xA002)->field, 160u << 16);
    ASSERT_EQ(Find(exif, 0xA003)->type, 3u);
    EXPECT_EQ(Find(exif, 0xA003)->field, 120u << 16);
    // Starts from the source and takes over just the two size values from the patched block.
    // Comparing against this then fails for a change to any other byte from offset 8 on.
    Bytes expected = source;
    for (std::size_t i = 0; i < exif.entries.size(); ++i) {
        const std::size_t value = exifAt + 2 + 12 * i + 8;
        if (exif.entries[i].tag == 0xA002 || exif.entries[i].tag == 0xA003)
            std::copy_n(tiff.begin() + long(value), 4, expected.begin() + long(value));
    }
    // `expected` stands in the source's place here, because the size values inside the old bytes
    // have changed.
    const Directory ifd0 = ReadDirectory(r, ExpectAppendedIfd0(expected, tiff, true));
    EXPECT_EQ(ifd0.entries.size(), old.entries.size());
    for (const Entry& e : old.entries)
        EXPECT_EQ(*Find(ifd0, e.tag), e) << std::hex << e.tag;
    EXPECT_EQ(ifd0.next, old.next);
}

TEST(ExifPatch, Ifd1IsCopiedCleanWhereItsEntriesOrLinkCannotBeTrusted) {
    // IFD0 with one entry, its link at 8 + 2 + 12; IFD1 with three entries
    // (compression, thumbnail offset and length).
    const Bytes withThumbnail = BuildTiff({{0x0112, 3, {8, 0}}}, 400);
    // 22 is where IFD0's link lies with a single entry: 8 + 2 + 12.
    const std::size_t ifd1 = Reader{withThumbnail, false}.at(22, 4);
    Bytes formatZero = withThumbnail;
    // The type of IFD1's first entry: 2 bytes of count, then 2 of tag.
    Put16(formatZero, ifd1 + 2 + 2, 0);
    Bytes valueOutside = withThumbnail;
    Put16(valueOutside, ifd1 + 2 + 2, 5); // one rational: 8 bytes at an offset
    Put32(valueOutside, ifd1 + 2 + 8, 0x00FFFFFF);
    Bytes selfLink = withThumbnail;
    // The link follows the count and three entries of 12 bytes, so it is at 2 + 36.
    Put32(selfLink, ifd1 + 2 + 36, std::uint32_t(ifd1));
    // IFD1 last in the block, its link cut off after two bytes.
    Bytes linkCut = BuildTiff({{0x0112, 3, {8, 0}}});
    Put32(linkCut, 22, std::uint32_t(linkCut.size()));
    // One entry, 0x0128 as a SHORT of value 2, then two bytes where the link needs four.
    linkCut.insert(linkCut.end(), {1, 0, 0x28, 1, 3, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0x1B, 0x00});
    Bytes emptyLinkCut = BuildTiff({{0x0112, 3, {8, 0}}});
    Put32(emptyLinkCut, 22, std::uint32_t(emptyLinkCut.size()));
    emptyLinkCut.insert(emptyLinkCut.end(), {0, 0, 0x1B, 0x00});
    struct Case {
        const char* name;
        Bytes tiff;
        std::vector<unsigned> tags; // of IFD1; none: no IFD1
        bool inPlace;
    } cases[] = {
        {"sound", withThumbnail, {0x0103, 0x0201, 0x0202}, true},
        {"entry of format 0", formatZero, {0x0201, 0x0202}, false},
        {"value outside the block", valueOutside, {0x0201, 0x0202}, false},
        {"linking to itself", selfLink, {0x0103, 0x0201, 0x0202}, false},
        {"link cut off", linkCut, {0x0128}, false},
        {"empty, link cut off", emptyLinkCut, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Bytes> patched = PatchTiffBlock(c.tiff, PictureSize{64, 48});
        ASSERT_TRUE(patched);
        const Reader r{*patched, false};
        const Directory ifd0 = ReadDirectory(r, ExpectAppendedIfd0(c.tiff, *patched, false));
        EXPECT_EQ(Find(ifd0, 0x0100), nullptr);
        if (c.tags.empty()) {
            // A directory with no entries is not copied; the link becomes 0 instead.
            EXPECT_EQ(ifd0.next, 0u);
            continue;
        }
        ASSERT_NE(ifd0.next, 0u);
        // An offset within the source's length means IFD1 is still used where it was; a copy lies
        // behind the old bytes.
        EXPECT_EQ(ifd0.next < c.tiff.size(), c.inPlace);
        const Directory thumbnail = ReadDirectory(r, ifd0.next);
        EXPECT_EQ(Tags(thumbnail), c.tags);
        if (!c.inPlace)
            EXPECT_EQ(thumbnail.next, 0u);
        // The thumbnail itself is not moved, so its offset must be the one in the source's second
        // IFD1 entry, even when the directory was copied.
        if (const Entry* offset = Find(thumbnail, 0x0201))
            EXPECT_EQ(offset->field, (Reader{c.tiff, false}.at(ifd1 + 2 + 12 + 8, 4)));
    }
    // Found by the fuzzer: the same with an empty IFD0 leaves nothing.
    const Bytes finding = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 18,
                           0,   0,   0,  0, 0, 0, 1, 0, 0, 0, 0x1B};
    // IFD0 at 8 has no entries and links to 18. There the count is 0 as well, and the block ends
    // at 22, after two of the link's four bytes.
    EXPECT_FALSE(PatchTiffBlock(finding, PictureSize{64, 48}));
}

// Damage to IFD1 costs just the bad parts, but here there is no IFD0 to build on, so the result is
// empty and the caller gets no block.
TEST(ExifPatch, NothingWhereIfd0CannotBeReadOrNothingIsLeft) {
    Bytes formatZeroOnly = BuildTiff({{0x0112, 3, {8, 0}}});
    Put16(formatZeroOnly, 8 + 2 + 2, 0);
    Bytes ifd0Outside = BuildTiff({{0x0112, 3, {8, 0}}});
    // The last byte of the block: the two-byte count would already run past the end.
    Put32(ifd0Outside, 4, std::uint32_t(ifd0Outside.size() - 1));
    Bytes countPastEnd = BuildTiff({{0x0112, 3, {8, 0}}});
    // Claims a second entry at offset 22, where the link of the one-entry directory lies.
    Put16(countPastEnd, 8, 2);
    struct Case {
        const char* name;
        Bytes tiff;
    } cases[] = {
        {"no TIFF header", Text(std::string("IIXX\x08\0\0\0", 8))},
        {"cut inside the header", Bytes{'I', 'I', 42, 0, 8}},
        {"IFD0 past the end", ifd0Outside},
        {"IFD0 entries past the end", countPastEnd},
        {"no entry left", formatZeroOnly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(PatchTiffBlock(c.tiff, PictureSize{64, 48}));
    }
    // APP1 data that does not begin with the Exif identifier is turned down before any TIFF
    // parsing.
    EXPECT_FALSE(PatchExifApp1(Text("QVCI...."), PictureSize{64, 48}));
}

/// `tiff` with an EXIF directory of `entries` (values in the entry) appended,
/// pointed at by IFD0's entry `pointer`.
Bytes WithExifDirectory(Bytes tiff, std::size_t pointer, const std::vector<Bytes>& entries) {
    // Directories start on an even offset, so an odd block gets a filler byte first.
    if (tiff.size() % 2 != 0)
        tiff.push_back(0);
    // `pointer` is the entry's index in IFD0, not its tag. Index 1 puts the new offset at 8 + 2 +
    // 12 + 8 = 30. This relies on a little-endian block with IFD0 at 8, and must run before the
    // block grows, while its size is still the new directory's start.
    Put32(tiff, 8 + 2 + 12 * pointer + 8, std::uint32_t(tiff.size()));
    const std::size_t start = tiff.size();
    // The zero fill also provides the closing link, so no directory follows. Every entry must be
    // exactly 12 bytes.
    tiff.resize(start + 2 + 12 * entries.size() + 4, 0);
    Put16(tiff, start, unsigned(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i)
        std::copy(entries[i].begin(), entries[i].end(), tiff.begin() + long(start + 2 + 12 * i));
    return tiff;
}

TEST(ExifPatch, BlockNearTheSegmentLimitIsPatchedInPlace) {
    // As cameras with a large preview in their maker notes write it: the block
    // fits as it is, but not with a new IFD0 behind it.
    const Bytes shortWidth = {0x02, 0xA0, 3, 0, 1, 0, 0, 0, 0xA0, 0x0F, 0, 0}; // SHORT 4000
    const Bytes longLength = {0x03, 0xA0, 4, 0, 1, 0, 0, 0, 0xB8, 0x0B, 0, 0}; // LONG 3000
    const auto app1 = [&](std::size_t note) {
        const Bytes tiff = BuildTiff(
            {{0x0112, 3, {8, 0}}, {0x8769, 4, {0, 0, 0, 0}}, {0x927C, 7, Bytes(note, 0x4E)}}, 400);
        return ExifData(WithExifDirectory(tiff, 1, {shortWidth, longLength}));
    };
    // Finds the largest even note that still fits: first the room left by a block without one,
    // then two bytes less at a time. Appending a new IFD0 of three entries would take 2 + 36 + 4 =
    // 42 bytes more.
    std::size_t note = (kMaxSegmentData - app1(0).size()) & ~std::size_t(1);
    while (app1(note).size() > kMaxSegmentData)
        note -= 2;
    const Bytes source = app1(note);
    const Bytes sourceTiff(source.begin() + 6, source.end());
    const Directory old = ReadDirectory({sourceTiff, false}, 8);

    const std::optional<Bytes> patched = PatchExifApp1(source, PictureSize{800, 600});
    ASSERT_TRUE(patched);
    // The same length, and below the same IFD0 offset of 8, show that nothing was appended.
    ASSERT_EQ(patched->size(), source.size());
    const Bytes tiff(patched->begin() + 6, patched->end());
    const Reader r{tiff, false};
    EXPECT_EQ(r.at(4, 4), 8u);
    const Directory ifd0 = ReadDirectory(r, 8);
    EXPECT_EQ(ifd0.entries, old.entries);
    EXPECT_EQ(ifd0.next, old.next);
    const Directory exif = ReadDirectory(r, Find(ifd0, 0x8769)->field);
    EXPECT_EQ(Find(exif, 0xA002)->type, 3u);
    EXPECT_EQ(Find(exif, 0xA002)->field, 800u);
    // The type is kept in place: the width stays a SHORT and the height a LONG, although 600 would
    // fit a SHORT.
    EXPECT_EQ(Find(exif, 0xA003)->type, 4u);
    EXPECT_EQ(Find(exif, 0xA003)->field, 600u);
    // Only the two values differ from the source.
    std::size_t differing = 0;
    for (std::size_t i = 0; i < tiff.size(); ++i)
        differing += tiff[i] != sourceTiff[i];
    // 4000 to 800 is 0x0FA0 to 0x0320 and 3000 to 600 is 0x0BB8 to 0x0258: two bytes change in
    // each value.
    EXPECT_LE(differing, 4u);

    // Leaving out the GPS pointer shrinks IFD0 where it lies.
    const std::optional<Bytes> withoutGps = PatchExifApp1(
        ExifData(BuildTiff(
            {{0x0112, 3, {8, 0}}, {0x8825, 4, {0, 0, 0, 0}}, {0x927C, 7, Bytes(note, 0x4E)}})),
        PictureSize{800, 600}, true);
    ASSERT_TRUE(withoutGps);
    const Bytes small(withoutGps->begin() + 6, withoutGps->end());
    // IFD0 is looked up through the header's offset, so this checks which tags remain: 0x8825 is
    // gone, its neighbours are kept.
    EXPECT_EQ(Tags(ReadDirectory({small, false}, Reader{small, false}.at(4, 4))),
              (std::vector<unsigned>{0x0112, 0x927C}));
}

} // namespace
} // namespace pixtrimmo
