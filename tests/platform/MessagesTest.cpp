#include <gtest/gtest.h>

#include "platform/Dialogs.h"

TEST(Messages, DisplayTextTurnsCarriageReturnsIntoLineBreaks) {
    EXPECT_EQ(DisplayText("a\r\rb\r\nc"), "a\n\nb\nc");
}
