/*
 * Exercises packed file dates, renaming and atomic writing on real files, each test in a temporary
 * folder of its own.
 */
#include <gtest/gtest.h>

#include "platform/FileSystem.h"
#include "platform/TemporaryFile.h"
#include "tests/support/TestSupport.h"

namespace pixtrimmo {

TEST(FileSystem, PackedDateRoundsOddSecondsDownAndCarriesOver) {
    TempDir dir;
    WriteTextFile(dir / "a", "a");
    WriteTextFile(dir / "b", "b");
    SetModified(dir / "a", LocalTime(2020, 6, 17, 10, 15, 7));
    std::int32_t packed = FileAgePacked(dir / "a");
    // Packed dates keep even seconds only, so 10:15:07 reads back as 10:15:06.
    EXPECT_EQ(packed, PackLocalTime(2020, 6, 17, 10, 15, 6));
    ASSERT_TRUE(SetFileAgePacked(dir / "b", packed));
    EXPECT_EQ(FileAgePacked(dir / "b"), packed);
    EXPECT_EQ(FileAgePacked(dir / "missing"), -1);
    // -1 is what a missing file reports as its date, so it is refused as a date to set.
    EXPECT_FALSE(SetFileAgePacked(dir / "b", -1));
}

TEST(FileSystem, RenameNoReplaceNeverReplaces) {
    TempDir dir;
    WriteTextFile(dir / "a", "a");
    WriteTextFile(dir / "b", "b");
    // Both names exist, so the rename must fail and b keep its own byte; c is free, so the next
    // one succeeds.
    EXPECT_FALSE(RenameNoReplace(dir / "a", dir / "b"));
    EXPECT_EQ(ReadFile(dir / "b"), std::vector<std::uint8_t>{'b'});
    EXPECT_TRUE(RenameNoReplace(dir / "a", dir / "c"));
    EXPECT_FALSE(FileExists(dir / "a"));
    EXPECT_TRUE(FileExists(dir / "c"));
}

TEST(FileSystem, AtomicWriteReplacesAndLeavesNoTemporaryFile) {
    TempDir dir;
    WriteTextFile(dir / "x.jpg", "old");
    WriteFileAtomically(dir / "x.jpg", {'n', 'e', 'w'});
    EXPECT_EQ(ReadFile(dir / "x.jpg"), (std::vector<std::uint8_t>{'n', 'e', 'w'}));
    std::string out;
    // -A lists dot files too, so a hidden temporary left behind would show up.
    RunCommand("ls -A " + dir.path(), &out);
    EXPECT_EQ(out, "x.jpg\n");
    EXPECT_THROW(WriteFileAtomically(dir / "no/such/folder/x.jpg", {'x'}), std::runtime_error);
}

} // namespace pixtrimmo
