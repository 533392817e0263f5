/*
 * Tests the verdict that CheckFileTypes leaves in a ValidationInfoStruct for JPEG and BMP files,
 * and the messages that come with it. Small byte strings are joined into synthetic files, and
 * Check writes them to a temporary directory, runs the check and hands back the verdict and
 * messages. The tests cover silent verdicts first, then two JPEG walks that end in messages. The
 * last two tests call CheckFileTypes directly, since they need complete pictures or paths with no
 * file behind them.
 */
#include "engine/codecs/FileChecks.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace pixtrimmo {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends the parts in the order given, with no separator or padding, so a marker's offset is the
// sum of the sizes before it. The tests that expect a position in a message depend on this.
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

const Bytes kSoi{0xFF, 0xD8};
// APP0 "JFIF" segment, 16 bytes long.
const Bytes kApp0{0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',  0x00,
                  0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};

/// A frame header FF <code> with the given height and width 640.
Bytes Frame(std::uint8_t code, int height) {
    // The length 0x0011 counts its own two bytes but not the marker, so the whole segment takes 19
    // bytes. Height is stored high byte first: 480 becomes 01 E0, and 02 80 is the width 640. A
    // height outside 0 to 65535 would be cut to its low 16 bits.
    return {0xFF,
            code,
            0x00,
            0x11,
            0x08,
            static_cast<std::uint8_t>(height >> 8),
            static_cast<std::uint8_t>(height & 0xFF),
            0x02,
            0x80,
            0x03,
            0x01,
            0x22,
            0x00,
            0x02,
            0x11,
            0x01,
            0x03,
            0x11,
            0x01};
}

// The length 8 covers itself and the six bytes after it; 12 34 lies beyond the segment and stands
// for entropy-coded data.
const Bytes kScan{0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00, 0x12, 0x34};
const Bytes kEoi{0xFF, 0xD9};

struct CheckResult {
    int isValid;
    std::vector<std::string> messages;
};

// The name matters as much as the bytes, because its extension decides how the file is checked.
// The file lives in a directory made for this call, so cases can reuse a name such as a.jpg.
CheckResult Check(const std::string& name, const Bytes& bytes) {
    TempDir dir;
    WriteFile(dir / name, bytes);
    RecordingDialogs dialogs;
    ValidationInfoStruct info;
    // 7 is neither verdict, so a path that forgets to set IsValid fails the comparison with 0 or
    // 1.
    info.IsValid = 7;
    CheckFileTypes(dir / name, info);
    EXPECT_TRUE(dialogs.messages.empty()); // the run shows the messages
    return {info.IsValid, info.Messages};
}

struct Case {
    const char* what;
    const char* name;
    Bytes bytes;
    int valid;
};

// Pins the cases that give a verdict without any message. The limits come in pairs: height 1 is
// refused and height 2 accepted. The header cut in its width already holds the full height 01 E0,
// or 480, yet is still expected to be invalid.
TEST(FileChecks, SilentVerdicts) {
    const std::vector<Case> cases = {
        {"baseline 480", "a.jpg", Concat({kSoi, kApp0, Frame(0xC0, 480), kScan, kEoi}), 1},
        {"extended 480", "a.jpg", Concat({kSoi, kApp0, Frame(0xC1, 480), kScan, kEoi}), 1},
        {"progressive 480", "a.jpg", Concat({kSoi, kApp0, Frame(0xC2, 480), kScan, kEoi}), 1},
        {"baseline height 1", "a.jpg", Concat({kSoi, kApp0, Frame(0xC0, 1), kScan, kEoi}), 0},
        {"extended height 1", "a.jpg", Concat({kSoi, kApp0, Frame(0xC1, 1), kScan, kEoi}), 0},
        {"progressive height 1", "a.jpg", Concat({kSoi, kApp0, Frame(0xC2, 1), kScan, kEoi}), 0},
        {"height 2 is enough", "a.jpg", Concat({kSoi, Frame(0xC0, 2)}), 1},
        {"jfif extension", "photo.jfif", Concat({kSoi, kApp0, Frame(0xC0, 480)}), 1},
        {"upper-case extension", "A.JPEG", Concat({kSoi, Frame(0xC0, 480)}), 1},
        {"jpe and jif", "a.jpe", Concat({kSoi, Frame(0xC0, 480)}), 1},
        {"jif", "a.jif", Concat({kSoi, Frame(0xC0, 480)}), 1},
        {"starts with FF D9", "a.jpg", Concat({kEoi, kSoi, Frame(0xC0, 480)}), 0},
        {"PNG bytes", "a.jpg", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0x0D}, 0},
        {"empty file", "a.jpg", {}, 0},
        {"only SOI", "a.jpg", kSoi, 0},
        {"one byte", "a.jpg", {0xFF}, 0},
        {"segment longer than the file", "a.jpg", Concat({kSoi, {0xFF, 0xE1, 0x40, 0x00, 1, 2}}),
         0},
        {"segment ends at the end", "a.jpg", Concat({kSoi, kApp0}), 0},
        {"frame header cut in its height", "a.jpg",
         Concat({kSoi, {0xFF, 0xC0, 0x00, 0x11, 0x08, 0x01}}), 0},
        {"frame header cut in its width", "a.jpg",
         Concat({kSoi, {0xFF, 0xC0, 0x00, 0x11, 0x08, 0x01, 0xE0, 0x02}}), 0},
        {"length shorter than its field", "a.jpg",
         Concat({kSoi, {0xFF, 0xE0, 0x00, 0x00}, Frame(0xC0, 480)}), 0},
        {"end of image before a frame", "a.jpg", Concat({kSoi, kEoi, Frame(0xC0, 480)}), 0},
        {"fill bytes before markers", "a.jpg",
         Concat({kSoi, {0xFF, 0xFF, 0xFF}, kApp0, {0xFF}, Frame(0xC0, 480)}), 1},
        {"markers without length", "a.jpg",
         Concat({kSoi, {0xFF, 0x01, 0xFF, 0xD0, 0xFF, 0xD7, 0xFF, 0xD8}, kApp0, Frame(0xC2, 480)}),
         1},
        {"png extension is not opened", "a.png", Concat({kSoi, Frame(0xC0, 480)}), 0},
        {"BMP signature", "a.bmp", {'B', 'M', 0x36, 0, 0, 0, 0, 0, 0, 0}, 1},
        {"text beginning with BM and six zero bytes", "a.bmp", {'B', 'M', 0, 0, 0, 0, 0, 0}, 1},
        {"BMP reserved field not zero", "a.bmp", {'B', 'M', 0x36, 0, 0, 0, 1, 0, 0, 0}, 0},
        {"BMP second reserved byte", "a.bmp", {'B', 'M', 0x36, 0, 0, 0, 0, 7, 0, 0}, 0},
        {"BMP shorter than eight bytes", "a.bmp", {'B', 'M', 0, 0, 0, 0, 0}, 0},
        {"BMP with a different signature", "a.bmp", {'B', 'A', 0, 0, 0, 0, 0, 0}, 0},
        {"JPEG bytes named bmp", "a.bmp", Concat({kSoi, Frame(0xC0, 480)}), 0},
    };
    for (const Case& c : cases) {
        const CheckResult r = Check(c.name, c.bytes);
        EXPECT_EQ(r.isValid, c.valid) << c.what;
        // The streamed text is evaluated only when the expectation fails, so front() is not called
        // on an empty vector.
        EXPECT_TRUE(r.messages.empty()) << c.what << ": " << r.messages.front();
    }
}

