// Installs the build into a temporary prefix, as `make install PREFIX=...`
// does, and checks what lands there: the files, the desktop entry and the
// AppStream metadata against their validators, the manual pages and the bash
// completion against the program's switches, and the installed programs at
// work without a display.

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QImage>
#include <QImageReader>

#include "tests/support/TestSupport.h"

namespace pixtrimmo {

namespace {

namespace fs = std::filesystem;

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, separator);)
        if (!part.empty())
            parts.push_back(part);
    return parts;
}

/// A manual page's roff text, without the zero-width marks behind full stops.
std::string ManualPage(const std::string& path) {
    std::string text;
    EXPECT_EQ(RunCommand("zcat " + Quoted(path), &text), 0) << text;
    return std::regex_replace(text, std::regex(R"(\\&)"), "");
}

std::string Text(const std::string& path) {
    const auto bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

/// The long switches that a usage text names, such as "--edge".
std::set<std::string> Switches(const std::string& usage) {
    std::set<std::string> found;
    const std::regex longSwitch("--[a-z][a-z-]*");
    for (auto it = std::sregex_iterator(usage.begin(), usage.end(), longSwitch);
         it != std::sregex_iterator(); ++it)
        found.insert(it->str());
    return found;
}

/// One installation for every test of this file.
class Installation : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        prefix_ = new TempDir;
        result_ = RunCommand(Quoted(PIX_CMAKE) + " --install " + Quoted(PIX_BINARY_DIR) +
                                 " --prefix " + Quoted(prefix_->path()),
                             &output_);
    }
    static void TearDownTestSuite() {
        delete prefix_;
        prefix_ = nullptr;
    }
    void SetUp() override { ASSERT_EQ(result_, 0) << output_; }

    static std::string Path(const std::string& relative) { return *prefix_ / relative; }

    /// Runs an installed program as a user would: no display, none of the
    /// test's own settings; `environment` adds variables ("NAME=value ...").
    static int Run(const std::string& environment, const std::string& program,
                   const std::string& arguments, std::string* output) {
        return RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u PIXTRIMMO_HOME "
                          "-u XDG_CONFIG_HOME " +
                              environment + " timeout -k 5 120 " + Quoted(Path("bin/" + program)) +
                              " " + arguments + " </dev/null",
                          output);
    }

    static std::string BatchUsage() {
        std::string usage;
        EXPECT_EQ(Run("", "pixtrimmo-batch", "--help", &usage), 0) << usage;
        return usage;
    }

private:
    static inline TempDir* prefix_ = nullptr;
    static inline int result_ = -1;
    static inline std::string output_;
};

TEST_F(Installation, HoldsEveryFileAndNothingElse) {
    std::set<std::string> expected{
        "share/applications/pixtrimmo.desktop",
        "share/icons/hicolor/scalable/apps/pixtrimmo.svg",
        std::string("share/metainfo/") + PIX_APPSTREAM_ID + ".metainfo.xml",
        "share/bash-completion/completions/pixtrimmo-batch",
        "share/man/man1/pixtrimmo.1.gz",
        "share/man/man1/pixtrimmo-batch.1.gz",
        "share/doc/pixtrimmo/copyright",
        "share/doc/pixtrimmo/changelog.gz",
        "share/doc/pixtrimmo/pixtrimmo.html",
    };
    for (const std::string& program : Split(PIX_PROGRAMS, ',')) {
        expected.insert("bin/" + program);
        const auto permissions = fs::status(Path("bin/" + program)).permissions();
        EXPECT_NE(permissions & fs::perms::others_exec, fs::perms::none) << program;
    }
    std::set<std::string> installed;
    for (const auto& entry : fs::recursive_directory_iterator(Path("")))
        if (!entry.is_directory())
            installed.insert(fs::relative(entry.path(), Path("")).string());
    EXPECT_EQ(installed, expected);
    // The window program's manual, which its help buttons open.
    EXPECT_NE(Text(Path("share/doc/pixtrimmo/pixtrimmo.html")).find("<title>pixtrimmo(1)</title>"),
              std::string::npos);

    // Manual pages and changelog are compressed without a name or time stamp.
    for (const char* file : {"share/man/man1/pixtrimmo.1.gz", "share/doc/pixtrimmo/changelog.gz"}) {
        const auto bytes = ReadFile(Path(file));
        ASSERT_GE(bytes.size(), 10u) << file;
        EXPECT_EQ(bytes[0], 0x1f) << file;
        EXPECT_EQ(bytes[1], 0x8b) << file;
        EXPECT_EQ(bytes[3] & 0x08, 0) << file << ": a file name in the header";
        EXPECT_EQ(bytes[4] | bytes[5] | bytes[6] | bytes[7], 0) << file << ": a time stamp";
    }
}

