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
//
// And the link's round trip as a chunk's acknowledgement sees it: the sender
// waits for the receiver's short line before it writes the next chunk, so
// every chunk costs one trip there and back on top of its bytes.
//
//   raw_copy echo PORT        listen on PORT, print "listening", take one
//                             connection and send back every message of
//                             kMessage bytes until the other side closes
//   raw_copy ping HOST PORT COUNT
//                             connect, send COUNT messages one at a time, each
//                             after the answer to the one before; print the
//                             median seconds from sending one to its answer
//
// Both sides set TCP_NODELAY, as the program does on its sessions.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr size_t kBuffer = 1 << 20;
// The size of the acknowledgement line {"type":"chunk_ack"} with its line feed.
constexpr size_t kMessage = 21;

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

bool read_all(int fd, char* p, size_t n) {
  while (n > 0) {
    ssize_t k = ::read(fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

// Listens on PORT, says "listening" and takes one connection: its socket, or
// -1 with the reason printed.
int accept_one(int port) {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) {
    die("socket");
    return -1;
  }
  int one = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
    die("bind");
    return -1;
  }
  if (::listen(listener, 1) < 0) {
    die("listen");
    return -1;
  }
  std::printf("listening\n");
  std::fflush(stdout);
  int conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (conn < 0) {
    die("accept");
    return -1;
  }
  ::close(listener);
  return conn;
}

// Connects to HOST:PORT: the socket, or -1 with the reason printed.
int connect_to(const char* host, int port) {
  int conn = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (conn < 0) {
    die("socket");
    return -1;
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::inet_pton(AF_INET, host, &addr.sin_addr) != 1) {
    std::fprintf(stderr, "raw_copy: not an IPv4 address: %s\n", host);
    return -1;
  }
  if (::connect(conn, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
    die("connect");
    return -1;
  }
  return conn;
}

void no_delay(int fd) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

int receive(int port, const char* dest) {
  int conn = accept_one(port);
  if (conn < 0) return 1;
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
  int conn = connect_to(host, port);
  if (conn < 0) return 1;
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

int echo(int port) {
  int conn = accept_one(port);
  if (conn < 0) return 1;
  no_delay(conn);
  char message[kMessage];
  while (read_all(conn, message, kMessage)) {
    if (!write_all(conn, message, kMessage)) return die("write");
  }
  ::close(conn);
  return 0;
}

int ping(const char* host, int port, int count) {
  if (count <= 0) {
    std::fprintf(stderr, "raw_copy: no round trips asked\n");
    return 2;
  }
  int conn = connect_to(host, port);
  if (conn < 0) return 1;
  no_delay(conn);
  char message[kMessage] = {};
  std::vector<double> trips;
  trips.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    auto start = std::chrono::steady_clock::now();
    if (!write_all(conn, message, kMessage)) return die("write");
    if (!read_all(conn, message, kMessage)) return die("read");
    trips.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  ::close(conn);
  // The median: a loaded machine delays a few trips by whole time slices.
  std::nth_element(trips.begin(), trips.begin() + count / 2, trips.end());
  std::printf("%.9f\n", trips[static_cast<size_t>(count / 2)]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "recv") == 0) return receive(std::atoi(argv[2]), argv[3]);
  if (argc == 5 && std::strcmp(argv[1], "send") == 0)
    return send(argv[2], std::atoi(argv[3]), argv[4]);
  if (argc == 3 && std::strcmp(argv[1], "echo") == 0) return echo(std::atoi(argv[2]));
  if (argc == 5 && std::strcmp(argv[1], "ping") == 0)
    return ping(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  std::fprintf(
      stderr,
      "usage: raw_copy recv PORT DEST | raw_copy send HOST PORT FILE | raw_copy echo PORT |"
      " raw_copy ping HOST PORT COUNT\n");
  return 2;
}
