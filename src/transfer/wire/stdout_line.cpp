#include "transfer/wire/stdout_line.h"

#include <cstdio>

namespace quillet::transfer::tcp {

void print_stdout_line(std::string_view text) {
  // One locked stream operation per line keeps lines of several threads whole.
  flockfile(stdout);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  funlockfile(stdout);
}

}  // namespace quillet::transfer::tcp
