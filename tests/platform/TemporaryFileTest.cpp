#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/FileSystem.h"
#include "platform/TemporaryFile.h"
#include "tests/support/TestSupport.h"

namespace pixtrimmo {

namespace {

constexpr uid_t Nobody = 65534;

/// Runs `body` in a forked child; its result is the child's exit code.
int InChild(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

std::string Listing(const std::string& folder) {
    std::string out;
    RunCommand("ls -A '" + folder + "'", &out);
    return out;
}

const std::vector<std::uint8_t> Bytes(5000, 0x5A);

} // namespace

TEST(TemporaryFile, DestinationAppearsWholeWithItsDateAndNothingBeside) {
    TempDir dir;
    const FileTime date{LocalTime(2019, 5, 4, 13, 20, 45), 987'654'321};
    ASSERT_EQ(WriteFileSafely(dir / "x.jpg", Bytes, date), 0);
    EXPECT_EQ(ReadFile(dir / "x.jpg"), Bytes);
    EXPECT_EQ(ModificationTime(dir / "x.jpg"), date);
    // An existing file is replaced; no date leaves the time of writing.
    ASSERT_EQ(WriteFileSafely(dir / "x.jpg", {'n', 'e', 'w'}), 0);
    EXPECT_EQ(ReadFile(dir / "x.jpg"), (std::vector<std::uint8_t>{'n', 'e', 'w'}));
    EXPECT_NE(ModificationTime(dir / "x.jpg"), date);
    EXPECT_EQ(Listing(dir.path()), "x.jpg\n");

    // A 250-byte name: the temporary name beside it is short and fixed.
    const std::string longName = std::string(246, 'n') + ".jpg";
    ASSERT_EQ(longName.size(), 250u);
    std::string told; // the maker hears of the file as soon as it has its name
    TemporaryFile temp = WriteTemporaryBeside(dir / longName, Bytes, std::nullopt,
                                              [&told](const std::string& path) { told = path; });
    ASSERT_EQ(temp.error(), 0);
    EXPECT_EQ(told, temp.path());
    EXPECT_TRUE(IsTemporaryName(temp.path().substr(dir.path().size())));
    EXPECT_EQ(CommitTemporary(temp.path(), dir / longName), 0);
    EXPECT_EQ(ReadFile(dir / longName), Bytes);
}

TEST(TemporaryFile, FailedWritesLeaveNothingAndKeepTheOldFile) {
    TempDir dir;
    WriteTextFile(dir / "old.jpg", "old");
    // A file-size limit fails the write itself (EFBIG), as a full disk would.
    const int error = InChild([&] {
        struct rlimit limit {
            1000, 1000
        };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::signal(SIGXFSZ, SIG_IGN);
        const int fresh = WriteFileSafely(dir / "new.jpg", Bytes);
        const int replacing = WriteFileSafely(dir / "old.jpg", Bytes);
        return fresh == replacing ? fresh : 99;
    });
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(Listing(dir.path()), "old.jpg\n");
    EXPECT_EQ(ReadFile(dir / "old.jpg"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));

    // A folder the user may not write to.
    ::chmod(dir.path().c_str(), 0755);
    const int denied = InChild([&] {
        if (::setgid(Nobody) != 0 || ::setuid(Nobody) != 0)
            return 98;
        return WriteFileSafely(dir / "old.jpg", Bytes);
    });
    EXPECT_EQ(denied, EACCES);
    EXPECT_EQ(ReadFile(dir / "old.jpg"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));

    // No folder at all; and a rename that fails removes its temporary file.
    EXPECT_EQ(WriteFileSafely(dir / "no/such/x.jpg", Bytes), ENOENT);
    WriteTextFile(dir / "busy/inside.txt", "x");
    TemporaryFile temp = WriteTemporaryBeside(dir / "busy", Bytes);
    ASSERT_EQ(temp.error(), 0);
    EXPECT_NE(CommitTemporary(temp.path(), dir / "busy"), 0);
    EXPECT_FALSE(FileExists(temp.path()));
    EXPECT_EQ(Listing(dir.path()), "busy\nold.jpg\n");
}

TEST(TemporaryFile, OnlyTheLeftoversOfDeadProcessesAreSwept) {
    TempDir dir;
    WriteTextFile(dir / "keep.txt", "mine");
    // A process that died between writing and renaming.
    ::mkdir((dir / "sub").c_str(), 0755);
    ASSERT_EQ(InChild([&] {
                  // Written, never committed; the process ends as after a kill.
                  return WriteTemporaryBeside(dir / "sub/a.jpg", Bytes).error();
              }),
              0);
    std::string leftovers = Listing(dir / "sub/");
    ASSERT_EQ(leftovers.size(), std::string(".pxt-12345678.tmp\n").size()) << leftovers;
    // One being made by a process that lives, and names that only look alike.
    const TemporaryFile live = WriteTemporaryBeside(dir / "b.jpg", Bytes);
    ASSERT_EQ(live.error(), 0);
    WriteTextFile(dir / ".pxt-short.tmp", "x");
    WriteTextFile(dir / ".pxt-abcdefgh.tmp.jpg", "x");
    ASSERT_EQ(::symlink((dir / "keep.txt").c_str(), (dir / ".pxt-LINKLINK.tmp").c_str()), 0);

    // Beside a file: its own folder only, where the live one is.
    EXPECT_EQ(RemoveStaleTemporariesBeside(dir / "b.jpg"), 0);
    EXPECT_EQ(RemoveStaleTemporaries(dir.path()), 1);
    EXPECT_EQ(Listing(dir / "sub/"), "");
    ASSERT_EQ(InChild([&] { return WriteTemporaryBeside(dir / "sub/c.jpg", Bytes).error(); }), 0);
    EXPECT_EQ(RemoveStaleTemporariesBeside(dir / "sub/c.jpg"), 1);
    EXPECT_EQ(Listing(dir / "sub/"), "");
    EXPECT_TRUE(FileExists(live.path()));
    EXPECT_TRUE(FileExists(dir / ".pxt-short.tmp"));
    EXPECT_TRUE(FileExists(dir / ".pxt-abcdefgh.tmp.jpg"));
    EXPECT_EQ(ReadFile(dir / ".pxt-LINKLINK.tmp"), (std::vector<std::uint8_t>{'m', 'i', 'n', 'e'}));
    EXPECT_EQ(CommitTemporary(live.path(), dir / "b.jpg"), 0);
    EXPECT_EQ(ReadFile(dir / "b.jpg"), Bytes);
}

TEST(TemporaryFile, AFileHandedOnIsNotSweptWhileItsRunHoldsIt) {
    TempDir dir;
    // A worker wrote it and went on; its run renames it later.
    ASSERT_EQ(InChild([&] { return WriteTemporaryBeside(dir / "a.jpg", Bytes).error(); }), 0);
    const std::string temp =
        dir / Listing(dir.path()).substr(0, std::string(".pxt-12345678.tmp").size());
    const int hold = HoldTemporary(temp);
    ASSERT_GE(hold, 0);
    EXPECT_EQ(RemoveStaleTemporaries(dir.path()), 0);
    EXPECT_EQ(CommitTemporary(temp, dir / "a.jpg"), 0);
    ::close(hold);
    EXPECT_EQ(ReadFile(dir / "a.jpg"), Bytes);
    EXPECT_EQ(HoldTemporary(temp), -1) << "renamed: nothing left to hold";
}

TEST(TemporaryFile, NamesOfTheTemporaryFiles) {
    EXPECT_TRUE(IsTemporaryName(".pxt-aZ09bY18.tmp"));
    for (const char* name : {".pxt-aZ09bY1.tmp", ".pxt-aZ09bY18.tmpx", "pxt-aZ09bY18.tmp",
                             ".pxt-aZ09-Y18.tmp", ".pxt-aZ09bY18.TMP", ".a.jpg.tmp123_4"})
        EXPECT_FALSE(IsTemporaryName(name)) << name;
}

TEST(FileSystem, SameFileByDeviceAndInodeWhateverThePath) {
    TempDir dir;
    WriteTextFile(dir / "src/a.jpg", "a");
    WriteTextFile(dir / "src/b.jpg", "b");
    ASSERT_EQ(::symlink((dir / "src").c_str(), (dir / "link").c_str()), 0);
    ASSERT_EQ(::link((dir / "src/a.jpg").c_str(), (dir / "hard.jpg").c_str()), 0);
    EXPECT_TRUE(SameFile(dir / "src/", dir / "link/"));
    EXPECT_TRUE(SameFile(dir / "src/", dir / "src/../src/./"));
    EXPECT_TRUE(SameFile(dir / "src/a.jpg", dir / "link/a.jpg"));
    EXPECT_TRUE(SameFile(dir / "src/a.jpg", dir / "hard.jpg"));
    EXPECT_FALSE(SameFile(dir / "src/a.jpg", dir / "src/b.jpg"));
    EXPECT_FALSE(SameFile(dir / "src/missing.jpg", dir / "src/missing.jpg"));
}

} // namespace pixtrimmo
