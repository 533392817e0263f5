/*
 * Runs whole conversions over small source trees in temporary folders and checks the written
 * files, the report and what the observer was told. Helpers at the top build the requests and the
 * inputs: hand-assembled BMPs of each depth, noise pictures with fine detail, and a reference
 * encoding made without the pipeline. A typical test fills src/, passes a RunRequest to
 * RunConversion and then reads the output folder back. The order matters where a second run shares
 * an output folder, since files already there are kept unless overwrite is set. A few tests call
 * the size and decoding functions directly, without a run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <filesystem>
#include <utility>

#include "bench/Ssim.h"
#include "engine/codecs/Picture.h"
#include "engine/codecs/SourcePicture.h"
#include "engine/codecs/JpegPicture.h"
#include "engine/codecs/JpegReader.h"
#include "engine/run/MorePic.h"
#include "engine/run/ProblemTexts.h"
#include "engine/run/RunModes.h"
#include "engine/run/RunTypes.h"
#include "platform/FileSystem.h"
#include "tests/support/RecordingObserver.h"
#include "tests/support/TestSupport.h"

namespace pixtrimmo {

namespace fs = std::filesystem;

namespace {

// Both limits get the same edge, so the picture is fitted into a square: 1600 x 1200 with edge 100
// becomes 100 x 75. Fields not set here keep the defaults of RunRequest, and tests for other modes
// change the returned request.
RunRequest EdgeRequest(const std::string& source, const std::string& destination, int edge) {
    RunRequest r;
    r.mode = RunMode::EdgeLimits;
    r.source = source;
    r.destination = destination;
    r.maxWidth = r.maxHeight = static_cast<std::uint32_t>(edge);
    return r;
}

using Bytes = std::vector<std::uint8_t>;

// Appends the lowest byte first, as BMP headers want it: 40 in 4 bytes becomes 28 00 00 00.
// `bytes` may be at most 4, since shifting a 32-bit value by 32 or more is undefined.
void PutLe(Bytes& b, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        b.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

/// The colour of pixel (x, y), counted from the top left, in a direct-colour
/// test BMP.
QRgb BmpColour(int x, int y) {
    // The factors keep each channel within a byte over the whole 13 x 7 picture: the far corner
    // (12, 6) gives 228, 216 and 234. Red follows x and green follows y, so a mirrored or flipped
    // picture has other colours.
    return qRgb(x * 19, y * 36, (x + y) * 13);
}

/// A 13 x 7 BMP of `bits` per pixel with a 40-byte info header, its rows
/// stored bottom up or top down, 8 bits as RLE8 when `runLength`. Palette
/// pictures hold entry (x + 2y) mod their colours at pixel (x, y).
Bytes TestBmp(int bits, bool topDown, bool runLength = false) {
    // With 13 pixels to a row, each depth but 32 bits needs padding bytes at the row's end, so a
    // wrong stride shows.
    constexpr int w = 13, h = 7;
    // Zero stands for a picture without a palette; the code below also uses it as that test.
    const int colours = bits <= 8 ? 1 << bits : 0;
    // Rounds a row up to whole groups of 4 bytes: at 24 bits, (312 + 31) / 32 * 4 = 40 bytes for
    // 39 bytes of pixels.
    const std::size_t stride = (std::size_t(w) * bits + 31) / 32 * 4;
    std::vector<Bytes> rows; // from the top
    for (int y = 0; y < h; ++y) {
        Bytes row;
        if (runLength) {
            // Each pixel is a run of length one. That compresses nothing, but it gives the same
            // indices as the plain 8-bit picture, which lets the two be compared.
            for (int x = 0; x < w; ++x)
                row.insert(row.end(), {1, static_cast<std::uint8_t>((x + 2 * y) % colours)});
            row.insert(row.end(), {0, 0}); // end of the row
            rows.push_back(row);
            continue;
        }
        row.resize(stride);
        for (int x = 0; x < w; ++x) {
            const QRgb c = BmpColour(x, y);
            if (colours) {
                const unsigned index = static_cast<unsigned>(x + 2 * y) % unsigned(colours);
                // The leftmost pixel sits in the highest bits of its byte. At 4 bits, x = 0 is
                // shifted by 4 and x = 1 by 0; at 1 bit, x = 9 lands in byte 1, shifted by 6.
                row[std::size_t(x * bits / 8)] |= std::uint8_t(index << (8 - bits - x * bits % 8));
            } else if (bits == 16) { // 5 bits each of red, green and blue
                // Dropping the low three bits of each channel loses colour: red 228 is stored as
                // 28. A decoded 16-bit picture therefore need not match BmpColour exactly.
                const unsigned v = (qRed(c) >> 3) << 10 | (qGreen(c) >> 3) << 5 | qBlue(c) >> 3;
                row[std::size_t(x) * 2] = std::uint8_t(v);
                row[std::size_t(x) * 2 + 1] = std::uint8_t(v >> 8);
            } else {
                // At 32 bits the fourth byte of each pixel keeps the zero it got from resize.
                const std::size_t at = std::size_t(x) * std::size_t(bits / 8);
                row[at] = std::uint8_t(qBlue(c));
                row[at + 1] = std::uint8_t(qGreen(c));
                row[at + 2] = std::uint8_t(qRed(c));
            }
        }
        rows.push_back(row);
    }
    // A bottom-up file stores its lowest row first. Run-length rows can be reversed in the same
    // way because each one carries its own end code.
    if (!topDown)
        std::reverse(rows.begin(), rows.end());
    Bytes data;
    for (const Bytes& row : rows)
        data.insert(data.end(), row.begin(), row.end());
    if (runLength)
        data.insert(data.end(), {0, 1}); // end of the picture
    // The pixels start behind the 14-byte file header, the 40-byte info header and 4 bytes for
    // each palette entry: 54 at 24 bits, 54 + 1024 = 1078 at 8 bits.
    const std::uint32_t offset = 14 + 40 + 4 * static_cast<std::uint32_t>(colours);
    Bytes b = {'B', 'M'};
    PutLe(b, offset + static_cast<std::uint32_t>(data.size()), 4);
    PutLe(b, 0, 4);
    PutLe(b, offset, 4);
    PutLe(b, 40, 4);
    PutLe(b, w, 4);
    // A negative height is what marks a file as top down. The cast wraps -7 to FFFFFFF9, whose
    // four bytes are those of the signed number.
    PutLe(b, static_cast<std::uint32_t>(topDown ? -h : h), 4);
    PutLe(b, 1, 2); // planes
    PutLe(b, static_cast<std::uint32_t>(bits), 2);
    PutLe(b, runLength ? 1 : 0, 4);
    PutLe(b, static_cast<std::uint32_t>(data.size()), 4);
    PutLe(b, 2835, 4); // 72 dots per inch
    PutLe(b, 2835, 4);
    PutLe(b, static_cast<std::uint32_t>(colours), 4);
    PutLe(b, 0, 4);
    // Entry 1 has red 97, green 246 and blue 40 and is stored as 28 F6 61 00. As 97 is odd, the
    // reds of all 256 entries differ, so a wrong index cannot pass for the right one.
    for (int i = 0; i < colours; ++i) // blue, green, red and a zero byte
        PutLe(b, qRgb(i * 97 % 256, 255 - i * 9 % 256, i * 40 % 256) & 0xFFFFFFu, 4);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

/// A picture of detail down to two pixels in luma and chroma alike: value
/// noise of several octaves, each channel its own (the same every call).
QImage DetailedPicture(int width, int height) {
    // The generator is created anew with a fixed seed, so the picture does not depend on earlier
    // calls or on the order of the tests.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1.f, 1.f);
    std::vector<float> sum(std::size_t(width) * std::size_t(height) * 3, 0.f);
    // Coarse cells carry the most weight and the finest cells, two pixels wide, the least. The
    // weights add up to 2.4, so a sum stays within -2.4 to 2.4.
    for (const auto& [cell, weight] : {std::pair{64, 1.f}, {16, 0.6f}, {4, 0.45f}, {2, 0.35f}}) {
        // Each pixel also reads the grid point to its right and the one below, hence the two extra
        // points. For width 1640 and cell 64 there are 25 + 2 = 27 columns, and x = 1639 uses
        // columns 25 and 26.
        const int gw = width / cell + 2, gh = height / cell + 2;
        std::vector<float> grid(std::size_t(gw) * std::size_t(gh));
        for (int c = 0; c < 3; ++c) {
            // Refilling the grid for each channel makes red, green and blue vary apart from one
            // another, which puts detail into the chroma as well as the luma.
            for (float& g : grid)
                g = value(random);
            for (int y = 0; y < height; ++y) {
                const int gy = y / cell;
                const float ty = float(y % cell) / float(cell);
                for (int x = 0; x < width; ++x) {
                    const int gx = x / cell;
                    const float tx = float(x % cell) / float(cell);
                    const auto at = [&](int i, int j) { return grid[std::size_t(j * gw + i)]; };
                    // Blends the four surrounding grid points, first along x and then along y.
                    // With cell 4, x = 6 lies in column 1 with tx = 0.5, halfway between two
                    // points.
                    const float top = at(gx, gy) + (at(gx + 1, gy) - at(gx, gy)) * tx;
                    const float bottom =
                        at(gx, gy + 1) + (at(gx + 1, gy + 1) - at(gx, gy + 1)) * tx;
                    sum[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3 +
                        std::size_t(c)] += weight * (top + (bottom - top) * ty);
                }
            }
        }
    }
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        // Rows are fetched one by one because QImage pads them to 4 bytes: at width 1171 a row has
        // 3513 bytes of pixels and takes 3516.
        std::uint8_t* row = image.scanLine(y);
        // The scaled sum can reach 128 + 144 = 272 or fall to -16. It has to be clamped before the
        // cast, since converting a float outside the byte's range is undefined.
        for (int i = 0; i < width * 3; ++i)
            row[i] = static_cast<std::uint8_t>(std::clamp(
                128.f + 60.f * sum[std::size_t(y) * std::size_t(width) * 3 + std::size_t(i)], 0.f,
                255.f));
    }
    return image;
}

/// The bytes from the first quantisation table on: the encoder's own stream,
/// without the segments the metadata carry-over writes ahead of it.
std::vector<std::uint8_t> StreamFromTables(const std::vector<std::uint8_t>& jpeg) {
    // Starts behind the two-byte start marker and goes from segment to segment without looking
    // inside them, so a table in an embedded thumbnail is not taken for the picture's own. The
    // result is empty when no table is reached.
    std::size_t i = 2;
    while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF) {
        if (jpeg[i + 1] == 0xDB)
            return std::vector<std::uint8_t>(jpeg.begin() + static_cast<long>(i), jpeg.end());
        // The length is stored high byte first and counts its own two bytes but not the marker. A
        // segment at 2 with length 16 is thus followed by one at 2 + 2 + 16 = 20.
        i += 2 + (std::size_t{jpeg[i + 2]} << 8 | jpeg[i + 3]);
    }
    return {};
}

/// The picture as the picture library alone loads, scales and encodes it.
std::vector<std::uint8_t> LibraryOnly(const std::string& path, int edge) {
    // Takes the steps of a full-decode run one at a time, and serves as the expected result for
    // it. The Box filter here has to be the one the request asks for, or the encoded bytes differ.
    Picture picture;
    EXPECT_TRUE(LoadPicture(picture, path).ok);
    picture.setMarkers({});
    const PictureSize size =
        ComputeTargetSize(static_cast<std::uint32_t>(edge), static_cast<std::uint32_t>(edge),
                          picture.width(), picture.height());
    picture.resample(size.width, size.height, ScaleFilter::Box);
    return picture.encodeJpeg();
}

} // namespace

TEST(Pipeline, FullDecodeWritesWhatThePictureLibraryWould) {
    TempDir dir;
    const std::vector<std::string> names = {"canon_powershot_s330_motorola_com.jpg",
                                            "nikon_d1x_intel_iptc_no_thumb.jpg",
                                            "olympus_e420_motorola_icc.jpg", "pattern.png"};
    fs::create_directories(dir / "src");
    for (const std::string& name : names) {
        if (name == "pattern.png")
            WritePicture(dir / "src/pattern.png", 300, 200);
        else
            fs::copy_file(FixturePath(name), dir / ("src/" + name));
    }
    RunRequest request = EdgeRequest(dir / "src/", dir / "out/", 160);
    // The reference is decoded at full size, so reduced decoding must be off for the two streams
    // to be equal byte for byte.
    request.dctScaling = false;
    request.scaleFilter = ScaleFilter::Box;
    RecordingObserver observer;
    const RunReport report = RunConversion(request, observer);
    EXPECT_EQ(report.written, 4);
    EXPECT_TRUE(report.problems.empty());
    for (const std::string& name : names) {
        const std::string out = dir / ("out/" + name.substr(0, name.rfind('.')) + ".jpg");
        EXPECT_EQ(StreamFromTables(ReadFile(out)),
                  StreamFromTables(LibraryOnly(dir / ("src/" + name), 160)))
            << name;
    }
}

TEST(Pipeline, ScaledDecodeKeepsTheSizeAndTheCameraData) {
    TempDir dir;
    fs::create_directories(dir / "src");
    fs::copy_file(FixturePath("samsung_gt_i9000_intel_gps_orient6.jpg"), dir / "src/a.jpg");
    WritePicture(dir / "src/b.jpg", 1600, 1200, 95);
    RecordingObserver observer;
    const RunReport report = RunConversion(EdgeRequest(dir / "src/", dir / "out/", 100), observer);
    EXPECT_EQ(report.written, 2);
    JpegPicture b;
    b.loadFromFile(dir / "out/b.jpg");
    EXPECT_EQ(b.width(), 100);
    EXPECT_EQ(b.height(), 75);
    if (HaveTool("exiftool")) {
        std::string out;
        RunCommand("exiftool -s3 -Orientation# -GPSVersionID '" + dir / "out/a.jpg" + "'", &out);
        // With -s3 exiftool prints bare values, one to a line, and the # asks for the orientation
        // as a number. The 6 has to survive the run, because it tells viewers how to turn the
        // picture.
        EXPECT_EQ(out, "6\n2.2.0.0\n");
    }
}

TEST(Pipeline, DctScaleIsTheSmallestThatCoversTheNeededSize) {
    struct Case {
        int w, h;
        PictureSize needed;
        int eighths;
    } cases[] = {
        {8000, 6000, {1000, 750}, 1}, {8000, 6000, {1001, 750}, 2}, {4000, 3000, {1024, 768}, 3},
        {640, 480, {640, 480}, 8},    {640, 480, {800, 600}, 8},    {9, 9, {2, 2}, 1},
        {1640, 1093, {1024, 682}, 8}, {2300, 1533, {1024, 682}, 4},
    };
    // The scaled size is rounded up: 9 pixels at 1/8 give 2, which covers the 2 needed. For 4000 x
    // 3000, 2/8 gives 1000, short of 1024, so 3 is expected. For 1640 x 1093, 5/8 would give 1025
    // x 684 and cover 1024 x 682, yet the full 8 is expected. A picture smaller than the needed
    // size is read at 8 too.
    for (const Case& c : cases)
        EXPECT_EQ(DctScaleEighths(c.w, c.h, c.needed), c.eighths) << c.w << " " << c.needed.width;
    // Chroma halved in one direction only is not read at 3/8.
    EXPECT_EQ(DctScaleEighths(3072, 2048, {1024, 683}, false), 3);
    // At 3/8 this picture has 1152 x 768 pixels, enough for 1024 x 683. With the last argument
    // true it is read at 4/8 all the same, as 1536 x 1024.
    EXPECT_EQ(DctScaleEighths(3072, 2048, {1024, 683}, true), 4);
}

// The fast decode keeps the detail of the full one: against a Lanczos
// reduction of the whole picture, its edge output comes as close as the
// full decode's, for chroma subsampled in one direction (4:2:2, 4:4:0,
// 4:1:1) at sizes once read at 5/8 to 7/8 of their size.
TEST(Pipeline, FastDecodeKeepsTheDetailOfTheFullDecode) {
    if (!HaveTool("cjpeg"))
        GTEST_SKIP() << "cjpeg missing";
    // Each width is one where an in-between scale just covers the edge of 1024: 1640 at 5/8, 1366
    // at 6/8 and 1171 at 7/8 all round up to 1025.
    const struct Case {
        const char* sampling;
        int width, height;
    } cases[] = {{"2x1", 1640, 1094}, {"1x2", 1366, 911}, {"4x1", 1171, 781}};
    TempDir dir;
    fs::create_directories(dir / "src");
    const auto name = [](const Case& c) {
        return std::string(c.sampling) + "_" + std::to_string(c.width) + ".jpg";
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(DetailedPicture(c.width, c.height).save(QString::fromStdString(dir / "p.ppm")));
        ASSERT_EQ(RunCommand("cjpeg -quality 95 -sample " + std::string(c.sampling) + " '" +
                             dir / "p.ppm" + "' > '" + dir / ("src/" + name(c)) + "'"),
                  0);
    }
    RunRequest full = EdgeRequest(dir / "src/", dir / "full/", 1024);
    full.dctScaling = false;
    full.scaleFilter = ScaleFilter::Box;
    RecordingObserver observer;
    ASSERT_EQ(RunConversion(EdgeRequest(dir / "src/", dir / "fast/", 1024), observer).written, 3);
    // The full run writes into its own folder; in the fast run's folder it would find the files
    // there and keep them.
    ASSERT_EQ(RunConversion(full, observer).written, 3);
    const auto grey = [](const QImage& image) {
        return image.convertToFormat(QImage::Format_Grayscale8);
    };
    for (const Case& c : cases) {
        const QImage fast = grey(QImage(QString::fromStdString(dir / ("fast/" + name(c)))));
        const QImage whole = grey(QImage(QString::fromStdString(dir / ("full/" + name(c)))));
        ASSERT_EQ(fast.size(), whole.size()) << name(c);
        Picture reference;
        ASSERT_TRUE(LoadPicture(reference, dir / ("src/" + name(c))).ok);
        // Reduced to the size the run really wrote, because the two pictures must agree in size to
        // be compared pixel by pixel.
        ASSERT_TRUE(reference.resample(fast.width(), fast.height(), ScaleFilter::Lanczos3));
        const QImage lanczos = grey(reference.toBitmap());
        // The fast output may score at most 0.005 below the full one. Both are measured against
        // the Lanczos reduction rather than against each other, so a sharper fast result is not
        // punished.
        EXPECT_GE(GreySsim(fast, lanczos), GreySsim(whole, lanczos) - 0.005)
            << name(c) << ": " << GreySsim(fast, lanczos) << " against "
            << GreySsim(whole, lanczos);
    }
}

TEST(Pipeline, DamagedJpegsCostOneLineEachAndTheBombIsRefusedAtOnce) {
    TempDir dir;
    fs::create_directories(dir / "src");
    for (const std::string name : {"jpeg_exif_segv_1.jpg", "jpeg_exif_segv_2.jpg",
                                   "jpeg_exif_segv_3.jpg", "jpeg_bomb_65500x65500.jpg"})
        fs::copy_file(FixturePath(name), dir / ("src/" + name));
    WritePicture(dir / "src/good.png", 64, 48);
    const auto start = std::chrono::steady_clock::now();
    RecordingObserver observer;
    const RunReport report = RunConversion(EdgeRequest(dir / "src/", dir / "out/", 32), observer);
    // The bomb claims 65500 x 65500 pixels, about 4290 million, or some 12.9 GB at three bytes
    // each. Decoding it would take far more than the time allowed here for the whole run.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));

    EXPECT_TRUE(fs::exists(dir / "out/good.jpg"));
    int bombLines = 0;
    for (const Problem& p : report.problems) {
        EXPECT_EQ(p.kind, ProblemKind::NotReadable) << p.path;
        if (p.path.find("bomb") != std::string::npos) {
            ++bombLines;
            EXPECT_EQ(ProblemLine(RunMode::EdgeLimits, p, {}),
                      "File " + dir / "src/jpeg_bomb_65500x65500.jpg" +
                          " could not be read (the picture has 65500 x 65500 pixels, more than "
                          "the limit of 536 megapixels)");
        }
    }
    EXPECT_EQ(bombLines, 1);
    // Every damaged file either converted into a valid JPEG or has its line.
    for (const std::string n : {"jpeg_exif_segv_1", "jpeg_exif_segv_2", "jpeg_exif_segv_3"}) {
        const std::string out = dir / ("out/" + n + ".jpg");
        bool logged = false;
        for (const Problem& p : report.problems)
            logged = logged || p.path.find(n) != std::string::npos;
        // Exactly one of the two must hold: a file that vanishes without a line fails the test,
        // and so does one that is both written and reported.
        EXPECT_NE(fs::exists(out), logged) << n;
        if (fs::exists(out) && HaveTool("djpeg")) {
            EXPECT_EQ(RunCommand("djpeg -outfile /dev/null '" + out + "'"), 0) << n;
        }
    }
}

TEST(Pipeline, ReportCountsWrittenAndKeptFiles) {
    TempDir dir;
    WritePicture(dir / "src/a.png", 40, 30);
    WritePicture(dir / "src/b.png", 40, 30);
    // Halving the width to 20 would leave half a pixel of height, so this file cannot be resized
    // and counts as a problem instead of as written.
    WritePicture(dir / "src/line.png", 40, 1);
    RecordingObserver first;
    RunReport report = RunConversion(EdgeRequest(dir / "src/", dir / "out/", 20), first);
    EXPECT_EQ(report.written, 2);
    EXPECT_EQ(report.skipped, 0);
    EXPECT_EQ(report.count(ProblemKind::CannotResize), 1);

    RecordingObserver again;
    report = RunConversion(EdgeRequest(dir / "src/", dir / "out/", 20), again);
    EXPECT_EQ(report.written, 0);
    EXPECT_EQ(report.skipped, 2);
    // The whole map is compared, so a problem of another kind would fail too. line.png is reported
    // again because the first run left no output for it, while the two kept files together give
    // one NothingDone.
    EXPECT_EQ(report.byKind(), (std::map<ProblemKind, int>{{ProblemKind::CannotResize, 1},
                                                           {ProblemKind::NothingDone, 1}}));
    RunRequest refused = EdgeRequest(dir / "src/", "", 20);
    refused.maxHeight = 30;
    EXPECT_EQ(RunConversion(refused, again).result, -26001);
}

TEST(Pipeline, EveryKindOfPictureInOneTree) {
    TempDir dir;
    fs::copy(FixturePath("formats"), dir / "src");
    struct Expected {
        std::string name;
        // Edge 48 also enlarges: the 40 x 30 BMPs become 48 x 36.
        int edgeWidth, edgeHeight; // at edge 48
        int fullWidth, fullHeight; // as shown
    } const expected[] = {{"bmp_v4_rgb24.jpg", 48, 36, 40, 30},
                          {"bmp_v5_rgb24.jpg", 48, 36, 40, 30},
                          {"phone_exif_icc.jpg", 48, 32, 96, 64},
                          {"phone_upright_exif_gps_icc.jpg", 32, 48, 64, 96},
                          {"tiff_exif_sony.jpg", 48, 36, 48, 36}};
    for (const RunMode mode : {RunMode::EdgeLimits, RunMode::TargetKB}) {
        RunRequest request = EdgeRequest(dir / "src/", dir / "out/", 48);
        request.mode = mode;
        request.targetKB = 200; // every picture stays at full size
        // Both modes write into the same folder. Without this the second one would keep the files
        // of the first and write nothing.
        request.overwrite = true;
        RecordingObserver observer;
        const RunReport report = RunConversion(request, observer);
        ASSERT_EQ(report.written, 5);
        const bool edge = mode == RunMode::EdgeLimits;
        for (const Expected& e : expected) {
            JpegPicture picture;
            picture.loadFromFile(dir / ("out/" + e.name));
            EXPECT_EQ(picture.width(), edge ? e.edgeWidth : e.fullWidth) << e.name;
            EXPECT_EQ(picture.height(), edge ? e.edgeHeight : e.fullHeight) << e.name;
        }
        if (edge) {
            ASSERT_EQ(report.problems.size(), 1u);
            // rfind with position 0 can match just at the start, so this asks whether the line
            // begins with the text; the reason after the bracket is left open.
            EXPECT_EQ(ProblemLine(mode, report.problems[0], request)
                          .rfind("File " + dir / "src/x.bmp" + " could not be read (", 0),
                      0u);
        }
        if (HaveTool("exiftool")) {
            std::string out;
            RunCommand("exiftool -s3 -Make -Orientation# -GPSVersionID '" +
                           dir / "out/phone_upright_exif_gps_icc.jpg" + "'",
                       &out);
            // The written picture already stands upright at 64 x 96, so its orientation has to be
            // 1; a turning value would make viewers turn it once more.
            EXPECT_EQ(out, "FUJIFILM\n1\n2.0.0.0\n");
        }
    }
}

// Every routine gives its file the source's modification time to the
// nanosecond, of any year; the file-size run also when the picture stays at
// full size.
TEST(Pipeline, EveryRoutineCarriesTheSourceTimeExactly) {
    struct Route {
        const char* name;
        RunMode mode;
        std::string source; // written below src/
        std::uint32_t targetKB;
    } const routes[] = {{"edge", RunMode::EdgeLimits, "a.png", 0},
                        {"size search", RunMode::TargetKB, "noise.png", 5},
                        {"size full", RunMode::TargetKB, "a.png", 200},
                        {"unattended bmp", RunMode::UnattendedBmp, "a.bmp", 0},
                        {"unattended jpeg", RunMode::UnattendedJpeg, "a.jpg", 0}};
    // The second time has digits down to the last nanosecond, so rounding to microseconds, which
    // gives 589'793'000, would be noticed.
    const FileTime times[] = {
        {LocalTime(2021, 6, 5, 12, 0, 7), 120'000'000}, // an odd second and a fraction
        {LocalTime(1975, 3, 14, 9, 26, 53), 589'793'238},
        {LocalTime(2020, 2, 29, 23, 59, 58), 0},
    };
    for (const Route& route : routes) {
        for (const FileTime& time : times) {
            // A new folder for each round, since an output left by an earlier one would be kept
            // and the count of written files would be 0.
            TempDir dir;
            const std::string source = dir / ("src/" + route.source);
            if (route.source == "noise.png")
                WriteNoisePicture(source, 400, 300);
            else
                WritePicture(source, 120, 90);
            // Has to come after the picture is written, because writing sets the modification time
            // anew.
            SetModified(source, static_cast<std::time_t>(time.seconds), time.nanoseconds);
            RunRequest request = EdgeRequest(dir / "src/", dir / "out/", 64);
            request.mode = route.mode;
            request.targetKB = route.targetKB;
            request.pixelSize = 64;
            RecordingObserver observer;
            const RunReport report = RunConversion(request, observer);
            const std::string out =
                dir / ("out/" + fs::path(route.source).stem().string() + ".jpg");
            ASSERT_EQ(report.written, 1) << route.name;
            EXPECT_EQ(ModificationTime(out), time) << route.name << " " << time.seconds;
            JpegPicture picture;
            picture.loadFromFile(out);
            const std::string name = route.name;
            // Noise compresses badly, so 400 x 300 pixels must shrink to fit 5 KB. The small
            // picture fits 200 KB as it is and keeps its width of 120.
            if (name == "size search")
                EXPECT_LT(picture.width(), 400);
            else
                EXPECT_EQ(picture.width(), name == "size full" ? 120 : 64) << name;
        }
    }
}

// Sources that map to one destination: the first in file order writes it,
// with or without overwrite; each later one is a problem, in its place.
TEST(Pipeline, SourcesSharingADestinationWriteTheFirstAndTellTheOthers) {
    for (const bool overwrite : {false, true}) {
        TempDir dir;
        // The shapes tell which source was written: at edge 64 the JPEG gives 64 x 48, the PNG 48
        // x 64 and the TIFF 64 x 64.
        WritePicture(dir / "src/photo.jpg", 120, 90);
        WritePicture(dir / "src/photo.png", 90, 120);
        WritePicture(dir / "src/photo.tif", 100, 100);
        WritePicture(dir / "src/sub/other.png", 40, 30);
        RunRequest request = EdgeRequest(dir / "src/", dir / "out/", 64);
        request.overwrite = overwrite;
        RecordingObserver observer;
        const RunReport report = RunConversion(request, observer);
        EXPECT_EQ(report.written, 2) << overwrite;
        EXPECT_EQ(report.skipped, 0);
        ASSERT_EQ(report.count(ProblemKind::DestinationTaken), 2) << overwrite;
        JpegPicture picture;
        picture.loadFromFile(dir / "out/photo.jpg");
        EXPECT_EQ(picture.width(), 64); // the camera photo's, not the PNG's or the TIFF's
        EXPECT_EQ(picture.height(), 48);
        ASSERT_EQ(observer.problems.size(), 2u);
        EXPECT_EQ(ProblemLine(RunMode::EdgeLimits, observer.problems[0], request),
                  "File " + dir / "src/photo.png" + " was not written: File " +
                      dir / "src/photo.jpg" + " of this run already goes to " +
                      dir / "out/photo.jpg");
        EXPECT_EQ(observer.problems[1].path, dir / "src/photo.tif");
        // Only the written files are announced.
        EXPECT_EQ(observer.files(),
                  (std::vector<std::string>{dir / "out/photo.jpg", dir / "out/sub/other.jpg"}));
    }
}

// A BMP stored top down converts as its bottom-up twin does, at every depth
// and in each routine that takes BMP files. Run-length data stored top down
// is no BMP: it is refused.
TEST(Pipeline, TopDownBmpsConvertLikeTheirBottomUpTwins) {
    TempDir dir;
    const int depths[] = {1, 4, 8, 16, 24, 32};
    const auto name = [](int bits, bool topDown) {
        return (topDown ? "down" : "up") + std::to_string(bits);
    };
    for (const int bits : depths)
        for (const bool topDown : {false, true})
            WriteFile(dir / ("src/" + name(bits, topDown) + ".bmp"), TestBmp(bits, topDown));
    WriteFile(dir / "src/rle8.bmp", TestBmp(8, false, true));
    WriteFile(dir / "src/rle8down.bmp", TestBmp(8, true, true));

    for (const int bits : depths) {
        Picture up, down;
        ASSERT_TRUE(LoadPicture(up, dir / ("src/" + name(bits, false) + ".bmp")).ok) << bits;
        const DecodeOutcome loaded = LoadPicture(down, dir / ("src/" + name(bits, true) + ".bmp"));
        ASSERT_TRUE(loaded.ok) << bits << " " << loaded.reason;
        EXPECT_EQ(down.toBitmap(), up.toBitmap()) << bits;
        // The other depths are left out: palette pictures hold other colours, and 16 bits keep
        // five bits a channel. The four corners are enough to reveal a flip in either direction.
        if (bits == 24) {
            const QImage pixels = down.toBitmap().convertToFormat(QImage::Format_RGB32);
            for (const auto& [x, y] : {std::pair{0, 0}, {12, 0}, {0, 6}, {12, 6}})
                EXPECT_EQ(pixels.pixel(x, y), BmpColour(x, y)) << x << "," << y;
        }
    }

    for (const RunMode mode : {RunMode::EdgeLimits, RunMode::TargetKB, RunMode::UnattendedBmp}) {
        // Each mode gets its own folder, so the count below is of files this run wrote.
        const std::string out = dir / ("out" + std::to_string(int(mode)) + "/");
        RunRequest request = EdgeRequest(dir / "src/", out, 8);
        request.mode = mode;
        request.targetKB = 200; // every picture stays at full size
        request.pixelSize = 8;
        RecordingObserver observer;
        const RunReport report = RunConversion(request, observer);
        SCOPED_TRACE(int(mode));
        // Six depths in two row orders make 12, and rle8.bmp is the thirteenth; rle8down.bmp is
        // refused.
        EXPECT_EQ(report.written, 13);
        // The file-size run tells a refused file in two lines, the reason in the last.
        ASSERT_FALSE(report.problems.empty());
        for (const Problem& p : report.problems)
            EXPECT_EQ(p.path, dir / "src/rle8down.bmp");
        const std::string line = ProblemLine(mode, report.problems.back(), request);
        EXPECT_NE(line.find(mode == RunMode::UnattendedBmp
                                ? "Not a valid BMP V3:   "
                                : "(a top-down BMP cannot be run-length compressed)"),
                  std::string::npos)
            << line;
        for (const int bits : depths)
            EXPECT_EQ(ReadFile(out + name(bits, true) + ".jpg"),
                      ReadFile(out + name(bits, false) + ".jpg"))
                << bits;
        // The run-length file holds the same indices and palette as the plain 8-bit one, so the
        // outputs must be equal byte for byte.
        EXPECT_EQ(ReadFile(out + "rle8.jpg"), ReadFile(out + "up8.jpg"));
    }
}

// RLE data that draws past its picture is cut before the code that does:
// the picture is told incomplete, drawn up to that code, and the rest is
// left out rather than drawn into the last row or column.
TEST(Pipeline, RunLengthBmpsDrawingPastThePictureAreIncomplete) {
    TempDir dir;
    for (const RunLengthCase& c : RunLengthCases()) {
        WriteFile(dir / c.name, c.bytes);
        Picture picture;
        const DecodeOutcome loaded = LoadPicture(picture, dir / c.name);
        // Incomplete data is not a failure: the load succeeds and says in `incomplete` what is
        // missing, which stays empty for a whole picture.
        ASSERT_TRUE(loaded.ok) << c.name << " " << loaded.reason;
        EXPECT_EQ(loaded.incomplete,
                  c.pastPicture ? "its run-length data goes past the picture" : "")
            << c.name;
        const QImage pixels = picture.toBitmap();
        ASSERT_EQ(pixels.size(), QSize(8, 4)) << c.name;
        // Run-length BMPs are stored bottom up, so row 3 of the 8 x 4 picture is drawn first and
        // row 0 last. Checking both shows that the early rows were kept and that nothing spilled
        // into the last one.
        EXPECT_EQ(qGray(pixels.pixel(0, 3)), c.bottomLeft) << c.name;
        EXPECT_EQ(qGray(pixels.pixel(0, 0)), c.topLeft) << c.name;
    }
}

} // namespace pixtrimmo
