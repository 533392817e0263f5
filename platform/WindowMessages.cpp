/*
 * Hands a posted message to its target and runs one installed pump function, which a
 * function-local static holds so that it exists from its first use.
 */
#include "platform/WindowMessages.h"

#include <utility>

namespace {
std::function<void()>& pump() {
    static std::function<void()> p;
    return p;
}
} // namespace

void PostMessageTo(WindowHandle target, unsigned msg, std::uintptr_t wParam, std::intptr_t lParam,
                   std::string text) {
    if (target)
        target->postMessage(WindowMessage{msg, wParam, lParam, std::move(text)});
}

void ProcessPendingMessages() {
    if (pump())
        pump()();
}

void SetMessagePump(std::function<void()> p) {
    pump() = std::move(p);
}
