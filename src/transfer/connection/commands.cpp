// The connection and transfer commands other than request_connection.

#include "transfer/connection/commands.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "common/path_text.h"
#include "platform/folders.h"
#include "platform/log.h"
#include "transfer/files/progress.h"
#include "transfer/session/registry.h"
#include "transfer/wire/stdout_line.h"
#include "updater/pending_update.h"

namespace quillet::transfer::tcp {

namespace {

// Hands one command to the session of `ip`: the sender is copied under the
// map's lock and used after it is released. False when there is no session or
// it has ended.
asio::awaitable<bool> hand_to_session(const std::string& ip, SessionCmd cmd) {
  std::optional<CmdSender> tx = session_sender(ip);
  if (!tx) co_return false;
  co_return co_await tx->send(std::move(cmd));
}

SessionCmd transfer_response(bool accept) {
  records::TransferResponse response{accept, std::nullopt};
  if (accept) response.chunk_size = 1048576;
  return SessionCmd{SessionCmd::Send{response}};
}

void answer_request(const std::string& request_id, const char* word) {
  print_stdout_line(fmt::format("{}_connection invoked in main for req_id: {}", word, request_id));
  std::optional<DecisionSender> sender;
  {
    auto pending = pending_requests().lock();
    auto it = pending->find(request_id);
    if (it != pending->end()) {
      sender.emplace(std::move(it->second));
      pending->erase(it);
    }
  }
  if (!sender) {
    print_stdout_line(fmt::format("SENDER NOT FOUND in main for req_id: {}", request_id));
    return;
  }
  print_stdout_line(fmt::format("Found sender in main, sending {}!", word));
  // Never waits: the channel holds one decision. A handler that has gone is
  // simply not told.
  (void)sender->try_send(word);
}

}  // namespace

void accept_connection(const std::string& request_id) {
  // While a forced update is pending the request stays pending; a refusal can
  // still answer it.
  if (updater::is_forced_update_pending()) return;
  answer_request(request_id, "accept");
}

void reject_connection(const std::string& request_id) {
  answer_request(request_id, "reject");
}
void busy_connection(const std::string& request_id) {
  answer_request(request_id, "busy");
}

// Said when a command that must reach a session finds none: the page then
// knows its screen waits for nothing.
constexpr const char* kNoConnection = "No active connection to device";

asio::awaitable<Status> accept_transfer(std::string ip) {
  if (updater::is_forced_update_pending()) co_return fail("Update required");
  // An acceptance nobody takes would leave the page waiting for files that
  // cannot come. (Awaited apart from the test: g++ 12 destroys the temporaries
  // of a co_await inside a condition twice.)
  bool handed = co_await hand_to_session(ip, transfer_response(true));
  if (!handed) co_return fail(kNoConnection);
  co_return Status{};
}

asio::awaitable<void> reject_transfer(std::string ip) {
  (void)co_await hand_to_session(ip, transfer_response(false));
}

asio::awaitable<Status> send_files(std::string ip, std::uint16_t port, std::string name,
                                   std::vector<std::string> file_paths, std::string transfer_id) {
  if (updater::is_forced_update_pending()) co_return fail("Update required");
  log::get(log::CORE)->info("Sending {} files to {}:{}", file_paths.size(), ip, port);
  std::optional<CmdSender> tx = session_sender(ip);
  if (!tx) co_return fail(kNoConnection);
  // Before the offer is queued, so that no window reads the last transfer's
  // end while this one waits for the peer's answer.
  forget_finished_progress();
  SessionCmd cmd{
      SessionCmd::SendFiles{std::move(name), std::move(file_paths), std::move(transfer_id)}};
  bool queued = co_await tx->send(std::move(cmd));
  if (!queued) co_return fail("channel closed");
  co_return Status{};
}

asio::awaitable<Status> cancel_transfer(std::string ip) {
  clear_current_progress();
  // Without a session no transfer_cancelled can follow: the page is told, so
  // that it leaves its screen itself.
  bool handed = co_await hand_to_session(ip, SessionCmd{SessionCmd::Cancel{}});
  if (!handed) co_return fail(kNoConnection);
  co_return Status{};
}

asio::awaitable<void> disconnect_device(std::string ip) {
  clear_current_progress();
  // The entry leaves the map before the session sees the command, so the
  // session's end emits no connection_lost.
  std::optional<ConnHandle> handle = take_connection(ip);
  if (!handle) co_return;
  (void)co_await handle->tx.send(SessionCmd{SessionCmd::Disconnect{}});
}

Result<std::uint64_t> get_file_size(const std::string& path) {
  // Metadata with links followed; a folder answers its own metadata size.
  struct ::stat st;
  if (::stat(path.c_str(), &st) != 0) return fail(std::system_category().message(errno));
  return static_cast<std::uint64_t>(st.st_size);
}

std::string get_download_path() {
  std::filesystem::path folder = platform::downloads_dir().value_or(std::filesystem::path("."));
  return lossy_utf8((folder / "Quillet").string());
}

}  // namespace quillet::transfer::tcp
