/*
 * Checks that each appended log text gets a CR LF and that a debug message reaches the dialogs as
 * one fixed sentence.
 */
#include <gtest/gtest.h>

#include "diagnostics/DbgMsg.h"
#include "diagnostics/RunLog.h"
#include "tests/support/TestSupport.h"

namespace pixtrimmo {

TEST(RunLog, AppendAddsTextWithCrLf) {
    ErrorLogLines log;
    AppendLogLine("first", log);
    // An empty text still makes an entry.
    AppendLogLine("", log);
    EXPECT_EQ(log, (ErrorLogLines{"first\r\n", "\r\n"}));
}

TEST(DbgMsg, ShowsTheFixedTextThroughTheDialogSeam) {
    RecordingDialogs dialogs;
    DbgMsg("OpenAndReadINI()", 429);
    // The line number may also come as text.
    DbgMsg("TMainForm.ResizeButton1Click() - ConvertPICsWholeTree()", "846");
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[0], "DbgMsg:  Exception in OpenAndReadINI() in line 429");
    EXPECT_EQ(dialogs.messages[1], "DbgMsg:  Exception in TMainForm.ResizeButton1Click() - "
                                   "ConvertPICsWholeTree() in line 846");
}

} // namespace pixtrimmo
