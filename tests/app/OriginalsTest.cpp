// A destination inside the source tree, from every front end and with every
// switch it has: three runs in a row leave every file that was there before
// each run byte for byte, give a line for each picture that would have
// replaced one, and never convert the destination folder again.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include "app/Controls.h"
#include "app/UnattendedRun.h"
#include "diagnostics/MessageWindow.h"
#include "tests/app/MainFormTestSupport.h"
#include "tests/cli/BatchProgram.h"

namespace pixtrimmo {

namespace {

namespace fs = std::filesystem;

enum class FrontEnd { Batch, Window, Unattended };

/// The lines of a run log that tell of an original, sorted.
std::vector<std::string> OriginalLines(const std::vector<std::string>& log) {
    std::vector<std::string> lines;
    for (std::string line : log) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        if (line.find(" would replace an original ") != std::string::npos)
            lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

} // namespace

TEST_F(MainFormTest, ADestinationInsideTheSourceReplacesNoOriginalFromAnyFrontEnd) {
    // The window writes beside the source; its destination leads inside
    // through a link. The window and the unattended start have no update.
    const struct Row {
        FrontEnd frontEnd;
        const char* name;
        bool overwrite;
        std::string batchSwitch;
    } rows[] = {
        {FrontEnd::Batch, "batch", false, ""},
        {FrontEnd::Batch, "batch --update", false, "--update "},
        {FrontEnd::Batch, "batch --overwrite", true, "--overwrite "},
        {FrontEnd::Window, "window", false, ""},
        {FrontEnd::Window, "window, overwrite ticked", true, ""},
        {FrontEnd::Unattended, "unattended", false, ""},
        {FrontEnd::Unattended, "unattended /o:yes", true, ""},
    };
    TMainForm& f = Open();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const std::string src = dir / "src/";
        WritePicture(src + "a.jpg", 200, 100);
        WritePicture(src + "sub/b.jpg", 100, 200);
        WritePicture(src + "c.bmp", 120, 90);
        WritePicture(src + "out/a.jpg", 50, 40); // the user's, where a's picture would go
        std::string out = src + "out/";
        if (row.frontEnd == FrontEnd::Window) {
            out = dir / "src_MAXSIZE64/";
            fs::create_directory_symlink(src + "out", dir / "src_MAXSIZE64");
        }
        // Runs the row's front end once; the run log's lines.
        const std::function<std::vector<std::string>()> run = [&] {
            switch (row.frontEnd) {
            case FrontEnd::Batch: {
                const Outcome o = RunBatch(dir, "--edge 64 " + row.batchSwitch + "--dest '" + src +
                                                    "out' '" + src + "'");
                EXPECT_EQ(o.exitCode, 1) << o.err;
                return SplitLines(o.out);
            }
            case FrontEnd::Window:
                f.ErrorLog().clear();
                f.OverwriteCheckBox->setChecked(row.overwrite);
                ChooseFolder(src);
                f.RadioGroupMaxSize->setItemIndex(2);
                f.RadioGroupPixel->setItemIndex(7); // 64 pixels
                f.ResizeButton1->click();
                Settle();
                return std::vector<std::string>(f.ErrorLog().begin(), f.ErrorLog().end());
            case FrontEnd::Unattended:
                break;
            }
            ResizeJob job;
            job.SourcePath = src;
            job.DestinationPath = src + "out/";
            job.PixelSize = 64;
            job.Overwrite = row.overwrite;
            QWidget owner;
            ErrorLogLines log;
            EXPECT_EQ(RunUnattended(&owner, job, log, false), 1);
            return std::vector<std::string>(log.begin(), log.end());
        };
        const auto line = [&](const std::string& source, const std::string& destination) {
            return "File " + src + source + " was skipped: its destination " + out + destination +
                   " would replace an original in the source folder, nothing was written";
        };
        // The first run finds the user's picture, the next ones the first run's too.
        const std::vector<std::string> expected[] = {
            {line("a.jpg", "a.jpg")},
            {line("a.jpg", "a.jpg"), line("c.bmp", "c.jpg"), line("sub/b.jpg", "sub/b.jpg")},
        };
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round + 1);
            const std::map<std::string, std::uint64_t> before = TreeChecksums(src);
            EXPECT_EQ(OriginalLines(run()), expected[round == 0 ? 0 : 1]);
            const std::map<std::string, std::uint64_t> after = TreeChecksums(src);
            for (const auto& [name, sum] : before) {
                EXPECT_TRUE(after.count(name) != 0 && after.at(name) == sum) << name;
            }
            std::vector<std::string> names;
            for (const auto& [name, sum] : after)
                names.push_back(name);
            EXPECT_EQ(names, (std::vector<std::string>{"a.jpg", "c.bmp", "out/a.jpg", "out/c.jpg",
                                                       "out/sub/b.jpg", "sub/b.jpg"}));
        }
    }
    // The window shows the lines in its run log like any other problem.
    EXPECT_NE(TMessageForm::Existing(&f)->ErrorLogMemo->toPlainText().toStdString().find(
                  " would replace an original in the source folder, nothing was written"),
              std::string::npos);
}

} // namespace pixtrimmo
