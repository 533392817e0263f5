/*
 * Checks the file-size mode from its arguments to its results: first the parser alone, then the
 * built batch program on two pictures, one that has to be shrunk and one that already fits. The
 * second test reads the program's messages in order and then measures what it wrote.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/BatchOptions.h"
#include "files/FileLists.h"
#include "engine/run/SizeSearch.h"
#include "tests/support/TestSupport.h"

namespace pixtrimmo {

namespace {

TEST(ParseBatchArguments, TargetSizeMode) {
    TempDir dir;
    WriteTextFile(dir / "src/x", "");
    ParseResult r = ParseBatchArguments({"--target-kb", "200", "--verbose", dir / "src"});
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.options.mode, SizeMode::TargetKB);
    EXPECT_EQ(r.options.size, 200u);
    EXPECT_TRUE(r.options.verbose);
    EXPECT_FALSE(ParseBatchArguments({"--edge", "10", dir / "src"}).options.verbose);

    const std::string range = "--target-kb needs a whole number from 1 to 4194304";
    // 0 and 4194305 lie just outside the range on either side.
    EXPECT_EQ(ParseBatchArguments({"--target-kb", "0", dir / "src"}).error, range);
    EXPECT_EQ(ParseBatchArguments({"--target-kb", "4194305", dir / "src"}).error, range);
    EXPECT_EQ(ParseBatchArguments({"--target-kb", "5", "--edge", "5", dir / "src"}).error,
              "give only one of --width, --height, --edge and --target-kb");
}

TEST(PixtrimmoBatch, TargetSizeRunPrintsEveryTrialWhenVerbose) {
    TempDir dir;
    WritePicture(dir / "Fotos/a.png", 1600, 1200);
    WritePicture(dir / "Fotos/sub/b.jpeg", 64, 48);
    std::string text; // standard error only
    const int rc =
        RunCommand(std::string("( '") + PIX_BATCH_PROGRAM + "' --target-kb 10 --verbose '" +
                       dir / "Fotos" + "' <&- >/dev/null )",
                   &text);
    EXPECT_EQ(rc, 0) << text;

    const std::vector<std::string> lines = TextLines(text);
    ASSERT_GE(lines.size(), 4u) << text;
    // A file is announced by its output name: a.png appears as a.jpg, while b.jpeg keeps its
    // ending.
    EXPECT_EQ(lines.front(), "a.jpg");
    EXPECT_EQ(lines[1].rfind("a.jpg: trial 1 at ", 0), 0u) << lines[1];
    // Second from the end, so no trial line can follow it before the closing message.
    EXPECT_EQ(lines[lines.size() - 2], "b.jpeg"); // small enough: no trial
    // In English, as everything the batch program says.
    EXPECT_EQ(lines.back(), "Done: every picture below " + dir / "Fotos/");

    const std::string out = dir / "Fotos_SIZE10 kB/";
    // The target counts 1024 bytes to the kB: 10 means 10240.
    EXPECT_TRUE(WithinTolerance(GetFileSizeByName(out + "a.jpg"), 10 * 1024));
    EXPECT_TRUE(std::filesystem::exists(out + "sub/b.jpeg"));
}

} // namespace

} // namespace pixtrimmo
