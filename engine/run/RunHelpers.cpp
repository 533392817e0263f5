#include "engine/run/RunHelpers.h"

#include "platform/FileSystem.h"

bool CancelRequested = false;
std::string LastActionText;

void PostCurrentFile(WindowHandle target, const std::string& path) {
    PostMessageTo(target, WM_CURRENTFILE, 0, 0, path);
    ProcessPendingMessages();
}

void PostStatusText(WindowHandle target) {
    PostMessageTo(target, WM_STATUSTEXT, 0, 0, LastActionText);
    ProcessPendingMessages();
}

void PostProgress(WindowHandle target, int index, int total) {
    PostMessageTo(target, WM_PROGRESS, static_cast<std::uintptr_t>(index + 1), total);
    ProcessPendingMessages();
}

void PostRunEnd(WindowHandle target, int index) {
    PostMessageTo(target, WM_PROGRESS, static_cast<std::uintptr_t>(index + 1), 0);
}

void CopySourceDate::readFrom(const std::string& sourcePath) {
    time_ = ModificationTime(sourcePath);
}
