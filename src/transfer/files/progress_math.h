#pragma once
// The arithmetic of transfer progress: percentages, the speed and time-left
// texts, and the millisecond and second counts the throttle and the speed
// sample are taken in. Pure functions, shared by both directions.

#include <chrono>
#include <cstdint>
#include <string>

namespace quillet::transfer::tcp {

// "1.5 MB/s", "2 KB/s", "0 B/s": the unit is chosen on the unrounded value.
std::string format_speed(double bytes_per_second);
// "59s", "1m", "1m 5s", "1h", "1h 2m": also the duration text of history rows.
std::string format_eta(uint64_t seconds);

// Percent of a file received: 100 for an empty file, never above 100.
uint8_t receiving_percentage(uint64_t done, uint64_t size);
// Percent of a file sent: 100 for an empty file, up to 255 for a file that has
// grown since it was offered.
uint8_t sending_percentage(uint64_t done, uint64_t size);

// Seconds left at the given speed (bytes per second); 0 when nothing is left or
// no speed is known yet.
uint64_t seconds_left(uint64_t done, uint64_t size, double speed);

// Whole milliseconds (remainder dropped) and whole seconds of a duration; a
// negative duration counts as zero.
uint64_t whole_millis(std::chrono::steady_clock::duration d);
uint64_t whole_seconds(std::chrono::steady_clock::duration d);
// Seconds with their fraction.
double fractional_seconds(std::chrono::steady_clock::duration d);

}  // namespace quillet::transfer::tcp