TEST_F(Installation, DesktopEntryAndMetadataPassTheirValidators) {
    ASSERT_TRUE(HaveTool("desktop-file-validate")) << "run scripts/install-deps.sh";
    ASSERT_TRUE(HaveTool("appstreamcli")) << "run scripts/install-deps.sh";
    const std::string desktop = Path("share/applications/pixtrimmo.desktop");
    const std::string metainfo =
        Path(std::string("share/metainfo/") + PIX_APPSTREAM_ID + ".metainfo.xml");
    std::string out;
    EXPECT_EQ(RunCommand("desktop-file-validate " + Quoted(desktop), &out), 0) << out;
    EXPECT_EQ(out, "");
    EXPECT_EQ(RunCommand("appstreamcli validate --no-net " + Quoted(metainfo), &out), 0) << out;

    const std::string entry = Text(desktop);
    for (const char* line :
         {"\nExec=pixtrimmo %f\n", "\nIcon=pixtrimmo\n", "\nCategories=Graphics;Photography;\n",
          "\nMimeType=inode/directory;image/jpeg;image/png;image/tiff;image/bmp;image/gif;"
          "image/heic;image/heif;image/avif;\n"})
        EXPECT_NE(entry.find(line), std::string::npos) << line;

    // The newest release and the changelog name the version being built.
    const std::string metadata = Text(metainfo);
    EXPECT_NE(metadata.find("<launchable type=\"desktop-id\">pixtrimmo.desktop</launchable>"),
              std::string::npos);
    const std::regex firstRelease("<release version=\"([^\"]+)\"");
    std::smatch release;
    ASSERT_TRUE(std::regex_search(metadata, release, firstRelease));
    EXPECT_EQ(release[1], PIXTRIMMO_VERSION);
    ASSERT_EQ(RunCommand("zcat " + Quoted(Path("share/doc/pixtrimmo/changelog.gz")), &out), 0);
    EXPECT_EQ(out.rfind("pixtrimmo (" PIXTRIMMO_VERSION ") ", 0), 0u) << out;
}

TEST_F(Installation, IconIsAScalablePicture) {
    QImageReader reader(
        QString::fromStdString(Path("share/icons/hicolor/scalable/apps/pixtrimmo.svg")));
    reader.setScaledSize(QSize(48, 48));
    const QImage icon = reader.read();
    ASSERT_FALSE(icon.isNull()) << reader.errorString().toStdString();
    int opaque = 0;
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x)
            opaque += qAlpha(icon.pixel(x, y)) == 255;
    EXPECT_GT(opaque, 48 * 48 / 2); // a picture, not a few stray strokes
}

TEST_F(Installation, ManualPagesDescribeEverySwitch) {
    const std::string batchPage = ManualPage(Path("share/man/man1/pixtrimmo-batch.1.gz"));
    const std::set<std::string> switches = Switches(BatchUsage());
    ASSERT_GE(switches.size(), 10u);
    // Each switch has an entry of its own: a line that begins with its name in bold.
    for (const std::string& name : switches)
        EXPECT_NE(batchPage.find("\n\\fB" + name + "\\fR"), std::string::npos) << name;
    for (const char* section : {"\n.SH EXIT STATUS\n", "\n.SH FOLDER NAMING\n", "\n.SH EXAMPLES\n"})
        EXPECT_NE(batchPage.find(section), std::string::npos) << section;

    const std::string windowPage = ManualPage(Path("share/man/man1/pixtrimmo.1.gz"));
    for (const char* name : {"/s:", "/d:", "/p:", "/o:"})
        EXPECT_NE(windowPage.find(std::string("\n\\fB") + name + "\\fR"), std::string::npos)
            << name;
    for (const char* text : {"\n.SH EXIT STATUS\n", "\n.SH FILES\n", "XDG_CONFIG_HOME",
                             "pixtrimmo.ini", "LogFile.txt"})
        EXPECT_NE(windowPage.find(text), std::string::npos) << text;
}

