#include <ctime>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "FileSystem.h"
#include "TestSupport.h"

namespace {
void setLocalMtime(const std::string& path, int h, int m, int s) {
    std::tm t{};
    t.tm_year = 2020 - 1900;
    t.tm_mon = 5;
    t.tm_mday = 17;
    t.tm_hour = h;
    t.tm_min = m;
    t.tm_sec = s;
    t.tm_isdst = -1;
    struct timespec times[2] = {{0, UTIME_OMIT}, {std::mktime(&t), 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0));
}
} // namespace

TEST(FileSystem, PackedDateRoundsOddSecondsDownAndCarriesOver) {
    TempDir dir;
    WriteTextFile(dir / "a", "a");
    WriteTextFile(dir / "b", "b");
    setLocalMtime(dir / "a", 10, 15, 7);
    std::int32_t packed = FileAgePacked(dir / "a");
    EXPECT_EQ(packed, PackLocalTime(2020, 6, 17, 10, 15, 6));
    ASSERT_TRUE(SetFileAgePacked(dir / "b", packed));
    EXPECT_EQ(FileAgePacked(dir / "b"), packed);
    EXPECT_EQ(FileAgePacked(dir / "missing"), -1);
    EXPECT_FALSE(SetFileAgePacked(dir / "b", -1));
}

TEST(FileSystem, RenameNoReplaceNeverReplaces) {
    TempDir dir;
    WriteTextFile(dir / "a", "a");
    WriteTextFile(dir / "b", "b");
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
    RunCommand("ls -A " + dir.path(), &out);
    EXPECT_EQ(out, "x.jpg\n");
    EXPECT_THROW(WriteFileAtomically(dir / "no/such/folder/x.jpg", {'x'}), std::runtime_error);
}
