#include <gtest/gtest.h>

#include <QCoreApplication>

#include "platform/Dialogs.h"
#include "platform/QtMessageTarget.h"

TEST(Messages, QtTargetDeliversInPostingOrderWhenPumped) {
    std::vector<unsigned> seen;
    QtMessageTarget target([&](const WindowMessage& m) { seen.push_back(m.msg); });
    QtMessageTarget::InstallQtMessagePump();
    PostMessageTo(&target, WM_CURRENTFILE, 0, 0, "/a/b.jpg");
    PostMessageTo(&target, WM_PROGRESS, 1, 7);
    EXPECT_TRUE(seen.empty()); // posted, not sent
    ProcessPendingMessages();
    EXPECT_EQ(seen, (std::vector<unsigned>{WM_CURRENTFILE, WM_PROGRESS}));
    SetMessagePump({});
}

TEST(Messages, DisplayTextTurnsCarriageReturnsIntoLineBreaks) {
    EXPECT_EQ(DisplayText("a\r\rb\r\nc"), "a\n\nb\nc");
}
