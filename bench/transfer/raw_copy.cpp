// The yardstick of the transfer benchmark: a file copied over one plain TCP
// connection with nothing on top, sendfile on the sending side and a read and
// write loop into the destination file on the other. No framing, no digest, no
// acknowledgements: what the link, the kernel and the disk allow.
//
//   raw_copy recv PORT DEST   listen on PORT (all addresses), print "listening",
//                             take one connection and write what it brings to
//                             DEST until the sender closes; print the bytes
//   raw_copy send HOST PORT FILE
//                             connect and send FILE whole with sendfile
//
// Default socket options on both sides: the kernel sizes the buffers itself.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr size_t kBuffer = 1 << 20;

int die(const char* what) {
  std::fprintf(stderr, "raw_copy: %s: %s\n", what, std::strerror(errno));
  return 1;
}

bool write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t k = ::write(fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

int receive(int port, const char* dest) {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return die("socket");
  int one = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) return die("bind");
  if (::listen(listener, 1) < 0) return die("listen");
  std::printf("listening\n");
  std::fflush(stdout);
  int conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (conn < 0) return die("accept");
  ::close(listener);
  int out = ::open(dest, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) return die("open");
  std::unique_ptr<char[]> buffer(new char[kBuffer]);
  unsigned long long total = 0;
  for (;;) {
    ssize_t k = ::read(conn, buffer.get(), kBuffer);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) return die("read");
    if (k == 0) break;
    if (!write_all(out, buffer.get(), static_cast<size_t>(k))) return die("write");
    total += static_cast<unsigned long long>(k);
  }
  if (::close(out) < 0) return die("close");
  ::close(conn);
  std::printf("%llu\n", total);
  return 0;
}

int send(const char* host, int port, const char* path) {
  int in = ::open(path, O_RDONLY | O_CLOEXEC);
  if (in < 0) return die("open");
  struct stat st;
  if (::fstat(in, &st) < 0) return die("stat");
  int conn = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (conn < 0) return die("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::inet_pton(AF_INET, host, &addr.sin_addr) != 1) {
    std::fprintf(stderr, "raw_copy: not an IPv4 address: %s\n", host);
    return 1;
  }
  if (::connect(conn, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) return die("connect");
  off_t offset = 0;
  while (offset < st.st_size) {
    ssize_t k = ::sendfile(conn, in, &offset, static_cast<size_t>(st.st_size - offset));
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return die("sendfile");
  }
  ::close(conn);
  ::close(in);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "recv") == 0) return receive(std::atoi(argv[2]), argv[3]);
  if (argc == 5 && std::strcmp(argv[1], "send") == 0) return send(argv[2], std::atoi(argv[3]), argv[4]);
  std::fprintf(stderr, "usage: raw_copy recv PORT DEST | raw_copy send HOST PORT FILE\n");
  return 2;
}
