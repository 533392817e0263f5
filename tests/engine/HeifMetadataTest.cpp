/*
 * Checks two helpers that prepare metadata for a JPEG file, using byte blocks built in memory.
 * SetOrientationNormal edits a TIFF block in place and must leave it untouched when it returns
 * false. IccProfileSegments cuts a colour profile into chunks that carry a header with their
 * number and the total.
 */
#include <gtest/gtest.h>

#include <array>
#include <numeric>

#include "engine/metadata/HeifSegments.h"
#include "engine/metadata/TiffOrientation.h"

namespace pixtrimmo {

namespace {

using Bytes = std::vector<std::uint8_t>;

/// A TIFF header and an IFD0 of short entries (tag, type, count, value), in
/// Intel or Motorola order.
Bytes Tiff(bool motorola, const std::vector<std::array<std::uint32_t, 4>>& entries) {
    Bytes out;
    // Writes the lowest bytes of value in the chosen order: 0x0112 in two bytes becomes 01 12 for
    // Motorola and 12 01 for Intel.
    auto put = [&](std::uint32_t value, int width) {
        for (int i = 0; i < width; ++i) {
            const int shift = 8 * (motorola ? width - 1 - i : i);
            out.push_back(std::uint8_t(value >> shift));
        }
    };
    out = motorola ? Bytes{'M', 'M'} : Bytes{'I', 'I'};
    put(42, 2);
    // IFD0 starts at offset 8, directly after the header.
    put(8, 4);
    put(std::uint32_t(entries.size()), 2);
    for (const auto& [tag, type, count, value] : entries) {
        put(tag, 2);
        put(type, 2);
        put(count, 4);
        // A short sits in the first two bytes of the four-byte value field in either byte order.
        // Written as one four-byte number, a Motorola value would land in the last two.
        put(value, 2);
        put(0, 2);
    }
    put(0, 4);
    return out;
}

} // namespace

TEST(SetOrientationNormal, SetsIfd0OrientationInTheBlocksByteOrder) {
    struct Case {
        const char* what;
        bool motorola;
        std::vector<std::array<std::uint32_t, 4>> entries;
        // The expected return value. It is true for "already normal" as well, so it means that a
        // usable orientation was found, not that bytes differ.
        bool changed;
    } cases[] = {
        {"Intel", false, {{0x010F, 2, 4, 0}, {0x0112, 3, 1, 6}, {0x8769, 4, 1, 40}}, true},
        {"Motorola", true, {{0x0112, 3, 1, 8}}, true},
        {"already normal", false, {{0x0112, 3, 1, 1}}, true},
        {"no orientation", true, {{0x010F, 2, 4, 0}}, false},
        {"orientation of the wrong type", false, {{0x0112, 4, 1, 6}}, false},
        {"orientation with two values", false, {{0x0112, 3, 2, 6}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes tiff = Tiff(c.motorola, c.entries);
        Bytes expected = tiff;
        // Rebuilding the whole block with orientation 1 makes the comparison catch a change to any
        // other byte too.
        if (c.changed)
            expected = Tiff(c.motorola, [&] {
                auto entries = c.entries;
                for (auto& entry : entries)
                    if (entry[0] == 0x0112)
                        entry[3] = 1;
                return entries;
            }());
        EXPECT_EQ(SetOrientationNormal(tiff), c.changed);
        EXPECT_EQ(tiff, expected);
    }
}

TEST(SetOrientationNormal, LeavesBrokenStructuresAlone) {
    const Bytes good = Tiff(false, {{0x010F, 2, 4, 0}, {0x0112, 3, 1, 6}});
    // The good block has 38 bytes: 8 of header, 2 for the count, two entries of 12 and 4 for the
    // next offset. Seven bytes cut the header short, and 20 end inside the first entry, which
    // starts at 10.
    std::vector<Bytes> broken = {
        {},
        Bytes(good.begin(), good.begin() + 7),
        Bytes(good.begin(), good.begin() + 20), // cut inside IFD0's entries
    };
    Bytes badMagic = good;
    badMagic[2] = 43;
    broken.push_back(badMagic);
    Bytes badOrder = good;
    badOrder[0] = 'X';
    broken.push_back(badOrder);
    Bytes farIfd = good;
    farIfd[4] = 0xF0; // IFD0 beyond the end
    broken.push_back(farIfd);
    for (Bytes tiff : broken) {
        const Bytes before = tiff;
        EXPECT_FALSE(SetOrientationNormal(tiff));
        EXPECT_EQ(tiff, before);
    }
}

TEST(IccProfileSegments, CutsTheProfileIntoNumberedAppTwoChunks) {
    EXPECT_TRUE(IccProfileSegments({}).empty());

    Bytes small(3000);
    std::iota(small.begin(), small.end(), std::uint8_t(0));
    const std::vector<Bytes> one = IccProfileSegments(small);
    ASSERT_EQ(one.size(), 1u);
    Bytes header(one[0].begin(), one[0].begin() + 14);
    EXPECT_EQ(header, (Bytes{'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1}));
    EXPECT_EQ(Bytes(one[0].begin() + 14, one[0].end()), small);

    // Just over one segment's room: two chunks that join to the profile.
    Bytes large(kMaxSegmentData - 14 + 1, 0xAB);
    // A last byte unlike the rest shows whether the one byte that overflows the first chunk is
    // kept and stays at the end.
    large.back() = 0xCD;
    const std::vector<Bytes> two = IccProfileSegments(large);
    ASSERT_EQ(two.size(), 2u);
    Bytes joined;
    for (std::size_t i = 0; i < two.size(); ++i) {
        EXPECT_LE(two[i].size(), kMaxSegmentData);
        // Chunk numbers start at 1, and byte 13 repeats the total in both chunks.
        EXPECT_EQ(two[i][12], i + 1);
        EXPECT_EQ(two[i][13], 2);
        joined.insert(joined.end(), two[i].begin() + 14, two[i].end());
    }
    EXPECT_EQ(joined, large);
}

} // namespace pixtrimmo
