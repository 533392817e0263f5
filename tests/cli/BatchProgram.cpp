/*
 * Starts the real program through the shell and brings back its exit code and output. The streams
 * go through two files in the test's folder, which the next run in that folder overwrites.
 */
#include "tests/cli/BatchProgram.h"

#include "engine/codecs/JpegPicture.h"

namespace pixtrimmo {

namespace {
std::string Text(const std::string& path) {
    const auto bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}
} // namespace

Outcome RunBatch(const TempDir& dir, const std::string& arguments, const std::string& prefix,
                 const std::string& input) {
    const std::string out = dir / "stdout.txt";
    const std::string err = dir / "stderr.txt";
    // Closed input shows up a run that reads from it without being told to.
    const std::string in = input.empty() ? "<&-" : "<'" + input + "'";
    Outcome o;
    // The parentheses start a subshell, so a cd or a limit in `prefix` ends with the run.
    o.exitCode = RunCommand("( " + prefix + " '" + PIX_BATCH_PROGRAM + "' " + arguments + " " + in +
                            " >'" + out + "' 2>'" + err + "' )");
    o.out = Text(out);
    o.err = Text(err);
    return o;
}

QSize JpegSize(const std::string& path) {
    JpegPicture picture;
    picture.loadFromFile(path);
    return QSize(picture.width(), picture.height());
}

} // namespace pixtrimmo
