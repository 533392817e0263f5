/*
 * Tests the command line parser and the reader of file lists directly, without starting the
 * program. ParseBatchArguments takes the arguments without the program name and returns the
 * options together with an error text; an empty error means that the options may be used. The
 * tests therefore look at the error first and at the options after it. ReadListedFiles reports its
 * failure in the same manner, through a text it is given.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "cli/BatchOptions.h"
#include "tests/support/TestSupport.h"

namespace pixtrimmo {

TEST(ParseBatchArguments, ModesSizesAndFolders) {
    TempDir dir;
    WriteTextFile(dir / "src/x", "");
    const std::string src = dir / "src";
    ParseResult r = ParseBatchArguments({"--edge", "800", src});
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.options.mode, SizeMode::Edge);
    EXPECT_EQ(r.options.size, 800u);
    // A folder is kept with a slash at its end, whether or not it was given with one.
    EXPECT_EQ(r.options.source, src + "/");
    EXPECT_EQ(r.options.destination, "");
    EXPECT_FALSE(r.options.overwrite);

    // Values may follow an equals sign or come as the next argument; both forms are mixed here on
    // purpose.
    r = ParseBatchArguments({"--width=640", "--overwrite", "--stamp", "Urlaub 2026", "--dest",
                             dir / "out/./x/..", src + "/"});
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.options.mode, SizeMode::Width);
    EXPECT_EQ(r.options.size, 640u);
    EXPECT_TRUE(r.options.overwrite);
    EXPECT_EQ(r.options.stampText, "Urlaub 2026");
    // The path is tidied as text: out/./x/.. becomes out/ although none of these folders exists.
    EXPECT_EQ(r.options.destination, dir / "out/");
    EXPECT_EQ(r.options.source, src + "/");

    // The source may also stand before the options.
    r = ParseBatchArguments({src, "--height", "50"});
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.options.mode, SizeMode::Height);

    // A relative source becomes absolute: "." must not give a hidden "._MAXSIZE" folder.
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    // The parser resolves a relative path against the working directory of the process, so the
    // test has to change it. It goes back before the check, so that a failure does not leave later
    // tests in a folder that is about to be removed.
    ASSERT_EQ(::chdir(src.c_str()), 0);
    r = ParseBatchArguments({"--edge", "10", "."});
    ASSERT_EQ(::chdir(cwd), 0);
    EXPECT_EQ(r.options.source, src + "/");

    r = ParseBatchArguments(
        {"--edge", "10", "--files-from", "-", "--report=json", "--to-srgb", src});
    ASSERT_EQ(r.error, "");
    // A single dash is taken as the value here, not as an option.
    EXPECT_EQ(r.options.filesFrom, "-");
    EXPECT_TRUE(r.options.jsonReport);
    EXPECT_TRUE(r.options.toSrgb);
    // The defaults, so that the values seen above are known to come from the options.
    EXPECT_EQ(ParseBatchArguments({"--edge", "10", src}).options.filesFrom, "");
    EXPECT_FALSE(ParseBatchArguments({"--edge", "10", src}).options.toSrgb);

    EXPECT_TRUE(ParseBatchArguments({"--help"}).options.help);
    // Like --help, --version needs nothing else and stops the parsing.
    r = ParseBatchArguments({"--version", "--bogus"});
    EXPECT_TRUE(r.options.version);
    EXPECT_EQ(r.error, "");
}

TEST(ParseBatchArguments, BadCommandLines) {
    TempDir dir;
    WriteTextFile(dir / "src/x", "");
    const std::string src = dir / "src";
    // The rows try both sides of a rule: 0 and 65501 lie just outside the range from 1 to 65500,
    // and 12px shows that the whole text must be a number. An option that needs a value takes the
    // next argument whatever it is: --stamp swallows the folder, which leaves no source, and
    // --edge takes -5 as its number. A file given as source is reported like a missing folder.
    struct Case {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{src}, "give one of --width, --height, --edge and --target-kb"},
        {{"--edge", "10", "--width", "10", src},
         "give only one of --width, --height, --edge and --target-kb"},
        {{"--edge", "0", src}, "--edge needs a whole number from 1 to 65500"},
        {{"--edge", "65501", src}, "--edge needs a whole number from 1 to 65500"},
        {{"--edge", "12px", src}, "--edge needs a whole number from 1 to 65500"},
        {{"--edge", "-5", src}, "--edge needs a whole number from 1 to 65500"},
        {{"--edge"}, "--edge needs a whole number from 1 to 65500"},
        {{"--edge", "10", "--fast", src}, "unknown option --fast"},
        {{"--edge", "10"}, "no source folder given"},
        {{"--edge", "10", src, src}, "give one source folder"},
        {{"--edge", "10", dir / "missing"}, "source folder not found: " + dir / "missing"},
        {{"--edge", "10", dir / "src/x"}, "source folder not found: " + dir / "src/x"},
        {{"--edge", "10", "--dest", src + "/", src},
         "the destination must not be the source folder"},
        {{"--edge", "10", "--stamp", src}, "no source folder given"},
        {{"--edge", "10", "--dest="}, "--dest needs a value"},
        {{"--edge", "10", src, "--files-from"}, "--files-from needs a file (- for standard input)"},
        {{"--edge", "10", "--report", "xml", src}, "--report takes json"},
        {{"--edge", "10", src, "--report"}, "--report takes json"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseBatchArguments(c.args).error, c.error) << c.args.size();
}

TEST(ReadListedFiles, OnePathALineWithoutLineEnds) {
    TempDir dir;
    // Covers Windows and Unix line ends, an empty line, which is dropped, a leading space, which
    // belongs to the name, and a last line without an end.
    WriteTextFile(dir / "list", "a.jpg\r\n\n sub/b c.jpg\n/abs/d.jpg");
    std::string error;
    EXPECT_EQ(ReadListedFiles(dir / "list", error),
              (std::vector<std::string>{"a.jpg", " sub/b c.jpg", "/abs/d.jpg"}));
    EXPECT_EQ(error, "");

    // The list comes back empty on failure, just as for an empty file; the error text is what
    // tells the two apart.
    EXPECT_TRUE(ReadListedFiles(dir / "missing", error).empty());
    EXPECT_EQ(error,
              "cannot read the file list " + dir / "missing" + ": No such file or directory");
}

} // namespace pixtrimmo
