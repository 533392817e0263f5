/*
 * Gives tests what they need around the code under test: temporary folders, scripted dialogs,
 * picture files with known content, checksums of folders, and outside commands or programs. Most
 * of it rests on a few functions here: the byte and text writers share WriteFile, and tool checks,
 * decoding checks and mounts go through RunCommand. Folders, mounts and started programs are tied
 * to objects that undo them in their destructors. A SmallDisk or BackgroundProgram that uses a
 * TempDir must therefore be destroyed before it. Setup failures mostly throw, while RunCommand
 * reports through its return value.
 */
#include "tests/support/TestSupport.h"

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <QBuffer>
#include <QImageWriter>

namespace pixtrimmo {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "pixtest-XXXXXX").string();
    // mkdtemp writes the chosen letters over the X's in place, so it needs the string's own buffer
    // and not a copy.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    // The closing slash lets callers append a file name directly.
    path_ = pattern + "/";
}

TempDir::~TempDir() {
    // The error code keeps the calls below from throwing out of a destructor. In the loop the
    // permissions of a folder are widened before the increment steps into it.
    std::error_code ec;
    // Make read-only leftovers removable.
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

RecordingDialogs::RecordingDialogs() = default;
RecordingDialogs::~RecordingDialogs() = default;

namespace {
// Hands out the prepared answers one per call, in order. Once they run out the result is the same
// nullopt as a queued empty answer, so a test cannot tell the two apart from the result.
std::optional<std::string> TakeFront(std::vector<std::optional<std::string>>& answers) {
    if (answers.empty())
        return std::nullopt;
    auto answer = answers.front();
    answers.erase(answers.begin());
    return answer;
}
} // namespace

std::optional<std::string> RecordingDialogs::chooseFolder(const std::string& caption,
                                                          const std::string&) {
    folderCaptions.push_back(caption);
    return TakeFront(folderAnswers);
}

std::optional<std::string> RecordingDialogs::chooseSaveFile(const std::string&,
                                                            const std::string& suggested) {
    saveSuggestions.push_back(suggested);
    return TakeFront(saveAnswers);
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in its failed state, so this check reports that as well.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

void WriteTextFile(const std::string& path, const std::string& text) {
    WriteFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// A newline at the end adds no empty line: "a\n\nb\n" gives a, an empty line and b, and empty text
// gives no lines.
std::vector<std::string> TextLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
}

void WritePicture(const std::string& path, int width, int height, int quality) {
    fs::create_directories(fs::path(path).parent_path());
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            // Red rises from left to right and green from top to bottom, both from 0 to 255, while
            // blue runs in diagonal stripes that wrap at 256. The divisor of at least 1 allows
            // pictures one pixel wide or high.
            line[3 * x] = static_cast<uchar>((x * 255) / std::max(1, width - 1));
            line[3 * x + 1] = static_cast<uchar>((y * 255) / std::max(1, height - 1));
            line[3 * x + 2] = static_cast<uchar>(((x + y) * 7) & 0xFF);
        }
    }
    std::string ext = fs::path(path).extension().string();
    if (!ext.empty())
        ext.erase(0, 1);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The other JPEG extensions are brought down to one format name for the writer.
    if (ext == "jpeg" || ext == "jpe" || ext == "jfif")
        ext = "jpg";
    QImageWriter writer(QString::fromStdString(path), QByteArray::fromStdString(ext));
    writer.setQuality(quality);
    if (!writer.write(image))
        throw std::runtime_error("cannot write picture " + path + ": " +
                                 writer.errorString().toStdString());
}

void WriteOrientedJpeg(const std::string& path, const QImage& picture, int orientation) {
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "JPG", 95))
        throw std::runtime_error("cannot encode " + path);
    const std::vector<std::uint8_t> bytes(jpeg.begin(), jpeg.end());
    // A little-endian TIFF structure: IFD0 with the Orientation (a short) alone.
    const std::vector<std::uint8_t> exif{
        'E', 'x',  'i',  'f', 0,
        0,   'I',  'I',  42,  0,
        8,   0,    0,    0,   1,
        0,   0x12, 0x01, 3,   0,
        1,   0,    0,    0,   static_cast<std::uint8_t>(orientation),
        0,   0,    0,    0,   0,
        0,   0};
    std::size_t at = 2; // after SOI, and after the JFIF segment when there is one
    // The segment's length is big-endian and counts its own two bytes but not the marker, so the
    // segment ends at 4 + length. A length of 16 puts the Exif segment at 20.
    if (bytes.size() > 6 && bytes[2] == 0xFF && bytes[3] == 0xE0)
        at = 4 + (std::size_t(bytes[4]) << 8 | bytes[5]);
    std::vector<std::uint8_t> out(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    // The two length bytes count themselves: 32 bytes of Exif data give 34, written as 00 22.
    const std::size_t length = exif.size() + 2;
    out.insert(out.end(), {0xFF, 0xE1, static_cast<std::uint8_t>(length >> 8),
                           static_cast<std::uint8_t>(length & 0xFF)});
    out.insert(out.end(), exif.begin(), exif.end());
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
    fs::create_directories(fs::path(path).parent_path());
    WriteFile(path, out);
}

