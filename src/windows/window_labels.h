#pragma once
// The labels of the program's windows (compared as exact text).

namespace quillet::windows {

inline constexpr const char* MAIN = "main";
inline constexpr const char* FLOATING = "floating";
inline constexpr const char* UPDATES = "updates";

}  // namespace quillet::windows
