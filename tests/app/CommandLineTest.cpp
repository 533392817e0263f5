/*
 * Checks how program arguments become a job, a verdict and the texts shown to the user.
 * ParseCommandLine is tested on the text of the switches alone, while ReadCommandLine and
 * FolderToOpen run against real files and folders in a temporary directory, because their answers
 * depend on what exists. The parsing functions fill a CommandLineJob handed in by the caller, so
 * the tests start from a fresh one for each command line. InformationAnswer, which serves the help
 * and version requests, needs no job.
 */
#include "app/CommandLine.h"

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace pixtrimmo {

namespace {

// The rows below fill this by position, so the order of the members matters. The number and its
// refusal are separate results: a refused value can stand beside a number accepted earlier.
struct ParseCase {
    std::vector<std::string> arguments;
    std::string source;
    std::string destination;
    bool overwrite;
    int pixelSize;
    bool pixelRefused;
};

TEST(CommandLine, SwitchTable) {
    // Rules the rows pin down: a folder gets a closing '/' whether or not it exists, so a bare
    // "/s:" gives "/". The last switch of a kind wins. A refused /p: keeps the number before it,
    // so "/p:400 /p:x" gives 400 and refused, while a good value after a bad one clears the
    // refusal. 2147483648 is one more than a 32-bit int holds. Arguments that are no known switch
    // change nothing.
    const std::vector<ParseCase> cases = {
        {{}, "", "", false, 0, false},
        // The switch without regard to case, the value as given.
        {{"/S:/Data/Fotos"}, "/Data/Fotos/", "", false, 0, false},
        {{"/s:/data/fotos/"}, "/data/fotos/", "", false, 0, false},
        {{"/D:/Out/Klein"}, "", "/Out/Klein/", false, 0, false},
        {{"/s:"}, "/", "", false, 0, false},
        {{"/s:/a", "/d:/b", "/s:/c"}, "/c/", "/b/", false, 0, false},
        {{"/o:YES"}, "", "", true, 0, false},
        {{"/o:Ja"}, "", "", true, 0, false},
        {{"/O:y"}, "", "", true, 0, false},
        {{"/o:1"}, "", "", false, 0, false},
        {{"/o:no"}, "", "", false, 0, false},
        {{"/o:"}, "", "", false, 0, false},
        {{"/o:yes", "/o:nein"}, "", "", false, 0, false},
        {{"/p:800"}, "", "", false, 800, false},
        {{"/P:-5"}, "", "", false, -5, false},
        {{"/p:+640"}, "", "", false, 640, false},
        {{"/p:abc"}, "", "", false, 0, true},
        {{"/p:"}, "", "", false, 0, true},
        {{"/p:12px"}, "", "", false, 0, true},
        {{"/p: 12"}, "", "", false, 0, true},
        {{"/p:+-3"}, "", "", false, 0, true},
        {{"/p:2147483648"}, "", "", false, 0, true},
        {{"/p:abc", "/p:400"}, "", "", false, 400, false},
        {{"/p:400", "/p:x"}, "", "", false, 400, true},
        {{"photo.jpg", "/x:1", "/s", "-s:/a"}, "", "", false, 0, false},
        {{"/s:/a", "/d:/b", "/o:ja", "/p:800"}, "/a/", "/b/", true, 800, false},
    };
    for (const ParseCase& c : cases) {
        // A new job per row: values stay in the job until a switch replaces them, so a shared one
        // would carry results into the next row.
        CommandLineJob job;
        const CommandLineSwitches switches = ParseCommandLine(c.arguments, job);
        const std::string what = c.arguments.empty() ? "(none)" : c.arguments.front();
        // Counts arguments, not recognised switches: it is also true for the row that starts with
        // "photo.jpg", where nothing else is set.
        EXPECT_EQ(switches.AnyArgument, !c.arguments.empty()) << what;
        EXPECT_EQ(job.SourcePath, c.source) << what;
        EXPECT_EQ(job.DestinationPath, c.destination) << what;
        EXPECT_EQ(job.Overwrite, c.overwrite) << what;
        EXPECT_EQ(job.PixelSize, c.pixelSize) << what;
        EXPECT_EQ(switches.PixelValueRefused, c.pixelRefused) << what;
    }
}

TEST(CommandLine, Verdicts) {
    TempDir dir;
    // The source is given with its closing '/' and the destination without one, so both forms are
    // covered. Both must come out with exactly one.
    const std::string src = dir / "Fotos/";
    const std::string dst = dir / "Klein";
    ASSERT_TRUE(std::filesystem::create_directories(src));
    ASSERT_TRUE(std::filesystem::create_directories(dst));
    // The fixed start of the refusal text. The source path follows it directly, then the
    // destination on the next line, with '\r' as the line break.
    const std::string box = "Error on Commandline - please verify :\r\rSourcePath [ /s: ]  = ";

    CommandLineJob job;
    // Set beforehand, so that the check below proves the call clears it and does not merely leave
    // it alone.
    job.Unattended = true;
    CommandLineOutcome outcome = ReadCommandLine({}, job);
    EXPECT_EQ(outcome.Verdict, CommandLineVerdict::NoArguments);
    EXPECT_TRUE(outcome.Message.empty());
    EXPECT_FALSE(job.Unattended);

    job = {};
    outcome = ReadCommandLine({"/s:" + src, "/d:" + dst, "/p:800"}, job);
    EXPECT_EQ(outcome.Verdict, CommandLineVerdict::Unattended);
    EXPECT_TRUE(job.Unattended);
    EXPECT_EQ(job.SourcePath, src);
    EXPECT_EQ(job.DestinationPath, dst + "/");

    job = {};
    // No such file exists in the working folder, so this is not a picture whose folder could be
    // opened. Without /s: and /d: both paths in the message stay empty.
    outcome = ReadCommandLine({"picture.jpg"}, job);
    EXPECT_EQ(outcome.Verdict, CommandLineVerdict::Refused);
    EXPECT_EQ(outcome.Message, box + "\rDestPath [ /d: ] = ");
    EXPECT_FALSE(job.Unattended);

    // The folder's letter case matters on this file system.
    job = {};
    std::string lowered = src;
    // tolower is undefined for negative values, and a char of a non-ASCII path may be negative,
    // hence the cast to unsigned char.
    for (char& ch : lowered)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (lowered != src) {
        outcome = ReadCommandLine({"/s:" + lowered, "/d:" + dst}, job);
        EXPECT_EQ(outcome.Verdict, CommandLineVerdict::Refused);
        EXPECT_EQ(outcome.Message, box + lowered + "\rDestPath [ /d: ] = " + dst + "/");
    }

    job = {};
    // The value is the digit 8 followed by two capital letters O, not the number 800. Both folders
    // are good, so the number alone causes the refusal.
    outcome = ReadCommandLine({"/s:" + src, "/d:" + dst, "/p:8OO"}, job);
    EXPECT_EQ(outcome.Verdict, CommandLineVerdict::Refused);
    EXPECT_FALSE(job.Unattended);
    // rfind with position 0 matches at the very start or not at all, so this checks the beginning
    // of the message. What follows the second path is left open here.
    EXPECT_EQ(outcome.Message.rfind(box + src + "\rDestPath [ /d: ] = " + dst + "/\r", 0), 0u);
    EXPECT_NE(outcome.Message.find("[ /p: ] = 8OO"), std::string::npos) << outcome.Message;
}

// The faults are compared as whole lists, so their order counts too: /s: comes before /p:. A
// source that is also the destination is no fault at this stage, as the last row shows.
TEST(CommandLine, ARefusedCommandLineSaysWhichSwitchIsWrongAndWhy) {
    TempDir dir;
    const std::string src = dir / "Fotos";
    ASSERT_TRUE(std::filesystem::create_directories(src));
    // Exists but is a file, to tell "is not a folder" apart from "does not exist".
    WriteTextFile(dir / "file.txt", "");
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> faults;
    } cases[] = {
        {{"/s:" + src, "/d:" + dir / "missing", "/p:800"},
         {"/d: " + dir / "missing" + " does not exist"}},
        {{"/s:" + dir / "file.txt", "/d:" + src + "/"},
         {"/s: " + dir / "file.txt" + " is not a folder"}},
        {{"/d:" + src, "/p:12px"},
         {"/s: is missing (for example /s:/home/anna/Fotos)", "/p: 12px is not a whole number"}},
        {{"/s:" + src, "/d:" + src}, {}},
    };
    for (const Case& c : cases) {
        CommandLineJob job;
        const CommandLineOutcome outcome = ReadCommandLine(c.arguments, job);
        EXPECT_EQ(outcome.Faults, c.faults) << c.arguments.front();
    }
    EXPECT_EQ(InformationAnswer({"--version"}), "pixtrimmo " PIXTRIMMO_VERSION "\n");
    EXPECT_EQ(InformationAnswer({"--help"}), InformationAnswer({"-h"}));
    EXPECT_EQ(InformationAnswer({"--help"}).rfind("Usage: pixtrimmo", 0), 0u);
    // Help is given only when the request stands alone, and the text "--help" as the value of a
    // switch is no request at all. An empty answer means the arguments are no request for
    // information.
    EXPECT_EQ(InformationAnswer({"--help", "/s:x"}), "");
    EXPECT_EQ(InformationAnswer({"/s:--help"}), "");
}

TEST(CommandLine, ABareFolderOrFileIsTheFolderToOpen) {
    TempDir dir;
    ASSERT_TRUE(std::filesystem::create_directories(dir / "Fotos"));
    WriteTextFile(dir / "Fotos/IMG_0001.JPG", "x");
    // A file stands for the folder that holds it, and ".." is resolved. As soon as a switch comes
    // along, the bare path no longer counts as a folder to open.
    const struct {
        std::vector<std::string> arguments;
        std::string folder; // empty: not a folder to open
    } cases[] = {
        {{dir / "Fotos"}, dir / "Fotos/"},
        {{dir / "Fotos/"}, dir / "Fotos/"},
        {{dir / "Fotos/IMG_0001.JPG"}, dir / "Fotos/"},
        {{dir / "Fotos/../Fotos/IMG_0001.JPG"}, dir / "Fotos/"},
        {{"/"}, "/"},
        {{dir / "missing"}, ""},
        {{dir / "Fotos", "/p:800"}, ""}, // the switches keep their meaning
        {{"/s:" + dir / "Fotos"}, ""},
        {{}, ""},
        {{""}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments.front());
        // The same arguments go through FolderToOpen and ReadCommandLine, so the two cannot come
        // to disagree about what is opened.
        EXPECT_EQ(FolderToOpen(c.arguments), c.folder);
        CommandLineJob job;
        const CommandLineOutcome outcome = ReadCommandLine(c.arguments, job);
        if (!c.folder.empty()) {
            EXPECT_EQ(outcome.Verdict, CommandLineVerdict::OpenFolder);
            EXPECT_EQ(outcome.Folder, c.folder);
            EXPECT_TRUE(outcome.Message.empty());
            EXPECT_FALSE(job.Unattended);
        } else {
            // The other verdict is not fixed here because it differs by row: no arguments at all
            // give NoArguments, for example.
            EXPECT_NE(outcome.Verdict, CommandLineVerdict::OpenFolder);
        }
    }
    // A relative folder is taken from the working folder.
    const auto previous = std::filesystem::current_path();
    // The working folder belongs to the whole process, so it is put back at the end for the tests
    // that run after this one.
    std::filesystem::current_path(dir.path());
    EXPECT_EQ(FolderToOpen({"Fotos"}), dir / "Fotos/");
    EXPECT_EQ(FolderToOpen({"."}), dir.path());
    std::filesystem::current_path(previous);
}

} // namespace

} // namespace pixtrimmo
