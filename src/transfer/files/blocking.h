#pragma once
// Blocking file work of a session runs on the runtime's pool for blocking work
// (core/run_blocking.h); a session stays one-thing-at-a-time while it waits.

#include "core/run_blocking.h"

namespace quillet::transfer::tcp {

using runtime::run_blocking;

}  // namespace quillet::transfer::tcp
