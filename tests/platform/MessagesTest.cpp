/*
 * Checks that a lone CR and a CR LF pair each become one line feed.
 */
#include <gtest/gtest.h>

#include "platform/Dialogs.h"

namespace pixtrimmo {

TEST(Messages, DisplayTextTurnsCarriageReturnsIntoLineBreaks) {
    EXPECT_EQ(DisplayText("a\r\rb\r\nc"), "a\n\nb\nc");
}

} // namespace pixtrimmo
