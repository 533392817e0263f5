// The batch program's per-file texts: the same words for the same cause in
// both runs, library messages named after their file, listed files that
// are not there.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/BatchProgram.h"
#include "tests/support/TestSupport.h"

namespace pixtrimmo {

namespace fs = std::filesystem;

namespace {

/// A 4 x 4 grey TIFF with 32-bit samples, uncompressed, little-endian.
std::vector<std::uint8_t> DeepTiff() {
    const std::uint16_t entries[][3] = {{256, 3, 4}, {257, 3, 4}, {258, 3, 32},
                                        {259, 3, 1}, {262, 3, 1}, {273, 4, 0},
                                        {277, 3, 1}, {278, 3, 4}, {279, 4, 64}};
    const std::size_t count = std::size(entries);
    const auto pixels = static_cast<std::uint32_t>(8 + 2 + count * 12 + 4);
    std::vector<std::uint8_t> b{'I', 'I', 42, 0, 8, 0, 0, 0, static_cast<std::uint8_t>(count), 0};
    const auto put = [&b](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    for (const auto& e : entries) {
        put(e[0], 2);
        put(e[1], 2);
        put(1, 4);
        put(e[0] == 273 ? pixels : e[2], 4); // a short value sits in the low bytes
    }
    put(0, 4); // no further directory
    b.resize(pixels + 64, 0x80);
    return b;
}

} // namespace

// A picture no decoder can read gives one line in either run, in the same
// words; no message box, nothing of the program's insides.
TEST(PixtrimmoBatch, UnreadablePicturesReadTheSameInTheFileSizeRunAsInTheEdgeRun) {
    TempDir dir;
    WriteFile(dir / "Fotos/deep.tif", DeepTiff());
    WriteTextFile(dir / "Fotos/text.jpg", "kein Bild");
    const Outcome edge = RunBatch(dir, "--edge 100 '" + dir / "Fotos" + "'");
    EXPECT_EQ(edge.exitCode, 1);
    EXPECT_NE(edge.out.find("File " + dir / "Fotos/deep.tif" +
                            " could not be read (Sorry, can not handle images with 32-bit "
                            "samples)\n"),
              std::string::npos)
        << edge.out;
    EXPECT_EQ(TextLines(edge.out).size(), 2u) << edge.out;
    for (const char* kb : {"20", "200"}) {
        const Outcome size =
            RunBatch(dir, std::string("--target-kb ") + kb + " '" + dir / "Fotos" + "'");
        EXPECT_EQ(size.exitCode, 1) << kb;
        EXPECT_EQ(size.out, edge.out) << kb;
        EXPECT_EQ(size.err, "") << kb;
    }
}

// Under --verbose a library's message starts with the file it is about,
// escaped as every name the program prints, whichever run reads it.
TEST(PixtrimmoBatch, LibraryMessagesNameTheirFileEscaped) {
    TempDir dir;
    const std::string name = "a\n\033[7mb.jpg";
    fs::create_directories(dir / "Fotos");
    fs::copy_file(FixturePath("canon_powershot_s330_motorola_com.jpg"), dir / "Fotos/" + name);
    const std::string prefix = dir / "Fotos/a\\x0a\\x1b[7mb.jpg: Exiv2 ";
    for (const char* size : {"--target-kb 20", "--edge 100"}) {
        const Outcome o = RunBatch(dir, std::string(size) + " --verbose '" + dir / "Fotos" + "'");
        EXPECT_EQ(o.exitCode, 0) << o.out << o.err;
        EXPECT_EQ(o.err.find('\033'), std::string::npos) << size;
        int library = 0;
        for (const std::string& line : TextLines(o.err)) {
            if (line.find("Exiv2") == std::string::npos)
                continue;
            ++library;
            EXPECT_EQ(line.rfind(prefix, 0), 0u) << size << ": " << line;
        }
        EXPECT_GE(library, 1) << size << ": " << o.err;
    }
}

// A listed file that is not there is a problem of its own in either run,
// not a run with nothing to do.
TEST(PixtrimmoBatch, MissingListedFileIsNotFound) {
    TempDir dir;
    WritePicture(dir / "Fotos/a.jpg", 40, 30);
    WriteTextFile(dir / "gone.txt", "gone.jpg\n");
    WriteTextFile(dir / "both.txt", "a.jpg\ngone.jpg\n");
    const std::string line = dir / "Fotos/gone.jpg: not found\n";
    for (const char* size : {"--edge 20", "--target-kb 20"}) {
        for (const char* list : {"gone.txt", "both.txt", "both.txt"}) { // the last: a.jpg is there
            const Outcome o = RunBatch(dir, std::string(size) + " --files-from '" + dir / list +
                                                "' '" + dir / "Fotos" + "'");
            EXPECT_EQ(o.exitCode, 1) << size << " " << list;
            EXPECT_EQ(o.out, line) << size << " " << list;
            EXPECT_EQ(o.err, "") << size << " " << list;
        }
    }
}

} // namespace pixtrimmo
