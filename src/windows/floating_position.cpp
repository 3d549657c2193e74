#include "windows/floating_position.h"

#include <cmath>
#include <limits>

namespace quillet::windows {
namespace {

// Two's-complement arithmetic on 32 bits: done on the unsigned type, where
// wrapping is defined, and read back as signed (modular since C++20).
uint32_t bits(int32_t v) {
  return static_cast<uint32_t>(v);
}
int32_t from_bits(uint32_t v) {
  return static_cast<int32_t>(v);
}

}  // namespace

int32_t saturate_i32(double v) {
  if (std::isnan(v)) return 0;
  // Both bounds are exact doubles; inside them the conversion truncates and is
  // defined.
  if (v >= 2147483648.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483649.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

records::WindowPos monitor_spot(const shell::Monitor& monitor) {
  const double s = monitor.scale;
  uint32_t inset = bits(saturate_i32(150 * s)) + bits(saturate_i32(30 * s));
  uint32_t x = bits(monitor.x) + monitor.width - inset;
  uint32_t y = bits(monitor.y) + bits(saturate_i32(30 * s));
  return {from_bits(x), from_bits(y)};
}

records::WindowPos choose_floating_position(const std::optional<records::WindowPos>& remembered,
                                            const Result<std::optional<shell::Monitor>>& primary) {
  if (remembered) return *remembered;
  if (primary.ok() && primary.value()) return monitor_spot(**primary);
  return kFallbackSpot;
}

}  // namespace quillet::windows
