/*
 * Supplies wall-clock time through a replaceable function, formats it as local text and measures
 * elapsed time. SetClock affects only what Now returns; the formatters work on the time they are
 * given, and MillisecondsSince reads the steady clock directly.
 */
#include "platform/Clock.h"

#include <ctime>
#include <utility>

namespace pixtrimmo {

namespace {
std::function<std::chrono::system_clock::time_point()>& installedClock() {
    // Built on first use, so a call during another file's static initialisation still finds a
    // constructed object.
    static std::function<std::chrono::system_clock::time_point()> c;
    return c;
}

std::string format(std::chrono::system_clock::time_point t, const char* pattern) {
    std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm local{};
    localtime_r(&tt, &local);
    char buf[64];
    // strftime returns 0 when the text does not fit, which would give an empty string; the two
    // patterns used here need 10 and 8 characters.
    std::size_t n = std::strftime(buf, sizeof buf, pattern, &local);
    return std::string(buf, n);
}
} // namespace

std::chrono::system_clock::time_point Now() {
    return installedClock() ? installedClock()() : std::chrono::system_clock::now();
}

void SetClock(std::function<std::chrono::system_clock::time_point()> c) {
    installedClock() = std::move(c);
}

std::string ShortDateText(std::chrono::system_clock::time_point t) {
    return format(t, "%d.%m.%Y");
}

std::string LongTimeText(std::chrono::system_clock::time_point t) {
    return format(t, "%H:%M:%S");
}

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

} // namespace pixtrimmo
