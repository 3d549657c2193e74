#include "app/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>

#include "core/lifecycle.h"
#include "platform/log.h"

namespace quillet::core {
namespace {

int signal_pipe[2] = {-1, -1};

void on_signal(int signo) {
  // Only async-signal-safe calls here: the next request gets the default action.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigaction(signo, &fallback, nullptr);
  int saved = errno;
  unsigned char byte = static_cast<unsigned char>(signo);
  (void)!write(signal_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

void end_on_termination_signals(shell::Shell& shell) {
  static std::once_flag once;
  std::call_once(once, [&shell] {
    if (pipe2(signal_pipe, O_CLOEXEC) != 0) {
      log::get(log::CORE)->error("termination signals: no pipe");
      return;
    }
    // Waits for the life of the process, never joined: it uses only the pipe and
    // the shell, which is never destroyed.
    std::thread([&shell] {
      unsigned char byte = 0;
      while (true) {
        ssize_t n = read(signal_pipe[0], &byte, 1);
        if (n == 1) break;
        if (n < 0 && errno == EINTR) continue;
        return;
      }
      int status = 128 + byte;
      shell.post([&shell, status] { exit_application(shell, status); });
    }).detach();
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signo : {SIGTERM, SIGINT, SIGHUP}) sigaction(signo, &action, nullptr);
  });
}

}  // namespace quillet::core
