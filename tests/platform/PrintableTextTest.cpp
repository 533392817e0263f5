#include <gtest/gtest.h>

#include "platform/PrintableText.h"

namespace pixtrimmo {

TEST(PrintableText, ControlCharactersAndStrayBytesAreEscaped) {
    struct Case {
        std::string text;
        std::string printable;
    };
    const Case cases[] = {
        {"a\x1b]0;owned\x07z.jpg", "a\\x1b]0;owned\\x07z.jpg"},
        {"clear\x1b[2J\x1b[H", "clear\\x1b[2J\\x1b[H"},
        {"tab\there\x7f", "tab\\x09here\\x7f"},
        {"Zürich, Łódź 😀", "Zürich, Łódź 😀"},
        {"latin1_\xe9t\xe9.jpg", "latin1_\\xe9t\\xe9.jpg"},
        {"c1 \xc2\x9b"
         "31m",
         "c1 \\xc2\\x9b31m"}, // CSI as a C1 control
        {"overlong \xc0\xaf, cut \xe2\x82", "overlong \\xc0\\xaf, cut \\xe2\\x82"},
        {"two\r\rlines\r\n", "two\r\rlines\r\n"},
        {"del\x7f nel\xc2\x85 nbsp\xc2\xa0", "del\\x7f nel\\xc2\\x85 nbsp\xc2\xa0"},
        // Bidirectional formatting: "gpj.exe" shown as "exe.jpg" and the like.
        {"invoice\xe2\x80\xaegpj.exe", "invoice\\xe2\\x80\\xaegpj.exe"}, // U+202E
        {"a\xe2\x80\xaa"
         "b\xe2\x80\xac"
         "c",
         "a\\xe2\\x80\\xaab\\xe2\\x80\\xacc"},                            // U+202A, U+202C
        {"\xe2\x81\xa6x\xe2\x81\xa9", "\\xe2\\x81\\xa6x\\xe2\\x81\\xa9"}, // U+2066, U+2069
        {"m\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c",
         "m\\xe2\\x80\\x8e\\xe2\\x80\\x8f\\xd8\\x9c"}, // LRM, RLM, ALM
        // Their neighbours are characters like any other.
        {"\xe2\x80\x8d\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
         "\xe2\x80\x8d\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PrintableText(c.text), c.printable) << c.text;
    // A name is one line: its line breaks are escaped too.
    EXPECT_EQ(PrintableName("a\r\nb\x1b.jpg"), "a\\x0d\\x0ab\\x1b.jpg");
    EXPECT_EQ(PrintableName(PrintableName("x\x1by")), PrintableName("x\x1by"));
}

} // namespace pixtrimmo
