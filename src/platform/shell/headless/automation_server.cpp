/*
 * Serves line-based clients on a Unix socket with a single I/O thread. start opens the listener
 * and an eventfd, and State::run polls the eventfd, the listener and each client. It reads
 * complete lines, hands them to the line handler outside the lock, and writes queued output. send
 * and broadcast queue text under mu from any thread and write the eventfd, so poll wakes and takes
 * up the new write interest. close sets closing with a deadline: the thread stops reading, drains
 * output until none is left or time runs out, and exits, then close joins it and removes the
 * socket file.
 */
#include "platform/shell/headless/automation_server.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/log.h"
#include "platform/unix_socket.h"

namespace quillet::shell::headless {
namespace {

using platform::UniqueFd;
using Clock = std::chrono::steady_clock;

// A client that reads nothing while the program talks on cannot make the
// process grow without bound: past this much unsent text it is dropped.
constexpr size_t kMaxQueued = 256u << 20;
// A request line longer than this (a bytes payload of ~100 MiB) is refused.
constexpr size_t kMaxLine = 128u << 20;

// When set through set_automation_io_gate, the I/O thread calls this at the start of every poll
// round.
std::atomic<void (*)()> io_gate{nullptr};

// in holds the start of a line that has not ended yet. out holds queued text, of which the first
// out_offset bytes are already sent.
struct Client {
  UniqueFd fd;
  std::string in;
  std::string out;
  size_t out_offset = 0;  // bytes of `out` already written
  bool closing = false;   // write what is queued, then close
};

}  // namespace

// The server holds State in a shared_ptr and the I/O thread holds a raw pointer. This works
// because close, which the destructor also calls, joins the thread.
struct AutomationServer::State {
  std::filesystem::path path;
  UniqueFd listener;
  UniqueFd wake;
  LineHandler on_line;

  std::mutex mu;  // guards clients, next_id, closing, deadline
  std::map<uint64_t, Client> clients;
  uint64_t next_id = 1;
  bool closing = false;
  Clock::time_point deadline{};
  std::thread io;

