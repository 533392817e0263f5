#include <filesystem>
#include <set>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "rename/CameraRenamer.h"
#include "tests/rename/CameraTestFiles.h"
#include "diagnostics/DbgMsg.h"
#include "platform/Dialogs.h"
#include "platform/FileSystem.h"
#include "tests/support/TestSupport.h"

namespace pixtrimmo {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

namespace {

// A small camera file holding its own name.
void WriteCameraFile(const std::string& path) {
    pixtrimmo::WriteCameraFile(path, std::filesystem::path(path).filename().string());
}

std::string Content(const std::string& path) {
    std::vector<std::uint8_t> bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// Paths of all files of the tree, relative to its root.
std::set<std::string> TreeFiles(const TempDir& dir) {
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
        if (entry.is_regular_file())
            files.insert(std::filesystem::relative(entry.path(), dir.path()).string());
    return files;
}

// The folder browser of the window, without its translated title: the
// recorded dialogs answer it.
void Browse(std::string& folder) {
    if (const auto chosen = Dialogs().chooseFolder("folder", "/"); chosen && !chosen->empty())
        folder = chosen->back() == '/' ? *chosen : *chosen + '/';
}

std::string PerFileMessage(const std::string& path) {
    return "result:\tNewFileList =\t" + path;
}

// A camera folder: matching names of all three schemes in two folder levels,
// a CASIO and an Olympus name that both ask for the same new name, and names
// that are left alone.
void WriteCameraTree(const TempDir& dir) {
    for (const char* name :
         {"01280001.JPG", "P1280001.JPG", "photo.jpg", "a.b.jpg", "P1280002.jpeg", "DSC01234.JPG",
          "sub/IMG_0815.jpg", "sub/IMG_12345.jpg", "sub/PC050012.JPG"})
        WriteCameraFile(dir / name);
}

} // namespace

TEST(TreeRenameCameraFiles, RenamesTheTreeOnceAndNeverReplaces) {
    TempDir dir;
    WriteCameraTree(dir);
    std::int32_t date = FileAgePacked(dir / "01280001.JPG");
    RecordingDialogs dialogs;
    std::string folder = dir.path().substr(0, dir.path().size() - 1); // no trailing separator
    dialogs.folderAnswers = {folder, folder};

    EXPECT_EQ(TreeRenameCameraFiles(1, Browse), 4);

    EXPECT_EQ(dialogs.folderCaptions.size(), 1u);
    // One message per listed .jpg file, with the planned name also where the
    // rename failed (the Olympus file whose new name the CASIO file took).
    EXPECT_THAT(dialogs.messages,
                UnorderedElementsAre(
                    PerFileMessage(dir / "2019-01-28 0001.JPG"),
                    PerFileMessage(dir / "2019-01-28 0001.JPG"), PerFileMessage(dir / "photo.jpg"),
                    PerFileMessage(dir / "a.b.jpg"), PerFileMessage(dir / "DSC01234.JPG"),
                    PerFileMessage(dir / "sub/2019-01-28 _0815.jpg"),
                    PerFileMessage(dir / "sub/2019-01-28 12345.jpg"),
                    PerFileMessage(dir / "sub/2019-12-05 0012.JPG")));
    const std::set<std::string> renamedTree = {"2019-01-28 0001.JPG",
                                               "P1280001.JPG",
                                               "photo.jpg",
                                               "a.b.jpg",
                                               "P1280002.jpeg",
                                               "DSC01234.JPG",
                                               "sub/2019-01-28 _0815.jpg",
                                               "sub/2019-01-28 12345.jpg",
                                               "sub/2019-12-05 0012.JPG"};
    EXPECT_EQ(TreeFiles(dir), renamedTree);
    // Contents and dates go along with the names.
    EXPECT_EQ(Content(dir / "2019-01-28 0001.JPG"), "01280001.JPG");
    EXPECT_EQ(Content(dir / "P1280001.JPG"), "P1280001.JPG");
    EXPECT_EQ(Content(dir / "sub/2019-12-05 0012.JPG"), "PC050012.JPG");
    EXPECT_EQ(FileAgePacked(dir / "sub/2019-01-28 _0815.jpg"), date);

    // A second run changes nothing; the taken name is still taken.
    dialogs.messages.clear();
    EXPECT_EQ(TreeRenameCameraFiles(1, Browse), 0);
    EXPECT_EQ(TreeFiles(dir), renamedTree);
    EXPECT_EQ(dialogs.messages.size(), 8u);
}

TEST(TreeRenameCameraFiles, DateAndTimeNamesTakeTheEvenSecondBelow) {
    for (int format : {2, 6}) {
        SCOPED_TRACE(format);
        TempDir dir;
        WriteCameraFile(dir / "P1280001.JPG");
        WriteCameraFile(dir / "IMG_0815.jpg");
        RecordingDialogs dialogs;
        dialogs.folderAnswers = {dir.path()};
        EXPECT_EQ(TreeRenameCameraFiles(format, Browse), 2);
        if (format == 2)
            EXPECT_EQ(TreeFiles(dir),
                      (std::set<std::string>{"20190128042722.JPG", "20190128042722.jpg"}));
        else
            EXPECT_EQ(TreeFiles(dir), (std::set<std::string>{"20190128042722 P1280001.JPG",
                                                             "20190128042722 IMG_0815.jpg"}));
    }
}

TEST(TreeRenameCameraFiles, CancelledBrowserRenamesNothing) {
    TempDir dir;
    WriteCameraFile(dir / "P1280001.JPG");
    for (std::optional<std::string> answer :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        RecordingDialogs dialogs;
        dialogs.folderAnswers = {answer};
        EXPECT_EQ(RenameCameraFiles(0, Browse), 0);
        EXPECT_EQ(dialogs.folderCaptions.size(), 1u);
        EXPECT_TRUE(dialogs.messages.empty());
    }
    EXPECT_EQ(TreeFiles(dir), std::set<std::string>{"P1280001.JPG"});
}

TEST(TreeRenameCameraFiles, CountsTheRenamedFiles) {
    TempDir dir;
    WriteCameraFile(dir / "P1280001.JPG");
    WriteCameraFile(dir / "IMG_0815.jpg");
    WriteCameraFile(dir / "photo.jpg");
    RecordingDialogs dialogs;
    dialogs.folderAnswers = {dir.path()};
    EXPECT_EQ(RenameCameraFiles(2, Browse), 2);
    EXPECT_EQ(dialogs.messages.size(), 3u);
    EXPECT_EQ(TreeFiles(dir), (std::set<std::string>{"20190128042722 P1280001.JPG",
                                                     "20190128042722 IMG_0815.jpg", "photo.jpg"}));

    // No item selected (or an unknown one): no folder is asked for.
    EXPECT_EQ(RenameCameraFiles(-1, Browse), 0);
    EXPECT_EQ(RenameCameraFiles(3, Browse), 0);
    EXPECT_EQ(dialogs.folderCaptions.size(), 1u);
}

TEST(TreeRenameCameraFiles, GuardsReportFailuresAndGoOn) {
    TempDir dir;
    WriteCameraFile(dir / "01280001.JPG");
    WriteCameraFile(dir / "IMG_0815.jpg");
    RecordingDialogs dialogs;

    // Listing fails: the report, and nothing is renamed.
    CameraRenameSteps failingList;
    failingList.listFiles = [](std::unique_ptr<FileList>&, const std::string&,
                               const std::string&) -> int {
        throw std::runtime_error("cannot list");
    };
    dialogs.folderAnswers = {dir.path()};
    EXPECT_EQ(TreeRenameCameraFiles(1, Browse, failingList), 0);
    EXPECT_THAT(dialogs.messages,
                ElementsAre(DbgMsgText("TreeRenameCameraFiles() - GetFileListEx", "413")));

    // Renaming one file fails: the report, its message, and the next file.
    dialogs.messages.clear();
    CameraRenameSteps failingFirstRename;
    failingFirstRename.listFiles = [&](std::unique_ptr<FileList>& list, const std::string& root,
                                       const std::string& extension) {
        EXPECT_EQ(root, dir.path());
        EXPECT_EQ(extension, "jpg");
        list = std::make_unique<FileList>(FileList{dir / "01280001.JPG", dir / "IMG_0815.jpg"});
        return 2;
    };
    failingFirstRename.renameFile = [](const std::string& from, const std::string& to) {
        if (from.ends_with("01280001.JPG"))
            throw std::runtime_error("cannot rename");
        return RenameNoReplace(from, to);
    };
    dialogs.folderAnswers = {dir.path()};
    EXPECT_EQ(TreeRenameCameraFiles(1, Browse, failingFirstRename), 1);
    EXPECT_THAT(dialogs.messages,
                ElementsAre(DbgMsgText("TreeRenameCameraFiles() - AssignFile", "429"),
                            PerFileMessage(dir / "2019-01-28 0001.JPG"),
                            PerFileMessage(dir / "2019-01-28 _0815.jpg")));
    EXPECT_EQ(TreeFiles(dir), (std::set<std::string>{"01280001.JPG", "2019-01-28 _0815.jpg"}));
}

} // namespace pixtrimmo
