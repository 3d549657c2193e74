#pragma once
// One running copy per user. The first start listens on a Unix socket (mode
// 0600); a later start connects, sends its whole argument list (program path
// first) and its working folder, waits for the running copy to confirm, and then
// ends with status 0. The running copy confirms once its main thread has taken
// the arguments, which it does only when its start-up is through: a later start
// whose running copy ends before that (a failed or killed start) is not
// confirmed, and takes the running copy's place itself. A socket left behind by
// a copy that died is detected (nobody accepts on it) and replaced.
//
// Wire form (one line each way): {"args":["/usr/bin/quillet","a.txt"],"cwd":"/home/me"}
// answered by {"ok":true}.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"

namespace quillet::shell {
class Shell;
}

namespace quillet::platform {

// Receives a later start's arguments and working folder, on the thread chosen by
// the poster given to claim_single_instance (the main thread).
using SecondInstanceHandler =
    std::function<void(std::vector<std::string> args, std::string cwd)>;
// Runs a function on the main thread (Shell::post).
using Poster = std::function<void(std::function<void()>)>;

// How long a later start waits for the running copy to confirm: a copy still
// starting confirms only once its start-up is through, which a loaded machine
// may take a while to reach.
inline constexpr std::chrono::seconds CONFIRM_TIMEOUT{60};

// The socket path: $XDG_RUNTIME_DIR/quillet.sock when that variable holds an
// absolute path, else DATA_FOLDER/instance.sock. Fails when the path is too long
// for a Unix socket address.
Result<std::filesystem::path> instance_socket_path(const std::filesystem::path& data_folder);

// The first instance's listener; listening ends (and the socket is removed)
// when it is destroyed.
class InstanceListener {
 public:
  virtual ~InstanceListener() = default;
  virtual const std::filesystem::path& socket_path() const = 0;
};

struct InstanceClaim {
  // Set in the first instance. Empty when the arguments were handed to the
  // running instance: the caller then ends with exit status 0.
  std::unique_ptr<InstanceListener> listener;
  bool is_first() const { return listener != nullptr; }
};

// Becomes the first instance (listening at SOCKET) or hands ARGS and CWD to the
// one running. The handler runs through POST, and the later start is confirmed
// after it has run. A running instance that hangs up unconfirmed has ended (or
// is ending): the hand-over is tried again, and when nobody is left this start
// becomes the first. Fails only when neither is possible (the folder is not
// writable, the running instance does not confirm within CONFIRM_WITHIN, ...).
Result<InstanceClaim> claim_single_instance(
    const std::filesystem::path& socket, const std::vector<std::string>& args,
    const std::string& cwd, Poster post, SecondInstanceHandler handler,
    std::chrono::milliseconds confirm_within = CONFIRM_TIMEOUT);
// The same, delivering to the shell's main thread.
Result<InstanceClaim> claim_single_instance(const std::filesystem::path& socket,
                                            const std::vector<std::string>& args,
                                            const std::string& cwd, shell::Shell& shell,
                                            SecondInstanceHandler handler);

}  // namespace quillet::platform