TEST_F(Installation, BashCompletionOffersTheSwitchesAndFolders) {
    TempDir dir;
    fs::create_directories(dir / "Fotos 2024");
    fs::create_directories(dir / "Fonts");
    WriteTextFile(dir / "Foto.txt", "");
    // Completes the words (the last one is the one being typed) in `dir`.
    auto complete = [&](const std::string& words) {
        WriteTextFile(dir / "complete.sh",
                      "source " +
                          Quoted(Path("share/bash-completion/completions/pixtrimmo-batch")) +
                          "\ncd " + Quoted(dir.path()) + "\nCOMP_WORDS=(pixtrimmo-batch " + words +
                          ")\nCOMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n_pixtrimmo_batch\n"
                          "for w in \"${COMPREPLY[@]}\"; do echo \"$w\"; done | sort\n");
        std::string out;
        EXPECT_EQ(RunCommand("bash " + Quoted(dir / "complete.sh"), &out), 0) << out;
        return out;
    };

    std::string all;
    for (const std::string& name : Switches(BatchUsage()))
        all += name + "\n";
    struct Case {
        const char* words;
        std::string offered;
    } cases[] = {
        {"--", all},
        {"--ed", "--edge\n"},
        {"--edge 800 --o", "--overwrite\n"},
        {"--edge ''", ""},                            // a number: nothing to offer
        {"--dest Fo", "Fonts\nFotos 2024\n"},         // folders only
        {"--dest = Fo", "Fonts\nFotos 2024\n"},       // --dest=Fo
        {"--edge 800 Fotos", "Fotos 2024\n"},         // the source folder
        {"--stamp 'Anna ' --verbose Fon", "Fonts\n"}, // a switch without a value
        {"--report ''", "json\n"},
        {"--files-from Fo", "Fonts\nFoto.txt\nFotos 2024\n"}, // files and folders
        {"-e ''", ""},                                        // short forms too
        {"-d Fo", "Fonts\nFotos 2024\n"},
        {"-T Fo", "Fonts\nFoto.txt\nFotos 2024\n"},
        {"-e 800 -- Fo", "Fonts\nFotos 2024\n"}, // after --, the source folder
        {"--str", "--strip\n--strip-gps\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(complete(c.words), c.offered) << c.words;
}

TEST_F(Installation, BatchProgramConvertsATree) {
    TempDir dir;
    WritePicture(dir / "Fotos/a.jpg", 400, 300);
    WritePicture(dir / "Fotos/Sub/b.png", 300, 400);
    std::string out;
    ASSERT_EQ(Run("", "pixtrimmo-batch", "--edge 100 " + Quoted(dir / "Fotos"), &out), 0) << out;
    EXPECT_EQ(QImageReader(QString::fromStdString(dir / "Fotos_MAXSIZE100/a.jpg")).size(),
              QSize(100, 75));
    EXPECT_EQ(QImageReader(QString::fromStdString(dir / "Fotos_MAXSIZE100/Sub/b.jpg")).size(),
              QSize(75, 100));

    ASSERT_EQ(Run("", "pixtrimmo-batch", "--version", &out), 0) << out;
    EXPECT_EQ(out, "pixtrimmo-batch " PIXTRIMMO_VERSION "\n");
}

// Installed, the program folder is not the place for the program's own files
// (in /usr/bin it could not be written; run by root it must not be): they go
// to the per-user folder.
TEST_F(Installation, WindowProgramKeepsItsFilesPerUser) {
    TempDir dir;
    WritePicture(dir / "Fotos/a.jpg", 400, 300);
    fs::create_directories(dir / "Klein");
    const std::string arguments =
        "/s:" + Quoted(dir / "Fotos") + " /d:" + Quoted(dir / "Klein") + " /p:80";
    struct Case {
        std::string environment;
        std::string folder;
    } cases[] = {
        {"XDG_CONFIG_HOME=" + Quoted(dir / "config"), dir / "config/pixtrimmo/"},
        {"HOME=" + Quoted(dir / "home"), dir / "home/.config/pixtrimmo/"},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(Run(c.environment, "pixtrimmo", arguments + " /o:yes", &out), 0) << out;
        EXPECT_EQ(QImageReader(QString::fromStdString(dir / "Klein/a.jpg")).size(), QSize(80, 60));
        for (const char* language : {"German", "English", "Dutch"})
            EXPECT_TRUE(fs::exists(c.folder + "LANGUAGE_" + language + ".ini"))
                << c.environment << " " << language;
        fs::remove(dir / "Klein/a.jpg");
    }
    std::set<std::string> besideThePrograms;
    for (const auto& entry : fs::directory_iterator(Path("bin")))
        besideThePrograms.insert(entry.path().filename().string());
    const auto programs = Split(PIX_PROGRAMS, ',');
    EXPECT_EQ(besideThePrograms, std::set<std::string>(programs.begin(), programs.end()));
}

} // namespace

} // namespace pixtrimmo
