#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "json/json.h"
#include "platform/log.h"
#include "platform/shell/shell.h"
#include "platform/unix_socket.h"

namespace quillet::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A command line is at most a few MiB (ARG_MAX); anything longer is not ours.
constexpr size_t kMaxMessage = 16u << 20;
constexpr auto kExchangeTimeout = 5s;
constexpr std::string_view kConfirmation = "{\"ok\":true}\n";
using Clock = std::chrono::steady_clock;

std::string encode_message(const std::vector<std::string>& args, const std::string& cwd) {
  std::string out;
  json::ObjectWriter w(out);
  json::Array list;
  list.reserve(args.size());
  for (const auto& arg : args) list.emplace_back(arg);
  w.field("args", json::Value(std::move(list))).field("cwd", cwd);
  w.end();
  out += '\n';
  return out;
}

struct Message {
  std::vector<std::string> args;
  std::string cwd;
};

Result<Message> decode_message(std::string_view line) {
  auto value = json::parse(line);
  if (!value) return fail(value.error());
  const json::Value* args = value->find("args");
  const json::Value* cwd = value->find("cwd");
  if (!args || !args->is_array()) return fail("missing args");
  Message message;
  for (const auto& arg : args->as_array()) {
    if (!arg.is_string()) return fail("an argument is not text");
    message.args.push_back(arg.as_string());
  }
  if (cwd && cwd->is_string()) message.cwd = cwd->as_string();
  return message;
}

class Listener final : public InstanceListener {
 public:
  Listener(fs::path path, UniqueFd socket, Poster post, SecondInstanceHandler handler)
      : path_(std::move(path)),
        socket_(std::move(socket)),
        wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
        post_(std::move(post)),
        handler_(std::move(handler)) {
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0) inode_ = st.st_ino;
    thread_ = std::thread([this] { serve(); });
  }

  ~Listener() override {
    stopping_ = true;
    uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_.get(), &one, sizeof one);
    thread_.join();
    // Remove the socket only when it is still ours (a later claim may have
    // replaced a socket it found dead).
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0 && st.st_ino == inode_) ::unlink(path_.c_str());
  }

  const fs::path& socket_path() const override { return path_; }

 private:
  void serve() {
    while (!stopping_) {
      pollfd fds[2] = {{socket_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
      int ready = ::poll(fds, 2, -1);
      if (ready < 0) {
        if (errno == EINTR) continue;
        log::get(log::CORE)->error("single-instance listener stopped: {}", std::strerror(errno));
        return;
      }
      if (fds[1].revents) return;
      if (!(fds[0].revents & POLLIN)) continue;
      UniqueFd client(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!client) continue;
      // One later start at a time; reading its message is short and bounded
      // by the timeout.
      handle(std::move(client));
    }
  }

  void handle(UniqueFd client) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(client.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
        cred.uid != ::geteuid()) {
      log::get(log::CORE)->warn("single-instance: refused a connection from another user");
      return;
    }
    auto line = read_line(client.get(), kExchangeTimeout, kMaxMessage);
    if (!line) {
      log::get(log::CORE)->warn("single-instance: {}", line.error());
      return;
    }
    auto message = decode_message(*line);
    if (!message) {
      log::get(log::CORE)->warn("single-instance: unreadable message: {}", message.error());
      return;
    }
    log::get(log::CORE)->info("single-instance: a later start handed over its arguments");
    if (!post_ || !handler_) {
      (void)write_all(client.get(), kConfirmation, kExchangeTimeout);
      return;
    }
    // Confirmed from the main thread once the handler has run there. That
    // thread takes posted work only when start-up is through, so a start that
    // fails or is killed before closes the connection unconfirmed, and the
    // later start does not end as though its paths had been taken.
    auto connection = std::make_shared<UniqueFd>(std::move(client));
    post_([handler = handler_, connection, m = std::move(*message)]() mutable {
      handler(std::move(m.args), std::move(m.cwd));
      (void)write_all(connection->get(), kConfirmation, kExchangeTimeout);
    });
  }

  fs::path path_;
  UniqueFd socket_;
  UniqueFd wake_;
  Poster post_;
  SecondInstanceHandler handler_;
  ino_t inode_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// How a hand-over ended. HungUp: the running instance closed the connection
// (or failed it) before its time was up without confirming: it has ended, or
// is ending, before it could take the arguments.
enum class HandOver { Confirmed, HungUp, Failed };

struct HandOverResult {
  HandOver outcome;
  std::string error;
};

HandOverResult hand_over(int fd, const std::vector<std::string>& args, const std::string& cwd,
                         std::chrono::milliseconds confirm_within) {
  auto began = Clock::now();
  auto sent = write_all(fd, encode_message(args, cwd), kExchangeTimeout);
  if (!sent) {
    bool early = Clock::now() - began < kExchangeTimeout;
    return {early ? HandOver::HungUp : HandOver::Failed,
            "cannot hand over to the running instance: " + sent.error()};
  }
  began = Clock::now();
  auto answer = read_line(fd, confirm_within, 1024);
  if (!answer) {
    bool early = Clock::now() - began < confirm_within;
    return {early ? HandOver::HungUp : HandOver::Failed,
            "the running instance did not confirm: " + answer.error()};
  }
  auto value = json::parse(*answer);
  if (!value || !value->find("ok")) {
    return {HandOver::Failed, "the running instance answered " + *answer};
  }
  return {HandOver::Confirmed, {}};
}

}  // namespace