// Tells where the stored pixel (x, y) of a w x h picture appears once its Exif orientation is
// applied. w and h are the stored size; for 5 to 8 the shown picture is h wide and w high. With
// orientation 6 and 4 x 3 pixels, (0, 0) goes to (2, 0), the top right corner.
std::pair<int, int> ShownUpright(int orientation, int x, int y, int w, int h) {
    switch (orientation) {
    case 2:
        return {w - 1 - x, y};
    case 3:
        return {w - 1 - x, h - 1 - y};
    case 4:
        return {x, h - 1 - y};
    case 5:
        return {y, x};
    case 6:
        return {h - 1 - y, x};
    case 7:
        return {h - 1 - y, w - 1 - x};
    case 8:
        return {y, w - 1 - x};
    default:
        return {x, y};
    }
}

void WriteNoisePicture(const std::string& path, int width, int height, QImage::Format format) {
    fs::create_directories(fs::path(path).parent_path());
    QImage image(width, height, QImage::Format_RGB888);
    // A fixed start value makes the noise the same in every run, so results can be compared
    // between runs.
    std::uint32_t state = 12345;
    for (int y = 0; y < height; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < 3 * width; ++x) {
            state = state * 1664525u + 1013904223u;
            // Takes the top byte, because the low bits of such a generator repeat after short
            // periods.
            line[x] = static_cast<uchar>(state >> 24);
        }
    }
    if (!image.convertToFormat(format).save(QString::fromStdString(path)))
        throw std::runtime_error("cannot write picture " + path);
}

