// Builds the Debian package as `make package` does and checks it: its fields
// and dependencies, its files, lintian's verdict, that apt would install it
// on this machine, and that its programs run.

#include <filesystem>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace pixtrimmo {

namespace {

namespace fs = std::filesystem;

// Keeps the shell from splitting or expanding a path. The text must not contain a single quote
// itself.
std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// Reads one control field of the package. The line end that dpkg-deb prints is cut off, so that
// values can be compared exactly.
std::string Field(const std::string& package, const std::string& name) {
    std::string value;
    EXPECT_EQ(RunCommand("dpkg-deb -f " + Quoted(package) + " " + name, &value), 0) << value;
    while (!value.empty() && value.back() == '\n')
        value.pop_back();
    return value;
}

TEST(DebianPackage, BuildsInstallsAndPassesLintian) {
    // Checked first, so that a missing tool is named instead of showing up as a failed build.
    for (const char* tool : {"dpkg-deb", "dpkg-shlibdeps", "lintian", "apt-get"})
        ASSERT_TRUE(HaveTool(tool)) << tool << ": run scripts/install-deps.sh";
    TempDir dir;
    std::string out;
    // The configuration comes from the build tree, but -B sends the package to the temporary
    // folder.
    ASSERT_EQ(RunCommand(Quoted(PIX_CPACK) + " --config " +
                             Quoted(std::string(PIX_BINARY_DIR) + "/CPackConfig.cmake") + " -B " +
                             Quoted(dir / "out"),
                         &out),
              0)
        << out;
    // Stays empty when no .deb was written, which the check after the loop reports.
    std::string package;
    for (const auto& entry : fs::directory_iterator(dir / "out"))
        if (entry.path().extension() == ".deb")
            package = entry.path().string();
    ASSERT_NE(package, "") << out;
    EXPECT_EQ(fs::path(package).filename().string().rfind("pixtrimmo_" PIXTRIMMO_VERSION "_", 0),
              0u)
        << package;

    EXPECT_EQ(Field(package, "Package"), "pixtrimmo");
    EXPECT_EQ(Field(package, "Version"), PIXTRIMMO_VERSION);
    // The libraries the programs link, as found by dpkg-shlibdeps, and the
    // ones loaded at run time.
    const std::string depends = Field(package, "Depends");
    // "libexiv2-" ends at the hyphen so that it matches whatever library version follows.
    for (const char* library : {"libqt6widgets6", "libfreeimage3", "libexiv2-", "libjpeg62-turbo",
                                "libqt6svg6", "fonts-dejavu-core", "xdg-utils"})
        EXPECT_NE(depends.find(library), std::string::npos) << library << " in " << depends;

    ASSERT_EQ(RunCommand("dpkg-deb -c " + Quoted(package), &out), 0) << out;
    // The line feed ends each name. Without it "pixtrimmo" would also be found in
    // "pixtrimmo-batch".
    for (const char* file : {"./usr/bin/pixtrimmo\n", "./usr/bin/pixtrimmo-batch\n",
                             "./usr/share/applications/pixtrimmo.desktop\n",
                             "./usr/share/man/man1/pixtrimmo-batch.1.gz\n"})
        EXPECT_NE(out.find(file), std::string::npos) << file;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // Holds for every line of the listing, folders included: owned by root and below usr.
        EXPECT_NE(line.find(" root/root "), std::string::npos) << line;
        EXPECT_NE(line.find(" ./usr/"), std::string::npos) << line;
    }

    // Warnings alone leave the exit status at zero.
    const int lintian = RunCommand("lintian --fail-on error " + Quoted(package), &out);
    EXPECT_EQ(lintian, 0) << out;

    // Simulating resolves the dependencies against this machine's package lists and installs
    // nothing.
    ASSERT_EQ(RunCommand("apt-get install --simulate " + Quoted(package), &out), 0) << out;
    EXPECT_NE(out.find("Inst pixtrimmo ("), std::string::npos) << out;

    // The stripped programs of the package still run.
    ASSERT_EQ(RunCommand("dpkg-deb -x " + Quoted(package) + " " + Quoted(dir / "root"), &out), 0)
        << out;
    // Started from the unpacked tree, so no installed copy can answer in its place.
    ASSERT_EQ(RunCommand(Quoted(dir / "root/usr/bin/pixtrimmo-batch") + " --version", &out), 0)
        << out;
    EXPECT_EQ(out, "pixtrimmo-batch " PIXTRIMMO_VERSION "\n");
}

} // namespace

} // namespace pixtrimmo
