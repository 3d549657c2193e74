/*
 * Finds and starts external programs with posix_spawn. find_program resolves a name through PATH,
 * or takes a name containing a slash as it stands. spawn_detached starts the program in a new
 * session with standard input from /dev/null and reaps it on a background thread. run_program
 * captures standard output and error through pipes, waits with poll on the pipes and a pidfd, and
 * enforces an optional time-out with SIGKILL. SpawnSetup holds the spawn attributes and file
 * actions, both starters reset the child's signal state, and Fd closes descriptors on every exit
 * path.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

// posix_spawn is given this process's environment unchanged.
extern char** environ;

namespace quillet::platform {
namespace {

namespace fs = std::filesystem;

std::string errno_text(int code) { return std::strerror(code); }

// Requires a regular file that access() reports as executable, so a directory with the program's
// name is passed over.
bool is_executable_file(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Owns one descriptor and closes it on destruction or reset; -1 means none. It cannot be copied,
// so two owners never close the same descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  // reset() with no argument closes the descriptor now; run_program uses this to drop the parent's
  // write ends right after spawning.
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// posix_spawn's own state, released on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // The child starts with no blocked signals and default dispositions, whatever
  // this process ignores (SIGPIPE) or blocks in its threads.
  void reset_signals(short extra_flags) {
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // SIGKILL and SIGSTOP are removed because their disposition cannot be changed.
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    // extra_flags lets spawn_detached add POSIX_SPAWN_SETSID, while run_program passes 0.
    posix_spawnattr_setflags(&attr, static_cast<short>(POSIX_SPAWN_SETSIGMASK |
                                                       POSIX_SPAWN_SETSIGDEF | extra_flags));
  }
};

Result<pid_t> spawn(const fs::path& path, const std::string& program,
                    const std::vector<std::string>& args, SpawnSetup& setup,
                    const ProcessOptions& options) {
  if (options.working_dir) {
    // The change of folder applies to the child only.
    posix_spawn_file_actions_addchdir_np(&setup.actions, options.working_dir->c_str());
  }
  std::vector<char*> argv;
  // argv[0] is the name as given, not the resolved path. It is followed by the arguments and a
  // terminating null, hence the two extra slots.
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
  // posix_spawn returns the error number rather than setting errno, so rc is what is turned into
  // text.
  if (rc != 0) return fail("Failed to start " + program + ": " + errno_text(rc));
  return pid;
}

// Never joined: the thread holds the child's id alone.
void reap_in_background(pid_t pid) {
  // Waiting on the child keeps it from lingering as a zombie; EINTR restarts the wait, and any
  // other failure ends the thread.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace

Result<fs::path> find_program(const std::string& program) {
  if (program.empty()) return fail("No program name given");
  // A name containing a slash is not searched in PATH: "./tool" or "/usr/bin/tool" is checked as
  // it stands.
  if (program.find('/') != std::string::npos) {
    if (is_executable_file(program)) return fs::path(program);
    return fail("Program not found: " + program);
  }
  const char* path_var = std::getenv("PATH");
  // Without PATH, a fixed list of three folders is searched.
  std::string_view dirs = path_var ? path_var : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    // Example: PATH "/a::/b" tries /a/prog, then ./prog, then /b/prog; the first executable found
    // wins.
    size_t colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    // An empty entry means the current folder, as for the shell.
    fs::path candidate = (dir.empty() ? fs::path(".") : fs::path(dir)) / program;
    if (is_executable_file(candidate)) return candidate;
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return fail("Program not found: " + program);
}

Status spawn_detached(const std::string& program, const std::vector<std::string>& args,
                      const ProcessOptions& options) {
  auto path = find_program(program);
  if (!path) return std::move(path).take_error();
  SpawnSetup setup;
  // SETSID puts the child in a new session, apart from this process's terminal and process group.
  setup.reset_signals(POSIX_SPAWN_SETSID);
  // Only standard input is redirected; the child's output and error stay those of this process.
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  auto pid = spawn(*path, program, args, setup, options);
  if (!pid) return std::move(pid).take_error();
  // The pid is handed to a detached thread, so the caller never waits on the child.
  reap_in_background(*pid);
  return {};
}

Result<ProcessOutput> run_program(const std::string& program, const std::vector<std::string>& args,
                                  const ProcessOptions& options) {
  auto path = find_program(program);
  if (!path) return std::move(path).take_error();

  int out_pipe[2], err_pipe[2];
  // O_CLOEXEC keeps these ends out of the child except through the dup2 copies, and dup2 clears
  // the flag on descriptors 1 and 2.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return fail("Cannot create a pipe: " + errno_text(errno));
  // Wrapping the ends at once means any early return below closes them.
  Fd out_read(out_pipe[0]), out_write(out_pipe[1]);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return fail("Cannot create a pipe: " + errno_text(errno));
  Fd err_read(err_pipe[0]), err_write(err_pipe[1]);

  SpawnSetup setup;
  setup.reset_signals(0);
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, out_write.get(), 1);
  posix_spawn_file_actions_adddup2(&setup.actions, err_write.get(), 2);
  auto spawned = spawn(*path, program, args, setup, options);
  if (!spawned) return std::move(spawned).take_error();
  pid_t pid = *spawned;
  // The parent's write ends must close here, or the pipes would never reach end of file after the
  // child exits.
  out_write.reset();
  err_write.reset();

  // Watching the process itself as well as its pipes: a program that leaves a
  // background child holding the pipes open still counts as finished when it exits.
  Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  auto deadline = options.timeout ? std::chrono::steady_clock::now() + *options.timeout
                                  : std::chrono::steady_clock::time_point::max();
  ProcessOutput result;
  bool out_open = true, err_open = true, exited = false, timed_out = false;
  char buffer[65536];
  // End of file, or a read error other than EINTR or EAGAIN, marks the pipe closed; data is
  // appended as it arrives.
  auto drain = [&](Fd& fd, std::string& into, bool& open) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      open = false;
    }
  };
  // The loop ends when both pipes are closed, the child has exited, the time limit has passed, or
  // poll fails.
  while ((out_open || err_open) && !exited) {
    pollfd fds[3];
    nfds_t count = 0;
    int out_index = -1, err_index = -1, pid_index = -1;
    if (out_open) { out_index = static_cast<int>(count); fds[count++] = {out_read.get(), POLLIN, 0}; }
    if (err_open) { err_index = static_cast<int>(count); fds[count++] = {err_read.get(), POLLIN, 0}; }
    if (pidfd.get() >= 0) { pid_index = static_cast<int>(count); fds[count++] = {pidfd.get(), POLLIN, 0}; }
    int wait_ms = -1;
    if (options.timeout) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        timed_out = true;
        break;
      }
      // Capped at 2^30 ms so the value fits poll's int argument.
      wait_ms = static_cast<int>(std::min<long long>(left.count(), 1 << 30));
    }
    int ready = ::poll(fds, count, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      // A poll error other than EINTR stops the loop; the child is still waited for below.
      break;
    }
    if (out_index >= 0 && fds[out_index].revents) drain(out_read, result.out, out_open);
    if (err_index >= 0 && fds[err_index].revents) drain(err_read, result.err, err_open);
    // The pidfd becomes readable when the process ends.
    if (pid_index >= 0 && fds[pid_index].revents) exited = true;
  }
  // On time-out the child is killed outright, and its output so far is discarded because an error
  // is returned.
  if (timed_out) {
    ::kill(pid, SIGKILL);
  } else if (exited) {
    // Whatever the program wrote before it ended is already in the pipes.
    ::fcntl(out_read.get(), F_SETFL, O_NONBLOCK);
    ::fcntl(err_read.get(), F_SETFL, O_NONBLOCK);
    // Non-blocking reads stop at the first empty read instead of waiting on a background child
    // that still holds a pipe open.
    auto drain_rest = [&](Fd& fd, std::string& into) {
      while (true) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n > 0) {
          into.append(buffer, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
          continue;
        } else {
          break;
        }
      }
    };
    if (out_open) drain_rest(out_read, result.out);
    if (err_open) drain_rest(err_read, result.err);
  }
  // The child is reaped on every path after spawning, including after SIGKILL.
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timed_out) {
    return fail(program + " did not finish within " + std::to_string(options.timeout->count()) +
                " ms");
  }
  // A normal exit sets exit_code; termination by a signal sets signal instead.
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

}  // namespace quillet::platform