// A C3 frame is not accepted as a picture header, so the walk steps over it and stops at the scan.
// Both messages and their order are part of the expected result.
TEST(FileChecks, LosslessFrameReachesTheScanWithTwoMessages) {
    const Bytes file = Concat({kSoi, kApp0, Frame(0xC3, 480), kScan, kEoi});
    // Zero-based offset of the scan's FF byte: 2 + 18 + 19 = 39. The message shows the marker
    // bytes FF DA as $DAFF, with the second byte in front.
    const std::size_t scanAt = kSoi.size() + kApp0.size() + Frame(0xC3, 480).size();
    const CheckResult r = Check("lossless.jpg", file);
    EXPECT_EQ(r.isValid, 0);
    // An ASSERT ends the test here on a wrong count, which keeps the indexing below within bounds.
    ASSERT_EQ(r.messages.size(), 2u);
    EXPECT_EQ(r.messages[0],
              "FOUND StartOfScan = $DAFF\r\rat Position = " + std::to_string(scanAt));
    EXPECT_EQ(r.messages[1], "CheckFileTypes / get_jpeg_size():   CLEANUP - End Of File");
}

TEST(FileChecks, WalkOutOfStepNamesTheBytes) {
    // The APP0 length is two short, so the walk lands inside the segment.
    Bytes app0 = kApp0;
    // The segment starts at offset 2, so its marker plus a length of 14 leads to 2 + 2 + 14 = 18.
    // The next real marker is at 20; offsets 18 and 19 hold the last two zero bytes of APP0.
    app0[3] = 0x0E;
    const CheckResult r = Check("a.jpg", Concat({kSoi, app0, Frame(0xC0, 480)}));
    EXPECT_EQ(r.isValid, 0);
    ASSERT_EQ(r.messages.size(), 2u);
    // Bytes 00 00 at offset 18: "00" shown with two digits.
    EXPECT_EQ(r.messages[0], "FOUND RestartMarker = $00\r\rat Position = 18");
    EXPECT_EQ(r.messages[1], "CheckFileTypes / get_jpeg_size():   CLEANUP - End Of File");
}

TEST(FileChecks, RealPicturesPass) {
    TempDir dir;
    WritePicture(dir / "made.jpg", 64, 48);
    WritePicture(dir / "made.bmp", 64, 48);
    for (const std::string& path :
         {dir / "made.jpg", dir / "made.bmp", FixturePath("olympus_e420_motorola_icc.jpg")}) {
        // A fresh struct for each path keeps one picture's verdict and messages from affecting the
        // next.
        ValidationInfoStruct info;
        CheckFileTypes(path, info);
        EXPECT_EQ(info.IsValid, 1) << path;
        EXPECT_TRUE(info.Messages.empty()) << path;
    }
}

TEST(FileChecks, FileThatCannotBeOpenedRaisesNamingIt) {
    TempDir dir;
    for (const char* name : {"missing.jpg", "missing.bmp"}) {
        ValidationInfoStruct info;
        // Starting from 1 lets the check after the catch prove that IsValid is cleared even when
        // the call raises.
        info.IsValid = 1;
        try {
            CheckFileTypes(dir / name, info);
            // Records a failure without leaving the loop, so the other name is still tried.
            ADD_FAILURE() << name << " did not raise";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(dir / name), std::string::npos) << e.what();
        }
        EXPECT_EQ(info.IsValid, 0);
    }
    // Another extension is not opened at all.
    ValidationInfoStruct info;
    EXPECT_NO_THROW(CheckFileTypes(dir / "missing.png", info));
    EXPECT_EQ(info.IsValid, 0);
}

} // namespace

} // namespace pixtrimmo
