// Runs of pixtrimmo-batch whose files are converted in worker processes:
// files that crash or exhaust a worker, large pictures within a small
// limit, a worker killed from outside, and an interrupt in the middle of a
// large picture.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <QImage>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/run/SizeSearch.h"
#include "tests/support/HeaderBombs.h"
#include "tests/support/TestSupport.h"

namespace pixtrimmo {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

/// pixtrimmo-batch started in the background, its output in files.
class BatchProcess {
public:
    BatchProcess(const TempDir& dir, std::vector<std::string> args)
        : out_(dir / "stdout.txt"), err_(dir / "stderr.txt") {
        args.insert(args.begin(), PIX_BATCH_PROGRAM);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            const int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(out, 1);
            ::dup2(err, 2);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~BatchProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            wait();
        }
    }

    pid_t pid() const { return pid_; }

    /// The worker processes of the run, by their parent.
    std::set<pid_t> workers() const {
        std::set<pid_t> found;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            std::getline(stat, line);
            const std::size_t close = line.rfind(')');
            if (close == std::string::npos)
                continue;
            char state = 0;
            int parent = 0;
            if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2 &&
                parent == pid_ && state != 'Z')
                found.insert(std::stoi(name));
        }
        return found;
    }

    /// Waits for the first worker; 0 when none came within the time.
    pid_t firstWorker(std::chrono::milliseconds within = 10s) const {
        const auto end = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < end) {
            const std::set<pid_t> now = workers();
            if (!now.empty())
                return *now.begin();
            std::this_thread::sleep_for(5ms);
        }
        return 0;
    }

    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::string out() const { return Text(out_); }
    std::string err() const { return Text(err_); }

private:
    static std::string Text(const std::string& path) {
        const auto bytes = ReadFile(path);
        return std::string(bytes.begin(), bytes.end());
    }
    std::string out_, err_;
    pid_t pid_ = -1;
};

/// Every file below a folder, by its path relative to it.
std::set<std::string> FilesBelow(const std::string& folder) {
    std::set<std::string> files;
    if (!fs::exists(folder))
        return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (!entry.is_directory())
            files.insert(fs::relative(entry.path(), folder).string());
    return files;
}

/// A large grey picture that takes a worker a while: noise does not compress.
void WriteLargePng(const std::string& path, int width, int height) {
    QImage image(width, height, QImage::Format_Grayscale8);
    std::uint32_t seed = 12345;
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            row[x] = static_cast<uchar>(seed >> 24);
        }
    }
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_TRUE(image.save(QString::fromStdString(path), "PNG", 100));
}

} // namespace

TEST(WorkerRun, FaultFilesCostOnlyThemselves) {
    TempDir dir;
    const std::string src = dir / "Fotos/";
    const std::vector<std::string> faults = {"tiff_metadata_heap_1.tif", "tiff_metadata_heap_2.tif",
                                             "tiff_metadata_segv.tif",   "jpeg_exif_segv_1.jpg",
                                             "jpeg_exif_segv_2.jpg",     "jpeg_exif_segv_3.jpg",
                                             "jpeg_bomb_65500x65500.jpg"};
    std::vector<std::string> good;
    fs::create_directories(src + "sub");
    for (int i = 0; i < static_cast<int>(faults.size()); ++i) {
        good.push_back("good" + std::to_string(i) + ".jpg");
        WritePicture(src + good.back(), 320, 240);
        fs::copy_file(FixturePath(faults[i]), src + "sub/" + faults[i]);
    }
    BatchProcess batch(dir, {"--jobs", "2", "--edge", "100", src});
    const int status = batch.wait();
    const std::string log = batch.out();
    EXPECT_EQ(status, 1) << batch.err();

    const std::string dest = dir / "Fotos_MAXSIZE100/";
    std::set<std::string> expected;
    for (const std::string& name : good) {
        EXPECT_TRUE(DecodesCleanly(dest + name)) << name;
        expected.insert(name);
    }
    for (const std::string& name : faults) {
        const std::string out = "sub/" + fs::path(name).replace_extension(".jpg").string();
        // The picture library never reads these JPEGs, not even their header:
        // they convert without their damaged EXIF block.
        if (name.rfind("jpeg_exif_segv", 0) == 0)
            EXPECT_TRUE(fs::exists(dest + out)) << name << "\n" << log;
        if (fs::exists(dest + out)) {
            EXPECT_TRUE(DecodesCleanly(dest + out)) << name;
            expected.insert(out);
        } else {
            EXPECT_NE(log.find("File " + src + "sub/" + name + " could not be"), std::string::npos)
                << name << "\n"
                << log;
        }
    }
    EXPECT_EQ(FilesBelow(dest), expected) << "nothing else at the destination";
}

TEST(WorkerRun, PictureBeyondTheMemoryLimitIsLoggedAndTheRunGoesOn) {
    TempDir dir;
    const std::string src = dir / "Fotos/";
    {
        // 20000 x 20000 pixels (within the pixel limit) in a few hundred kilobytes.
        QImage huge(20000, 20000, QImage::Format_Mono);
        huge.fill(0);
        fs::create_directories(src);
        ASSERT_TRUE(huge.save(QString::fromStdString(src + "a_huge.png"), "PNG"));
    }
    WritePicture(src + "b_small.jpg", 400, 300);
    // Decoded in full: reduced as its rows arrive, it would fit.
    BatchProcess batch(
        dir, {"--jobs", "1", "--memory-limit", "512", "--full-decode", "--edge", "100", src});
    EXPECT_EQ(batch.wait(), 1) << batch.err();
    EXPECT_NE(batch.out().find("File " + src +
                               "a_huge.png could not be read (needs more "
                               "than 512 MiB)"),
              std::string::npos)
        << batch.out();
    const std::string dest = dir / "Fotos_MAXSIZE100/";
    EXPECT_TRUE(DecodesCleanly(dest + "b_small.jpg"));
    EXPECT_EQ(FilesBelow(dest), std::set<std::string>{"b_small.jpg"});
}

