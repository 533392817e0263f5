#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Window messages between the engine and its target window. A handle is any
// object that can take a posted message; texts travel as copies.

constexpr unsigned WM_USER = 0x400;
constexpr unsigned WM_PROGRESS = WM_USER + 1; // wParam: file number from 1; lParam: total, 0 = end
constexpr unsigned WM_CURRENTFILE = WM_USER + 2; // wParam 0; text: the path
constexpr unsigned WM_STATUSTEXT = WM_USER + 3;  // wParam 0; text: the status text
constexpr unsigned WM_CANCELRUN = WM_USER + 100; // 0x464

struct WindowMessage {
    unsigned msg = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
    std::string text; // copy of the characters behind lParam, for the text messages
};

/// A window that takes posted messages. Posting never runs a handler at once;
/// handlers run when pending messages are processed.
class MessageTarget {
public:
    virtual ~MessageTarget() = default;
    virtual void postMessage(WindowMessage message) = 0;
};

using WindowHandle = MessageTarget*;

/// Posts to `target` (ignored when null).
void PostMessageTo(WindowHandle target, unsigned msg, std::uintptr_t wParam, std::intptr_t lParam,
                   std::string text = {});

/// Runs the handlers of all pending messages of the user-interface thread.
void ProcessPendingMessages();

/// Installs the function behind ProcessPendingMessages (empty: do nothing).
void SetMessagePump(std::function<void()> pump);