std::vector<std::uint8_t> RunLengthBmp(int bits, int width, int height,
                                       const std::vector<std::uint8_t>& codes) {
    const std::uint32_t colours = 1u << bits;
    // The pixel codes start after the two headers and a palette of 4 bytes a colour: 54 + 1024 =
    // 1078 for 8 bits, 54 + 64 = 118 for 4 bits.
    const std::uint32_t offset = 14 + 40 + 4 * colours;
    std::vector<std::uint8_t> b;
    const auto le = [&b](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    b = {'B', 'M'};
    le(offset + static_cast<std::uint32_t>(codes.size()), 4);
    le(0, 4);
    le(offset, 4);
    le(40, 4);
    le(static_cast<std::uint32_t>(width), 4);
    // A positive height means rows from the bottom up, so the first row of codes is the lowest one
    // of the picture.
    le(static_cast<std::uint32_t>(height), 4);
    le(1, 2); // planes
    le(static_cast<std::uint32_t>(bits), 2);
    le(bits == 8 ? 1 : 2, 4); // RLE8, RLE4
    le(static_cast<std::uint32_t>(codes.size()), 4);
    le(2835, 4); // 72 dots per inch
    le(2835, 4);
    le(colours, 4);
    le(0, 4);
    for (std::uint32_t i = 0; i < colours; ++i) // blue, green, red and a zero byte
        le((i * 255 / (colours - 1)) * 0x010101u, 4);
    b.insert(b.end(), codes.begin(), codes.end());
    return b;
}

std::vector<RunLengthCase> RunLengthCases() {
    using Codes = std::vector<std::uint8_t>;
    // Every row gets its own end code, the last one included, before the code that ends the
    // picture. The cases therefore list only runs, literals and jumps.
    const auto rows = [](std::initializer_list<Codes> each) {
        Codes codes;
        for (const Codes& row : each) {
            codes.insert(codes.end(), row.begin(), row.end());
            codes.insert(codes.end(), {0, 0}); // end of the row
        }
        codes.insert(codes.end(), {0, 1}); // end of the picture
        return codes;
    };
    // What follows a code drawing past the picture is left out: index 0.
    return {
        {"whole8.bmp", RunLengthBmp(8, 8, 4, rows({{8, 10}, {8, 20}, {8, 30}, {8, 40}})), false, 10,
         40},
        {"whole4.bmp",
         RunLengthBmp(
             4, 8, 4,
             rows({{4, 0x12, 4, 0x34}, {0, 3, 0x56, 0x70, 5, 0x9A}, {8, 0xBB}, {8, 0xCC}})),
         false, 17, 204},
        {"delta8.bmp", RunLengthBmp(8, 8, 4, rows({{8, 50, 0, 2, 0, 5, 4, 200}, {8, 60}})), true,
         50, 0},
        {"run4.bmp", RunLengthBmp(4, 8, 4, rows({{8, 0x11}, {10, 0x22}, {8, 0x33}, {8, 0x44}})),
         true, 17, 0},
        {"literal8.bmp",
         RunLengthBmp(8, 8, 4, rows({{8, 70}, {0, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {8, 80}})),
         true, 70, 0},
    };
}

// Maps each regular file's path, relative to the folder, to a hash of its content. Two results
// compare equal when names and content agree; times, permissions and empty folders do not count.
std::map<std::string, std::uint64_t> TreeChecksums(const std::string& folder) {
    std::map<std::string, std::uint64_t> sums;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // is_regular_file follows links, so links to files have to be sorted out separately.
        if (!entry.is_regular_file() || entry.is_symlink())
            continue;
        std::uint64_t hash = 14695981039346656037ull; // FNV-1a
        for (std::uint8_t byte : ReadFile(entry.path().string()))
            hash = (hash ^ byte) * 1099511628211ull;
        sums[fs::relative(entry.path(), folder).string()] = hash;
    }
    return sums;
}

// djpeg may still produce a picture from damaged data and only print a warning, so silence is
// required besides exit status 0. RunCommand folds the error output into out, which is what makes
// the warning visible here.
bool DecodesCleanly(const std::string& jpegPath) {
    std::string out;
    return RunCommand("djpeg -outfile /dev/null '" + jpegPath + "'", &out) == 0 && out.empty();
}

int RunCommand(const std::string& command, std::string* out) {
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return -1;
    std::array<char, 4096> buf{};
    std::string text;
    std::size_t n;
    // Reads until the command closes its output and only then waits for it; waiting first could
    // block a command that has filled the pipe.
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0)
        text.append(buf.data(), n);
    int status = ::pclose(pipe);
    if (out)
        *out = text;
    // -1 stands both for a command that could not be started and for a shell ended by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

SmallDisk::SmallDisk(const std::string& folder) : folder_(folder) {
    fs::create_directories(folder_);
    // Mounting needs privileges. When it fails the folder stays an ordinary one without the 160k
    // limit, and mounted_ keeps the destructor from unmounting it.
    mounted_ = RunCommand("mount -t tmpfs -o size=160k tmpfs '" + folder_ + "'") == 0;
}

SmallDisk::~SmallDisk() {
    if (mounted_)
        RunCommand("umount '" + folder_ + "'");
}

BackgroundProgram::BackgroundProgram(const TempDir& dir, std::vector<std::string> argv)
    : out_(dir / "stdout.txt"), err_(dir / "stderr.txt") {
    // execv wants a null-terminated array of pointers. These point into argv, this constructor's
    // own copy, and are gathered before the fork so that the child has nothing left to allocate.
    std::vector<char*> args;
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    // Made before the program starts, so that they can be read at once.
    const int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // The child moves to its own process group and puts the two files in place of its output and
    // error streams. The copies made by dup2 survive execv, while the originals close themselves
    // through O_CLOEXEC. If execv fails the child leaves with 127 and never returns into the
    // test's code.
    pid_ = ::fork();
    if (pid_ == 0) {
        ::setpgid(0, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(out);
    ::close(err);
}

BackgroundProgram::~BackgroundProgram() {
    // wait() sets pid_ to -1, so a program already waited for is not signalled again; its number
    // may belong to another process by then.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        // Collects the killed process, which would otherwise stay behind as a zombie.
        wait();
    }
}

// Finds the direct children by reading the parent from each process's stat file in /proc. Zombies
// are left out, and a process that ends during the scan is skipped because its line comes back
// empty.
std::set<pid_t> BackgroundProgram::children() const {
    std::set<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // The program name stands in parentheses and may itself hold spaces or a closing one, so
        // the state and parent are read after the last.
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

// Looks every 5 ms until the time is up, then returns 0. With several children it gives the lowest
// process number, which need not be the one started first.
pid_t BackgroundProgram::firstChild(double seconds) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        const std::set<pid_t> now = children();
        if (!now.empty())
            return *now.begin();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
}

// Blocks until the program ends. The result is its exit status, or the negated signal number: -9
// after SIGKILL.
int BackgroundProgram::wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

namespace {

std::string TextOf(const std::string& path) {
    const auto bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

// Can be called while the program still runs and then gives what it has written so far.
std::string BackgroundProgram::out() const {
    return TextOf(out_);
}

std::string BackgroundProgram::err() const {
    return TextOf(err_);
}

bool HaveTool(const std::string& name) {
    return RunCommand("command -v " + name + " >/dev/null") == 0;
}

std::string FixturePath(const std::string& name) {
    return std::string(PIX_FIXTURES_DIR) + "/" + name;
}

std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // Lets mktime work out whether daylight saving time applies at that moment; a fixed 0 would
    // shift summer times by an hour where it does.
    t.tm_isdst = -1;
    return std::mktime(&t);
}

void SetModified(const std::string& path, std::time_t when, long nanoseconds) {
    // The first entry is the access time, which UTIME_OMIT leaves as it is.
    struct timespec times[2] = {{0, UTIME_OMIT}, {when, nanoseconds}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
        throw std::runtime_error("cannot set the time of " + path);
}

std::time_t Modified(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        throw std::runtime_error("cannot stat " + path);
    // Whole seconds only: nanoseconds given to SetModified do not show up here.
    return st.st_mtime;
}

} // namespace pixtrimmo
