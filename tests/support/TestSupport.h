#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QImage>

#include <sys/types.h>

#include "platform/Dialogs.h"

namespace pixtrimmo {

/// A temporary folder removed at the end of the test; path() ends with '/'.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    /// Full path of a name inside the folder.
    std::string operator/(const std::string& name) const { return path_ + name; }

private:
    std::string path_;
};

/// Records message boxes and answers folder dialogs from a script.
/// Installs itself for its lifetime.
class RecordingDialogs : public UserDialogs {
public:
    RecordingDialogs();
    ~RecordingDialogs() override;
    void messageBox(const std::string& text) override { messages.push_back(text); }
    std::optional<std::string> chooseFolder(const std::string& caption,
                                            const std::string& start) override;
    std::optional<std::string> chooseSaveFile(const std::string& caption,
                                              const std::string& suggested) override;
    std::vector<std::string> messages;
    std::vector<std::optional<std::string>> folderAnswers; // taken from the front
    std::vector<std::optional<std::string>> saveAnswers;   // taken from the front
    std::vector<std::string> saveSuggestions;
    std::vector<std::string> folderCaptions;

private:
    ScopedDialogs scope_{this};
};

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
void WriteTextFile(const std::string& path, const std::string& text);
std::vector<std::uint8_t> ReadFile(const std::string& path);
/// The lines of a text, without their line breaks.
std::vector<std::string> TextLines(const std::string& text);

/// Writes a test picture (a smooth colour pattern) in the format the
/// extension names (jpg, png, bmp, tif, ...), via Qt's image writers.
void WritePicture(const std::string& path, int width, int height, int quality = 90);

/// Writes `picture` as a JPEG whose EXIF block holds only the orientation
/// (1 to 8), after the JFIF segment.
void WriteOrientedJpeg(const std::string& path, const QImage& picture, int orientation);

/// Where the EXIF standard shows the stored pixel (x, y) of a w x h picture
/// of the orientation (1 to 8) once it stands upright.
std::pair<int, int> ShownUpright(int orientation, int x, int y, int w, int h);

/// Writes a picture of random pixels (the same for every call), which
/// compresses badly: a large file for its size.
void WriteNoisePicture(const std::string& path, int width, int height,
                       QImage::Format format = QImage::Format_RGB888);

/// A bottom-up BMP of 8 or 4 bits per pixel (RLE8 or RLE4) of `codes` as
/// its run-length data, with a grey ramp of 16 or 256 colours.
std::vector<std::uint8_t> RunLengthBmp(int bits, int width, int height,
                                       const std::vector<std::uint8_t>& codes);

/// A small RLE BMP (8 x 4) and what its pixels come to: the grey of the
/// bottom-left and top-left pixels.
struct RunLengthCase {
    std::string name;
    std::vector<std::uint8_t> bytes;
    bool pastPicture; // a run, literal or delta draws past the picture
    int bottomLeft;
    int topLeft;
};

/// Whole RLE8 and RLE4 BMPs, and ones whose data draws past the last row
/// (after a delta) or past the last column (a run, a literal).
std::vector<RunLengthCase> RunLengthCases();

/// Checksums of the contents of the regular files below a folder, by their
/// paths relative to it.
std::map<std::string, std::uint64_t> TreeChecksums(const std::string& folder);

/// True when djpeg decodes the file without a word.
bool DecodesCleanly(const std::string& jpegPath);

/// Runs a shell command; returns its exit code, and its output in *out.
int RunCommand(const std::string& command, std::string* out = nullptr);

/// True when the tool is on the PATH.
bool HaveTool(const std::string& name);

/// A file system of 160 kB mounted on `folder` (made) for the object's life,
/// to fill a disk; not mounted where the test may not mount one (not root).
class SmallDisk {
public:
    explicit SmallDisk(const std::string& folder);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }

private:
    std::string folder_;
    bool mounted_ = false;
};

/// A program started in the background in a process group of its own,
/// its standard output and error in files of `dir`; killed at the end if
/// still running.
class BackgroundProgram {
public:
    /// `argv[0]` is the program's path.
    BackgroundProgram(const TempDir& dir, std::vector<std::string> argv);
    ~BackgroundProgram();
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;

    pid_t pid() const { return pid_; }
    /// The program's children that are still running (its workers).
    std::set<pid_t> children() const;
    /// Waits for the first child; 0 when none came within `seconds`.
    pid_t firstChild(double seconds = 10) const;
    /// Waits for the program's end: its exit code, or minus the number of
    /// the signal that ended it (so that 143, an exit after SIGTERM, is not
    /// death by SIGTERM).
    int wait();
    std::string out() const;
    std::string err() const;

private:
    std::string out_, err_;
    pid_t pid_ = -1;
};

/// A local date and time as a time_t.
std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second);
/// Sets a file's modification time (odd seconds and fractions too).
void SetModified(const std::string& path, std::time_t when, long nanoseconds = 0);
/// A file's modification time.
std::time_t Modified(const std::string& path);

/// Path of a file in tests/fixtures.
std::string FixturePath(const std::string& name);

} // namespace pixtrimmo