// Pictures of 64 megapixels in a few megabytes: reduced as their rows
// arrive, to the output in an edge-length run and to the widest trial that
// can end the search in a file-size run, they convert within a limit that
// refuses them decoded in full.
TEST(WorkerRun, LargePicturesReducedAsTheyAreDecodedConvertWithinASmallLimit) {
    TempDir dir;
    const std::string src = dir / "Fotos/";
    const std::vector<HeaderBomb> bombs = PixelBombs(8000);
    for (const HeaderBomb& bomb : bombs)
        WriteFile(src + bomb.name, bomb.bytes);
    const std::int64_t widest = WidestUsefulWidth(8000, 8000, 20, true);
    ASSERT_LT(widest, 8000);
    const struct {
        const char* name;
        std::vector<std::string> options;
        bool converted;
    } runs[] = {
        {"size", {"--target-kb", "20"}, true},
        {"edge", {"--edge", "640"}, true},
        {"full", {"--target-kb", "20", "--full-decode"}, false},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        const std::string dest = dir / (std::string(run.name) + "/");
        std::vector<std::string> args = {"--jobs", "1", "--memory-limit", "64", "--dest", dest};
        args.insert(args.end(), run.options.begin(), run.options.end());
        args.push_back(src);
        BatchProcess batch(dir, args);
        EXPECT_EQ(batch.wait(), run.converted ? 0 : 1) << batch.err();
        for (const HeaderBomb& bomb : bombs) {
            const std::string out = dest + fs::path(bomb.name).replace_extension(".jpg").string();
            EXPECT_EQ(fs::exists(out), run.converted) << bomb.name;
            if (!run.converted) {
                const std::string log = batch.out();
                const std::size_t named = log.find(src + bomb.name);
                ASSERT_NE(named, std::string::npos) << log;
                EXPECT_NE(log.substr(named, log.find('\n', named) - named)
                              .find("(needs more than 64 MiB)"),
                          std::string::npos)
                    << log;
                continue;
            }
            EXPECT_TRUE(DecodesCleanly(out)) << bomb.name;
            const QSize size = QImage(QString::fromStdString(out)).size();
            if (std::string(run.name) == "edge") {
                EXPECT_EQ(size, QSize(640, 640)) << bomb.name;
            } else {
                EXPECT_LE(size.width(), widest) << bomb.name;
                EXPECT_TRUE(
                    WithinTolerance(static_cast<std::int64_t>(fs::file_size(out)), 20 * 1024))
                    << bomb.name << " " << fs::file_size(out);
            }
        }
    }
}

TEST(WorkerRun, AWorkerKilledFromOutsideCostsOnlyItsFile) {
    TempDir dir;
    const std::string src = dir / "Fotos/";
    WriteLargePng(src + "a_large.png", 8000, 6000);
    for (int i = 0; i < 6; ++i)
        WritePicture(src + "b" + std::to_string(i) + ".jpg", 400, 300);
    BatchProcess batch(dir, {"--jobs", "2", "--target-kb", "20000", src});
    // The first worker takes the first file, the large one: a file-size run
    // over it with a target near its full size takes seconds.
    const pid_t worker = batch.firstWorker();
    ASSERT_NE(worker, 0);
    std::this_thread::sleep_for(300ms);
    ::kill(worker, SIGKILL);
    EXPECT_EQ(batch.wait(), 1) << batch.err();
    EXPECT_NE(batch.out().find("File " + src +
                               "a_large.png could not be converted (the decoder stopped: "
                               "signal 9)"),
              std::string::npos)
        << batch.out();
    const std::string dest = dir / "Fotos_SIZE20000 kB/";
    std::set<std::string> expected;
    for (int i = 0; i < 6; ++i) {
        expected.insert("b" + std::to_string(i) + ".jpg");
        EXPECT_TRUE(DecodesCleanly(dest + "b" + std::to_string(i) + ".jpg"));
    }
    EXPECT_EQ(FilesBelow(dest), expected);
}

TEST(WorkerRun, InterruptInTheMiddleOfALargePictureEndsTheRunWithinASecond) {
    TempDir dir;
    const std::string src = dir / "Fotos/";
    WriteLargePng(src + "large.png", 8000, 6000);
    // A file-size run over it with a target near its full size takes seconds.
    BatchProcess batch(dir, {"--jobs", "2", "--target-kb", "20000", src});
    ASSERT_NE(batch.firstWorker(), 0);
    std::this_thread::sleep_for(400ms);
    const auto pressed = std::chrono::steady_clock::now();
    ::kill(batch.pid(), SIGINT);
    const int status = batch.wait();
    const auto took = std::chrono::steady_clock::now() - pressed;
    EXPECT_EQ(status, 130) << batch.err();
    EXPECT_LT(took, 1s);
    EXPECT_EQ(FilesBelow(dir / "Fotos_SIZE20000 kB/"), std::set<std::string>{})
        << "no destination, no temporary file";
}

} // namespace pixtrimmo
