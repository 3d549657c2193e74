/*
 * Pure arithmetic for progress records: percentages clamped per direction, speed and time-left
 * texts, and steady-clock durations turned into whole or fractional counts, with a negative
 * duration read as zero.
 */
#include "transfer/files/progress_math.h"

#include <cmath>
#include <cstdio>

namespace quillet::transfer::tcp {

namespace {
std::string printf_text(const char* format, double value) {
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, format, value);
  // A negative snprintf result (an encoding error) gives empty text.
  return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
}
}  // namespace

std::string format_speed(double v) {
  // Ties are rounded to even, as printf does for an exact binary half.
  if (v >= 1048576.0) return printf_text("%.1f", v / 1048576.0) + " MB/s";
  if (v >= 1024.0) return printf_text("%.0f", v / 1024.0) + " KB/s";
  return printf_text("%.0f", v) + " B/s";
}

std::string format_eta(uint64_t t) {
  // For example, 125 gives "2m 5s", 7230 gives "2h" (its 30 s remainder is under a minute), and
  // 3725 gives "1h 2m".
  if (t < 60) return std::to_string(t) + "s";
  if (t < 3600) {
    if (t % 60 == 0) return std::to_string(t / 60) + "m";
    return std::to_string(t / 60) + "m " + std::to_string(t % 60) + "s";
  }
  if (t % 3600 < 60) return std::to_string(t / 3600) + "h";
  return std::to_string(t / 3600) + "h " + std::to_string(t % 3600 / 60) + "m";
}

uint8_t receiving_percentage(uint64_t done, uint64_t size) {
  if (size == 0) return 100;
  double pct = static_cast<double>(done) / static_cast<double>(size) * 100.0;
  // More bytes than the size is clamped, so this never exceeds 100.
  if (pct > 100.0) pct = 100.0;
  return static_cast<uint8_t>(pct);
}

uint8_t sending_percentage(uint64_t done, uint64_t size) {
  if (size == 0) return 100;
  double pct = static_cast<double>(done) / static_cast<double>(size) * 100.0;
  // Clamped so the cast cannot wrap: a file grown to three times its offered size gives 300, shown
  // as 255.
  if (pct > 255.0) pct = 255.0;
  return static_cast<uint8_t>(pct);
}

uint64_t seconds_left(uint64_t done, uint64_t size, double speed) {
  // Written as !(speed > 0) so a NaN speed also gives 0.
  if (!(speed > 0.0)) return 0;
  // Done beyond size counts as nothing left instead of wrapping the unsigned subtraction.
  uint64_t remaining = done >= size ? 0 : size - done;
  double seconds = std::trunc(static_cast<double>(remaining) / speed);
  // 2^64 as a double: anything at or above it saturates.
  if (seconds >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<uint64_t>(seconds);
}

uint64_t whole_millis(std::chrono::steady_clock::duration d) {
  if (d.count() < 0) return 0;
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

uint64_t whole_seconds(std::chrono::steady_clock::duration d) {
  if (d.count() < 0) return 0;
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(d).count());
}

double fractional_seconds(std::chrono::steady_clock::duration d) {
  if (d.count() < 0) return 0.0;
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(d);
  // Whole seconds and the nanosecond remainder are converted apart, so 1.25 s becomes 1 +
  // 250000000 / 1e9.
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(d - secs);
  return static_cast<double>(secs.count()) + static_cast<double>(nanos.count()) / 1e9;
}

}  // namespace quillet::transfer::tcp
