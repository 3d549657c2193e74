/*
 * Checks the helpers that turn transfer progress into display values: speed and remaining time as
 * text, percentages while receiving and sending, seconds left at a given speed, and whole or
 * fractional units of durations. Each helper is tested against a table of edge values.
 */
#include "transfer/files/progress_math.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillet::transfer::tcp {
namespace {

TEST(FormatSpeed, UnitChosenOnTheUnroundedValue) {
  struct Case {
    double v;
    const char* text;
  };
  // The unit is picked from the raw value before rounding: 1023.7 is below 1024, so it stays in
  // B/s and shows as "1024 B/s"; 1048575 stays in KB/s as "1024 KB/s". KB/s rounds to whole
  // numbers (1535/1024 ≈ 1.499 gives 1), and MB/s shows one decimal.
  const std::vector<Case> cases = {
      {0, "0 B/s"},           {1, "1 B/s"},
      {1023, "1023 B/s"},     {1023.7, "1024 B/s"},
      {1024, "1 KB/s"},       {2048, "2 KB/s"},
      {1535, "1 KB/s"},       {1537, "2 KB/s"},
      {1048575, "1024 KB/s"}, {1048576, "1.0 MB/s"},
      {1572864, "1.5 MB/s"},  {104857600, "100.0 MB/s"},
      {1153433.6, "1.1 MB/s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(format_speed(c.v), c.text);
  }
}

TEST(FormatEta, SecondsMinutesHours) {
  struct Case {
    uint64_t t;
    const char* text;
  };
  // Below a minute only seconds show. Below an hour, minutes show with nonzero seconds. From an
  // hour on, hours show with nonzero minutes and seconds are dropped, so 3659 is "1h".
  const std::vector<Case> cases = {
      {0, "0s"},        {1, "1s"},         {59, "59s"},        {60, "1m"},
      {65, "1m 5s"},    {120, "2m"},       {3599, "59m 59s"},  {3600, "1h"},
      {3659, "1h"},     {3660, "1h 1m"},   {3725, "1h 2m"},    {5400, "1h 30m"},
      {7200, "2h"},     {90061, "25h 1m"},
      {UINT64_MAX, "5124095576030431h"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_EQ(format_eta(c.t), c.text);
  }
}

TEST(Percentage, ReceivingStopsAtHundredSendingAtTwoFiftyFive) {
  struct Case {
    uint64_t done, size;
    uint8_t receiving, sending;
  };
  // Receiving caps at 100 and sending at 255, the uint8 limit, so 1500 of 1000 gives 150 when
  // sending. Equal UINT64_MAX values must still give 100.
  const std::vector<Case> cases = {
      {0, 0, 100, 100},           // an empty file is complete at once
      {5, 0, 100, 100},
      {0, 1000, 0, 0},
      {9, 1000, 0, 0},            // truncated, not rounded
      {999, 1000, 99, 99},
      {1000, 1000, 100, 100},
      {1500, 1000, 100, 150},     // more than announced / grown since offered
      {2560, 1000, 100, 255},
      {1000000, 1000, 100, 255},
      {1, 3, 33, 33},
      {UINT64_MAX, UINT64_MAX, 100, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.done) + "/" + std::to_string(c.size));
    EXPECT_EQ(receiving_percentage(c.done, c.size), c.receiving);
    EXPECT_EQ(sending_percentage(c.done, c.size), c.sending);
  }
}

TEST(SecondsLeft, RemainingOverSpeed) {
  EXPECT_EQ(seconds_left(0, 1000, 0.0), 0u);        // no speed yet
  EXPECT_EQ(seconds_left(0, 1 << 30, 0.0), 0u);
  EXPECT_EQ(seconds_left(1000, 1000, 10.0), 0u);
  EXPECT_EQ(seconds_left(2000, 1000, 10.0), 0u);    // more done than the size
  EXPECT_EQ(seconds_left(0, 1000, 300.0), 3u);      // 3.33 truncated
  EXPECT_EQ(seconds_left(0, 1000, 0.5), 2000u);
  // The remaining time at a tiny speed lies far beyond the uint64 range and must clamp to its
  // maximum.
  EXPECT_EQ(seconds_left(0, UINT64_MAX, 1e-10), UINT64_MAX);  // saturates
}

TEST(Durations, WholeUnitsDropTheRemainder) {
  using namespace std::chrono;
  EXPECT_EQ(whole_millis(microseconds(99999)), 99u);
  EXPECT_EQ(whole_millis(milliseconds(100)), 100u);
  // A negative duration counts as zero.
  EXPECT_EQ(whole_millis(-milliseconds(5)), 0u);
  EXPECT_EQ(whole_seconds(milliseconds(59999)), 59u);
  EXPECT_DOUBLE_EQ(fractional_seconds(milliseconds(1500)), 1.5);
  EXPECT_DOUBLE_EQ(fractional_seconds(nanoseconds(499999999)), 0.499999999);
}

}  // namespace
}  // namespace quillet::transfer::tcp
