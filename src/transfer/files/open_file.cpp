#include "transfer/files/open_file.h"

#include <unistd.h>

namespace quillet::transfer::tcp {

bool OpenFile::close() {
  if (fd_ < 0) return true;
  int rc = ::close(std::exchange(fd_, -1));
  return rc == 0;
}

}  // namespace quillet::transfer::tcp
