/*
 * Feeds a hand-made run report through PlainProblems and checks which problems come out, in which
 * order and with which words.
 */
#include <gtest/gtest.h>

#include "engine/run/ProblemTexts.h"

namespace pixtrimmo {

// What scripts read: one problem per file and cause, with a plain reason and
// none of the run log's line numbers.
TEST(PlainProblems, OncePerFileAndCause) {
    RunReport report;
    // Six entries become three: the two for x.png fold into one that carries the earlier entry's
    // wording, without the detail of the later one; the two for y.jpg fold likewise and keep the
    // first one's detail; NothingDone yields no problem.
    report.problems = {
        {ProblemKind::LoadFailed, "/src/x.png", {}},
        {ProblemKind::NotValid, "/src/x.png", "unknown file format"},
        {ProblemKind::NotWritten, "/dst/y.jpg", "No space left on device", 28},
        {ProblemKind::NotWritten, "/dst/y.jpg", {}},
        {ProblemKind::NotReadable, "/src/\x1b[31mz.jpg", "not a regular file"},
        {ProblemKind::NothingDone, "/src/", {}},
    };
    const std::vector<PlainProblem> plain = PlainProblems(report);
    ASSERT_EQ(plain.size(), 3u);
    EXPECT_EQ(plain[0].kind, "not-readable");
    EXPECT_EQ(plain[0].path, "/src/x.png");
    EXPECT_EQ(plain[0].reason, "could not be read");
    EXPECT_EQ(plain[1].kind, "not-written");
    EXPECT_EQ(plain[1].reason, "could not be written (No space left on device)");
    EXPECT_EQ(plain[2].kind, "not-readable");
    EXPECT_EQ(plain[2].reason, "could not be read (not a regular file)");
    for (const PlainProblem& p : plain)
        EXPECT_EQ(p.reason.find("Line"), std::string::npos) << p.reason;
}

} // namespace pixtrimmo
