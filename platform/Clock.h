#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace pixtrimmo {

/// The one place that tells the time, so tests can pin it.
std::chrono::system_clock::time_point Now();
/// Installs the clock behind Now() (empty: the system clock).
void SetClock(std::function<std::chrono::system_clock::time_point()> clock);

/// The milliseconds from `start` until now, on the steady clock.
double MillisecondsSince(std::chrono::steady_clock::time_point start);

/// Short local date, e.g. "15.12.2026".
std::string ShortDateText(std::chrono::system_clock::time_point t);
/// Long local time, e.g. "09:05:07".
std::string LongTimeText(std::chrono::system_clock::time_point t);

} // namespace pixtrimmo
