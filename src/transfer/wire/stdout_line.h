#pragma once
// Diagnostics that go to standard output as whole lines (the connection
// decisions and a failed connect), flushed at once so a reader on a pipe sees
// them in order.

#include <string_view>

namespace quillet::transfer::tcp {

void print_stdout_line(std::string_view text);

}  // namespace quillet::transfer::tcp