Result<fs::path> instance_socket_path(const fs::path& data_folder) {
  fs::path path;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime && fs::path(runtime).is_absolute()) {
    path = fs::path(runtime) / "quillet.sock";
  } else {
    path = data_folder / "instance.sock";
  }
  if (!fits_socket_address(path)) return fail("socket path too long: " + path.string());
  return path;
}

Result<InstanceClaim> claim_single_instance(const fs::path& socket,
                                            const std::vector<std::string>& args,
                                            const std::string& cwd, Poster post,
                                            SecondInstanceHandler handler,
                                            std::chrono::milliseconds confirm_within) {
  if (!fits_socket_address(socket)) return fail("socket path too long: " + socket.string());
  std::error_code ec;
  if (socket.has_parent_path()) fs::create_directories(socket.parent_path(), ec);

  // Two starts at the same moment must not both decide they are first: the
  // check and the bind happen under a lock file next to the socket.
  fs::path lock_path = socket;
  lock_path += ".lock";
  UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!lock) return fail("cannot open " + lock_path.string() + ": " + std::strerror(errno));
  while (::flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return fail("cannot lock " + lock_path.string() + ": " + std::strerror(errno));
  }

  // An instance that hangs up unconfirmed is ending: its listening socket may
  // still accept for a moment, so the hand-over is tried again until nobody
  // accepts (then this start is first) or for a few seconds at most.
  std::optional<Clock::time_point> give_up;
  while (true) {
    ConnectError why;
    auto running = connect_unix(socket, &why);
    if (!running) {
      if (!why.refused && !why.missing) return fail("cannot reach the running instance: " + why.message);
      break;
    }
    HandOverResult handed = hand_over(running->get(), args, cwd, confirm_within);
    if (handed.outcome == HandOver::Confirmed) return InstanceClaim{};
    if (!give_up) give_up = Clock::now() + kExchangeTimeout;
    if (handed.outcome == HandOver::Failed || Clock::now() >= *give_up) return fail(handed.error);
    std::this_thread::sleep_for(100ms);
  }

  // No instance (or a dead one's socket, which listen_unix replaces): we are first.
  auto listening = listen_unix(socket);
  if (!listening) return std::move(listening).take_error();
  InstanceClaim claim;
  claim.listener = std::make_unique<Listener>(socket, std::move(*listening), std::move(post),
                                              std::move(handler));
  return claim;
}

Result<InstanceClaim> claim_single_instance(const fs::path& socket,
                                            const std::vector<std::string>& args,
                                            const std::string& cwd, shell::Shell& shell,
                                            SecondInstanceHandler handler) {
  return claim_single_instance(
      socket, args, cwd, [&shell](std::function<void()> fn) { shell.post(std::move(fn)); },
      std::move(handler));
}

}  // namespace quillet::platform
