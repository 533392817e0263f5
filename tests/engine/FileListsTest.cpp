/*
 * Checks how folders and lists of names turn into lists of files, using real files in temporary
 * folders. GetFileListEx walks a tree and gives full paths, GetFileList gives bare names from one
 * folder, and RunFileList serves a run: it takes the tree, or the names in request.files, and
 * tells an observer about entries it cannot use. Both Get functions fill a list the caller holds
 * in a unique_ptr and return a count, so several tests begin with a list holding "old" to see
 * whether earlier content survives.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

#include "engine/run/RunSafety.h"
#include "files/FileLists.h"
#include "tests/support/RecordingObserver.h"
#include "tests/support/TestSupport.h"

namespace pixtrimmo {

namespace {

// Cuts the root off the paths so that expectations can be written relative to it. The root must
// end with its separator, or the names would start with a slash. EXPECT_EQ records a wrong prefix
// but does not stop, and substr throws for an entry shorter than the root.
std::vector<std::string> Names(const FileList& list, const std::string& root) {
    std::vector<std::string> out;
    for (const std::string& entry : list) {
        EXPECT_EQ(entry.rfind(root, 0), 0u) << entry;
        out.push_back(entry.substr(root.size()));
    }
    return out;
}

} // namespace

// An empty root is refused with -1, which differs from the 0 of a search that finds nothing. The
// refusal leaves the list as it was: old entries stay and a null pointer stays null.
TEST(GetFileListEx, EmptyRootLeavesTheListUntouched) {
    auto list = std::make_unique<FileList>(FileList{"old"});
    EXPECT_EQ(GetFileListEx(list, "", ""), -1);
    EXPECT_EQ(*list, FileList{"old"});
    std::unique_ptr<FileList> none;
    EXPECT_EQ(GetFileListEx(none, "", "jpg"), -1);
    EXPECT_EQ(none, nullptr);
}

// A missing folder counts as an empty result, not as a refusal: old entries go, and a null pointer
// is given a list.
TEST(GetFileListEx, MissingRootGivesAnEmptyExistingList) {
    TempDir dir;
    auto list = std::make_unique<FileList>(FileList{"old"});
    EXPECT_EQ(GetFileListEx(list, dir / "missing/", "jpg"), 0);
    EXPECT_TRUE(list->empty());
    std::unique_ptr<FileList> none;
    EXPECT_EQ(GetFileListEx(none, dir / "missing", ""), 0);
    ASSERT_NE(none, nullptr);
}

TEST(GetFileListEx, WalksTheTreeMatchesExtensionsAndSortsWithoutCase) {
    TempDir dir;
    for (const char* name :
         {"b.jpg", "B2.JPG", "x.y.jpg", "scan.jpeg", "scan.jpg.bak", "README", ".hidden.jpg",
          "a/z.jpg", "a/b/IMG_0001.JPG", ".cache/c.jpg", ".git/d.jpg", "e.png"})
        WriteTextFile(dir / name, "x");
    std::filesystem::create_directories(dir / "folder.jpg"); // a folder is never listed

    auto list = std::make_unique<FileList>(FileList{"old"});
    // Six of the twelve files match. scan.jpeg and scan.jpg.bak fail because the whole last
    // extension must be equal, and .cache and .git are not entered although .hidden.jpg itself is
    // listed. An order by byte value would put B2.JPG before a/b/IMG_0001.JPG.
    EXPECT_EQ(GetFileListEx(list, dir.path(), "jpg"), 6);
    EXPECT_EQ(Names(*list, dir.path()),
              (std::vector<std::string>{".hidden.jpg", "a/b/IMG_0001.JPG", "a/z.jpg", "b.jpg",
                                        "B2.JPG", "x.y.jpg"}));

    // Without a trailing separator one is added; empty extension = every file.
    std::string root = dir.path().substr(0, dir.path().size() - 1);
    // Twelve files less the two in hidden folders leave ten. The search for README compares full
    // paths, so it also shows that exactly one separator was put between root and name.
    GetFileListEx(list, root, "");
    EXPECT_NE(std::find(list->begin(), list->end(), dir / "README"), list->end());
    EXPECT_EQ(list->size(), 10u);

    // Several extensions, a leading dot ignored; each walked once.
    EXPECT_EQ(GetFileListEx(list, dir.path(), ".png.jpeg"), 2);
    EXPECT_EQ(Names(*list, dir.path()), (std::vector<std::string>{"e.png", "scan.jpeg"}));
    // A file reached through two extensions of the list stays twice.
    EXPECT_EQ(GetFileListEx(list, dir.path(), "png.PNG"), 2);
}

// src/loop points back at its own parent folder, so a walk without a guard would go on to
// loop/a.jpg, loop/loop/a.jpg and so on. A link whose target is missing is still listed under its
// own name, while a pipe is left out even though its extension matches.
TEST(GetFileListEx, LinksAreFollowedWithoutLoopingAndSpecialFilesSkipped) {
    TempDir dir;
    WriteTextFile(dir / "src/a.jpg", "x");
    std::filesystem::create_directory_symlink(dir / "src", dir / "src/loop");
    std::filesystem::create_symlink(dir / "nowhere.jpg", dir / "src/broken.jpg");
    // Without the pipe the check below would prove nothing about special files, hence the
    // assertion.
    ASSERT_EQ(::mkfifo((dir / "src/pipe.jpg").c_str(), 0644), 0);
    auto list = std::make_unique<FileList>();
    GetFileListEx(list, dir / "src/", "jpg");
    EXPECT_EQ(Names(*list, dir / "src/"), (std::vector<std::string>{"a.jpg", "broken.jpg"}));
}

// The search stays in the folder itself, so sub/d.ini is left out. Case is ignored in the
// extension and in the order; by byte value LANGUAGE_English.ini would come first.
TEST(GetFileList, BareNamesOfMatchingFilesOnly) {
    TempDir dir;
    for (const char* name : {"LANGUAGE_English.ini", "b.INI", "a.ini", "c.txt", "sub/d.ini"})
        WriteTextFile(dir / name, "x");
    std::filesystem::create_directories(dir / "folder.ini");
    std::unique_ptr<FileList> list;
    EXPECT_EQ(GetFileList(list, dir.path(), "ini"), 3);
    EXPECT_EQ(*list, (FileList{"a.ini", "b.INI", "LANGUAGE_English.ini"}));
    // An extension of just a dot filters nothing, so c.txt joins the three ini files.
    EXPECT_EQ(GetFileList(list, dir.path(), "."), 4);
    EXPECT_EQ(GetFileList(list, dir / "missing", "ini"), 0);
}

// Unlike GetFileListEx, an empty folder name here returns 0 and clears the old entries. The fault
// is told through the text in problem, an optional argument that the test above omits.
TEST(GetFileList, EmptyFolderIsReported) {
    RecordingDialogs dialogs;
    auto list = std::make_unique<FileList>(FileList{"old"});
    std::string problem;
    EXPECT_EQ(GetFileList(list, "", "ini", &problem), 0);
    EXPECT_TRUE(list->empty());
    EXPECT_EQ(problem, "GetFileList()   ...  Error ?\r\rPath = ");
    EXPECT_TRUE(dialogs.messages.empty()); // the caller decides how it is shown
}

// A missing file and a folder both give -1, while 0 is a real size, so a caller has to test for a
// negative value and not for zero.
TEST(GetFileSizeByName, SizesInSixtyFourBits) {
    TempDir dir;
    EXPECT_EQ(GetFileSizeByName(dir / "missing"), -1);
    EXPECT_EQ(GetFileSizeByName(dir.path()), -1);
    WriteTextFile(dir / "empty", "");
    EXPECT_EQ(GetFileSizeByName(dir / "empty"), 0);
    WriteTextFile(dir / "five", "12345");
    EXPECT_EQ(GetFileSizeByName(dir / "five"), 5);
    // A sparse file beyond 4 GiB.
    WriteTextFile(dir / "big", "");
    // 5 << 30 is 5,368,709,120 bytes; a 32-bit size would wrap to 1,073,741,824. The shift needs
    // the wide type as well, since the result does not fit a 32-bit int.
    std::filesystem::resize_file(dir / "big", std::uintmax_t{5} << 30);
    EXPECT_EQ(GetFileSizeByName(dir / "big"), std::int64_t{5} << 30);
}

// The extension is what follows the last dot in the part after the last slash, whatever its case.
// A name that only begins with a dot has none, so .jpg is refused. The count of 51 pins the table:
// adding or dropping a format means changing it here too.
TEST(IsSupportedImageFile, ByTheExtensionOfTheNamePart) {
    EXPECT_EQ(SupportedImageExtensions().size(), 51u);
    struct Case {
        const char* name;
        bool supported;
    } cases[] = {{"photo.JPG", true},        {"photo.Jpeg", true},  {"/a/b/c.TiF", true},
                 {"x.targa", true},          {"photo.jfif", false}, {".jpg", false},
                 {"/a/.jpg", false},         {"README", false},     {"/x.jpg/readme", false},
                 {"archive.jpg.bak", false}, {"a.webp", true},      {"a.", false},
                 {"IMG_0001.HEIC", true},    {"a.heif", true},      {"a.hif", true},
                 {"a.avif", true},           {"a.heics", false}};
    for (const Case& c : cases)
        EXPECT_EQ(IsSupportedImageFile(c.name), c.supported) << c.name;
}

TEST(RunFileList, WithoutAListTheWholeTree) {
    TempDir dir;
    for (const char* name : {"b.jpg", "a/c.JPG", "d.png"})
        WriteTextFile(dir / name, "x");
    RunRequest request;
    request.source = dir.path();
    RecordingObserver observer;
    EXPECT_EQ(Names(RunFileList(request, "jpg", observer), dir.path()),
              (std::vector<std::string>{"a/c.JPG", "b.jpg"}));
    EXPECT_EQ(RunFileList(request, "", observer).size(), 3u);
    EXPECT_TRUE(observer.problems.empty());
}

// Twelve entries go in: three come back, four are reported and five are dropped in silence (the
// empty line, the repeated a/x.jpg, README, and the files in the hidden and the destination
// folder). The repeat shows only after normalising, as ./a/x.jpg and a/x.jpg differ as text.
TEST(RunFileList, ListedFilesInTheirOrderOutsideAndMissingOnesTold) {
    TempDir dir;
    // Ends with a slash because names are appended to it directly.
    const std::string src = dir / "Fotos/";
    for (const char* name :
         {"Fotos/b.jpg", "Fotos/a/x.jpg", "Fotos/c.jpg", "Fotos/README", "Fotos/.cache/h.jpg",
          "Fotos/small/d.jpg", "elsewhere.jpg", "Fotos_other/e.jpg"})
        WriteTextFile(dir / name, "x");
    std::filesystem::create_directories(src + "folder.jpg");
    RunRequest request;
    request.source = src;
    request.destination = src + "small/";
    request.files = std::vector<std::string>{
        "a/x.jpg",                 // relative to the source
        src + "b.jpg",             // absolute
        "",                        // empty lines are skipped
        "a/../c.jpg",              // normalised
        "./a/x.jpg",               // the same file again: once
        "README",                  // not a picture name of the mask: quietly left out
        ".cache/h.jpg",            // in a hidden folder: left out, as from the tree
        "small/d.jpg",             // in the destination folder: left out, as from the tree
        "../elsewhere.jpg",        // outside
        dir / "Fotos_other/e.jpg", // outside although it starts like the source
        "missing.jpg",             // no such file
        "folder.jpg",              // a folder
    };
    RecordingObserver observer;
    EXPECT_EQ(Names(RunFileList(request, "jpg", observer), src),
              (std::vector<std::string>{"a/x.jpg", "b.jpg", "c.jpg"}));
    // ASSERT and not EXPECT, since the loop below runs over the problems and would read past the
    // four expected rows if there were more.
    ASSERT_EQ(observer.problems.size(), 4u);
    // Problems are expected in the order of the list, with absolute, normalised paths:
    // ../elsewhere.jpg is reported as elsewhere.jpg in the temporary folder.
    const struct {
        ProblemKind kind;
        std::string path;
        std::string text;
    } expected[] = {
        {ProblemKind::OutsideSource, dir / "elsewhere.jpg", ""},
        {ProblemKind::OutsideSource, dir / "Fotos_other/e.jpg", ""},
        {ProblemKind::NotReadable, src + "missing.jpg", "No such file or directory"},
        {ProblemKind::NotReadable, src + "folder.jpg", "Is a directory"},
    };
    for (std::size_t i = 0; i < observer.problems.size(); ++i) {
        EXPECT_EQ(observer.problems[i].kind, expected[i].kind) << i;
        EXPECT_EQ(observer.problems[i].path, expected[i].path) << i;
        EXPECT_EQ(observer.problems[i].text, expected[i].text) << i;
    }
}

// The listed path and the source differ as text but lead to the same folder once the link is
// resolved. The file therefore counts as inside, and the result is spelled from the source as the
// request gave it.
TEST(RunFileList, ListedPathsThroughALinkKeepTheSourcesSpelling) {
    TempDir dir;
    WriteTextFile(dir / "real/a.jpg", "x");
    std::filesystem::create_directory_symlink(dir / "real", dir / "link");
    RunRequest request;
    request.source = dir / "link/";
    request.files = std::vector<std::string>{dir / "real/a.jpg"};
    RecordingObserver observer;
    EXPECT_EQ(RunFileList(request, "", observer), FileList{dir / "link/a.jpg"});
    EXPECT_TRUE(observer.problems.empty());
}

} // namespace pixtrimmo
