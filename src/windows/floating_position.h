#pragma once
// Where the floating progress window opens: its remembered position, else a
// spot near the top-right corner of the primary monitor, else a fixed spot.
// Positions are physical pixels of the window's outer top-left corner.

#include <cstdint>
#include <optional>

#include "common/result.h"
#include "platform/shell/shell.h"
#include "records/update_records.h"

namespace quillet::windows {

// V rounded toward zero to a signed 32-bit integer, clamped to its range; NaN
// gives 0.
int32_t saturate_i32(double v);

// The spot on MONITOR: its right edge less 150 + 30 scaled pixels, 30 scaled
// pixels below its top edge. Each scaled length is saturated on its own, and
// the sums wrap around as 32-bit two's-complement integers.
records::WindowPos monitor_spot(const shell::Monitor& monitor);

// Where the floating window opens when no monitor can be asked.
inline constexpr records::WindowPos kFallbackSpot{100, 100};

// The remembered position when there is one; otherwise the spot on the primary
// monitor; otherwise (the query failed or found none) the fallback spot.
records::WindowPos choose_floating_position(const std::optional<records::WindowPos>& remembered,
                                            const Result<std::optional<shell::Monitor>>& primary);

}  // namespace quillet::windows
