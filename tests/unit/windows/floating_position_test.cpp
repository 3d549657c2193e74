/*
 * Checks the floating window's placement arithmetic. saturate_i32 turns a double into an int32_t
 * by truncating toward zero and clamping at either end. monitor_spot derives a point near a
 * monitor's top-right corner from the monitor's origin, size and scale. choose_floating_position
 * picks between a remembered position, that spot and a fixed fallback. Each table-driven test runs
 * its rows under SCOPED_TRACE, so a failing row names its own input.
 */
#include "windows/floating_position.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quillet::windows {
namespace {

using records::WindowPos;
using shell::Monitor;

// The int32_t bounds that the saturation rows and the wrapping placement rows expect.
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

TEST(FloatingPosition, SaturatesTowardZero) {
  struct Case {
    double v;
    int32_t expected;
  };
  // The rows straddle both bounds: 2147483647.9 truncates to kMax, and 2147483648.0, one past it,
  // clamps there too. The negative side mirrors this. Infinities clamp, and NaN has no sign, so it
  // gives 0.
  const Case cases[] = {
      {187.5, 187},
      {37.5, 37},
      {-37.9, -37},
      {0.999, 0},
      {2147483647.0, kMax},
      {2147483647.9, kMax},
      {2147483648.0, kMax},
      {1e300, kMax},
      {std::numeric_limits<double>::infinity(), kMax},
      {-2147483648.0, kMin},
      {-2147483648.9, kMin},
      {-2147483649.0, kMin},
      {-std::numeric_limits<double>::infinity(), kMin},
      {std::nan(""), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(saturate_i32(c.v), c.expected);
  }
}

TEST(FloatingPosition, MonitorSpot) {
  struct Case {
    const char* name;
    Monitor monitor;
    WindowPos expected;
  };
  // At scale 1 the expected x is the right edge less 180 and y is the top plus 30, so 0 + 1920 −
  // 180 = 1740. At scale 2, 2560 − 360 = 2200 and 1080 + 60 = 1140. A negative scale flips both
  // lengths, giving 1920 + 180 = 2100 and −30. The widest width, read as a signed 32-bit value, is
  // −1, so that row expects −1 − 180 = −181.
  const Case cases[] = {
      {"full HD at 1", {0, 0, 1920, 1080, 1.0}, {1740, 30}},
      {"full HD at 1.5", {0, 0, 1920, 1080, 1.5}, {1650, 45}},
      // Each scaled length is truncated on its own: 187 + 37, not 224.
      {"full HD at 1.25", {0, 0, 1920, 1080, 1.25}, {1696, 37}},
      {"left of the origin", {-1920, 0, 1920, 1080, 1.0}, {-180, 30}},
      {"below another", {0, 1080, 2560, 1440, 2.0}, {2200, 1140}},
      {"narrower than the inset", {0, 0, 100, 100, 1.0}, {-80, 30}},
      // NaN scales to nothing: the right edge itself, the top edge itself.
      {"NaN scale", {10, 20, 1920, 1080, std::nan("")}, {1930, 20}},
      {"negative scale", {0, 0, 1920, 1080, -1.0}, {2100, -30}},
      // Both lengths saturate to the maximum; their sum wraps to -2.
      {"huge scale", {0, 0, 1920, 1080, 1e12}, {1922, kMax}},
      // The sums wrap around as 32-bit integers.
      {"x wraps past the maximum",
       {kMax - 10, kMax - 10, 1920, 1080, 1.0},
       {static_cast<int32_t>(static_cast<uint32_t>(kMax) - 10u + 1740u), kMin + 19}},
      {"widest monitor", {0, 0, std::numeric_limits<uint32_t>::max(), 1, 1.0}, {-181, 30}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(monitor_spot(c.monitor), c.expected);
  }
}

// The three sources are tried in order: a remembered position, then a monitor's spot, then a fixed
// {100, 100}. An empty monitor and a failed monitor lookup both fall through to that fixed point.
TEST(FloatingPosition, RememberedThenMonitorThenFallback) {
  const Result<std::optional<Monitor>> monitor =
      std::optional<Monitor>(Monitor{0, 0, 1920, 1080, 1.0});
  const Result<std::optional<Monitor>> none = std::optional<Monitor>();
  const Result<std::optional<Monitor>> failed = fail("no display");

  // A remembered position wins whatever the monitors are.
  EXPECT_EQ(choose_floating_position(WindowPos{-5, 20}, monitor), (WindowPos{-5, 20}));
  // Even a failed monitor lookup leaves a remembered position untouched, so the lookup's result is
  // not needed once a position is known.
  EXPECT_EQ(choose_floating_position(WindowPos{-5, 20}, failed), (WindowPos{-5, 20}));
  EXPECT_EQ(choose_floating_position(std::nullopt, monitor), (WindowPos{1740, 30}));
  EXPECT_EQ(choose_floating_position(std::nullopt, none), (WindowPos{100, 100}));
  EXPECT_EQ(choose_floating_position(std::nullopt, failed), (WindowPos{100, 100}));
}

}  // namespace
}  // namespace quillet::windows
