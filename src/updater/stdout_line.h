#pragma once
// The updater's diagnostics go to standard output, one flushed line each.

#include <cstdio>
#include <string>

namespace quillet::updater {

inline void print_line(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace quillet::updater