  // Takes in every connection waiting in the listen queue; the caller holds
  // `mu`. A client's connect() returns once it waits there, so a broadcast
  // takes them in first: otherwise an event emitted before the I/O thread next
  // runs would reach nobody. The I/O thread polls them from its next round.
  void take_waiting() {
    // No new client is taken in once the server is closing.
    if (closing) return;
    while (true) {
      UniqueFd fd(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (fd) {
        // Client ids start at 1 and only grow, so an id is never reused for a later client.
        clients[next_id++].fd = std::move(fd);
        continue;
      }
      // An interrupted accept or an aborted connection is retried; any other failure ends the
      // loop.
      if (errno != EINTR && errno != ECONNABORTED) return;
    }
  }

  void notify() {
    uint64_t one = 1;
    // The eventfd counter grows by one and poll sees it as readable. A failed write is ignored,
    // since the counter is then already nonzero.
    [[maybe_unused]] auto n = ::write(wake.get(), &one, sizeof one);
  }

  void queue(Client& c, const std::string& line) {
    if (c.closing) return;
    // The unsent part is out.size() - out_offset, e.g. 200 MiB unsent plus a 60 MiB line exceeds
    // 256 MiB. The client is then marked closing with nothing left to write, so run() erases it in
    // its next round.
    if (c.out.size() - c.out_offset + line.size() > kMaxQueued) {
      log::get(log::CORE)->error("automation client stopped reading; dropping it");
      c.closing = true;
      c.out.clear();
      c.out_offset = 0;
      return;
    }
    c.out += line;
    c.out += '\n';
  }

  // Writes what the socket takes now; false when the client is gone.
  static bool flush(Client& c) {
    while (c.out_offset < c.out.size()) {
      // MSG_NOSIGNAL makes a peer that hung up produce EPIPE rather than SIGPIPE, and that case
      // returns false below.
      ssize_t n = ::send(c.fd.get(), c.out.data() + c.out_offset, c.out.size() - c.out_offset,
                         MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        c.out_offset += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      // A send of zero bytes, or any error other than EINTR or EAGAIN, means the client is gone.
      return false;
    }
    // Sent text is dropped: all of it once everything is written, or the written prefix once it
    // passes 1 MiB. This keeps a slow client's buffer from holding text that has already gone out.
    if (c.out_offset == c.out.size()) {
      c.out.clear();
      c.out_offset = 0;
    } else if (c.out_offset > (1u << 20)) {
      c.out.erase(0, c.out_offset);
      c.out_offset = 0;
    }
    return true;
  }

  // Reads what is there and hands out complete lines (outside the lock); false
  // when the client hung up or sent too much.
  bool read_from(uint64_t id, int fd, std::vector<std::pair<uint64_t, std::string>>& lines) {
    char buffer[65536];
    while (true) {
      // The socket is read until it would block, so one round takes in everything the client has
      // sent so far.
      ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      // A recv of 0 means the client hung up.
      if (n <= 0) return false;
      // The lock is taken for each chunk because the client may have been erased, by a broadcast
      // or by close, since poll ran.
      std::lock_guard lock(mu);
      auto it = clients.find(id);
      if (it == clients.end()) return false;
      std::string& in = it->second.in;
      // Only the new bytes are searched. With "ab" buffered and "c\nd" received, the search starts
      // at index 2, finds the newline at 3, emits "abc" and leaves "d" buffered.
      size_t scan_from = in.size();
      in.append(buffer, static_cast<size_t>(n));
      size_t start = 0;
      for (size_t nl = in.find('\n', scan_from); nl != std::string::npos;
           nl = in.find('\n', start)) {
        size_t end = nl;
        // A trailing CR is stripped and empty lines are skipped.
        if (end > start && in[end - 1] == '\r') --end;
        if (end > start) lines.emplace_back(id, in.substr(start, end - start));
        start = nl + 1;
      }
      in.erase(0, start);
      // The check comes after complete lines are removed, so only an unfinished line counts toward
      // kMaxLine.
      if (in.size() > kMaxLine) return false;
    }
  }

  void run() {
    std::vector<pollfd> fds;
    std::vector<uint64_t> ids;
    std::vector<std::pair<uint64_t, std::string>> lines;
    while (true) {
      if (auto gate = io_gate.load()) gate();
      fds.clear();
      ids.clear();
      bool stop_now = false;
      int timeout = -1;
      {
        std::lock_guard lock(mu);
        // The eventfd is always at index 0. The listener follows when the server is not closing,
        // and then one entry per client in the same order as ids.
        fds.push_back({wake.get(), POLLIN, 0});
        if (!closing) fds.push_back({listener.get(), POLLIN, 0});
        bool pending = false;
        for (auto& [id, c] : clients) {
          short events = 0;
          // Clients are not read while the server or the client is closing, but poll still reports
          // their hangups and writable sockets.
          if (!closing && !c.closing) events |= POLLIN;
          if (c.out_offset < c.out.size()) {
            events |= POLLOUT;
            pending = true;
          }
          fds.push_back({c.fd.get(), events, 0});
          ids.push_back(id);
        }
        // While closing, the loop stops once nothing is left to send or the deadline has passed.
        // Otherwise poll waits at most the time left, e.g. 40 ms before the deadline.
        if (closing) {
          auto left =
              std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
          if (!pending || left.count() <= 0) stop_now = true;
          timeout = static_cast<int>(std::max<long long>(left.count(), 0));
        }
      }
      if (stop_now) break;
      int ready = ::poll(fds.data(), fds.size(), timeout);
      if (ready < 0 && errno != EINTR) {
        log::get(log::CORE)->error("automation socket: poll failed: {}", std::strerror(errno));
        break;
      }
      // After a timeout or EINTR the round is rebuilt, so the deadline is checked again.
      if (ready <= 0) continue;

      size_t index = 0;
      if (fds[index++].revents) {
        // Reading the eventfd resets its counter, so it stops waking poll until the next notify.
        uint64_t count;
        [[maybe_unused]] auto n = ::read(wake.get(), &count, sizeof count);
      }
      // The listener slot exists only if the server was not closing when fds was built, so its
      // presence is checked by fd.
      bool accepting = fds.size() > index && fds[index].fd == listener.get();
      if (accepting && fds[index++].revents & POLLIN) {
        std::lock_guard lock(mu);
        take_waiting();
      }
      std::vector<uint64_t> gone;
      for (size_t k = 0; k < ids.size(); ++k) {
        const pollfd& p = fds[index + k];
        uint64_t id = ids[k];
        // Clients polled without POLLIN are dropped on a hangup or an error. Clients with POLLIN
        // are dropped when read_from reports that they are gone.
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
          if ((p.events & POLLIN) && !read_from(id, p.fd, lines))
            gone.push_back(id);
          else if (!(p.events & POLLIN) && (p.revents & (POLLHUP | POLLERR)))
            gone.push_back(id);
        }
        if (p.revents & POLLOUT) {
          std::lock_guard lock(mu);
          auto it = clients.find(id);
          if (it != clients.end() && !flush(it->second)) gone.push_back(id);
        }
      }
      {
        std::lock_guard lock(mu);
        for (auto& [id, c] : clients) {
          // Closing clients that have written everything are removed here, including those dropped
          // by queue().
          if (c.closing && c.out_offset >= c.out.size()) gone.push_back(id);
        }
        for (uint64_t id : gone) clients.erase(id);
      }
      // The handler runs outside mu, so it can call send or broadcast without deadlocking.
      for (auto& [id, line] : lines) on_line(id, std::move(line));
      lines.clear();
    }
    std::lock_guard lock(mu);
    // Clearing the map closes every remaining client's socket as its UniqueFd goes away.
    clients.clear();
  }
};

void set_automation_io_gate(void (*gate)()) {
  io_gate.store(gate);
}

AutomationServer::AutomationServer(std::shared_ptr<State> state) : state_(std::move(state)) {}

Result<std::unique_ptr<AutomationServer>> AutomationServer::start(const std::filesystem::path& path,
                                                                  LineHandler on_line) {
  auto listener = platform::listen_unix(path);
  if (!listener) return std::move(listener).take_error();
  auto state = std::make_shared<State>();
  state->path = path;
  state->listener = std::move(*listener);
  // The eventfd is nonblocking, so neither notify nor the drain in run() can block.
  state->wake = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!state->wake) return fail(std::string("cannot create an eventfd: ") + std::strerror(errno));
  state->on_line = std::move(on_line);
  // The thread gets a raw pointer: State lives as long as the server, and the server's close joins
  // the thread.
  state->io = std::thread([s = state.get()] { s->run(); });
  return std::unique_ptr<AutomationServer>(new AutomationServer(std::move(state)));
}

AutomationServer::~AutomationServer() {
  // With a zero limit the thread stops at its next round, and output still queued is not sent.
  close(std::chrono::milliseconds(0));
}

void AutomationServer::send(uint64_t client, std::string line) {
  {
    std::lock_guard lock(state_->mu);
    auto it = state_->clients.find(client);
    // A client that has already gone away is skipped without error.
    if (it == state_->clients.end()) return;
    state_->queue(it->second, line);
  }
  state_->notify();
}

void AutomationServer::broadcast(std::string line) {
  {
    std::lock_guard lock(state_->mu);
    // Connections still waiting in the listen queue are taken in first, so they receive this event
    // as well.
    state_->take_waiting();
    for (auto& [id, c] : state_->clients) state_->queue(c, line);
  }
  state_->notify();
}

void AutomationServer::close(std::chrono::milliseconds limit) {
  {
    std::lock_guard lock(state_->mu);
    // Only the first close sets the deadline; later calls keep it.
    if (!state_->closing) {
      state_->closing = true;
      state_->deadline = Clock::now() + limit;
    }
  }
  state_->notify();
  // The thread is joined once; later calls find it no longer joinable.
  if (state_->io.joinable()) state_->io.join();
  // The listener is closed and the socket file removed only once, by the first close.
  if (state_->listener) {
    state_->listener.reset();
    ::unlink(state_->path.c_str());
  }
}

const std::filesystem::path& AutomationServer::path() const {
  return state_->path;
}

}  // namespace quillet::shell::headless
