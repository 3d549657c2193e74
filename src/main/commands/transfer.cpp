// Connection and transfer commands. Each body reads its arguments and hands
// them to the transfer subsystem.

#include "main/commands/bodies.h"
#include "transfer/manifest/manifest.h"
#include "transfer/tcp/progress.h"
#include "updater/pending_update.h"

namespace quillet::core::commands {

// All five texts and the 16-bit port must be read; the first failure is returned through
// co_return.
Task request_connection(Call& call) {
  auto args = call.read(arg::text("ip"), arg::u16("port"), arg::text("name"), arg::text("os"),
                        arg::text("mac"));
  if (!args) co_return std::move(args).take_error();
  co_return not_available(call);
}

// accept, reject and busy share one shape: only requestId is read.
Answer accept_connection(Call& call) {
  auto args = call.read(arg::text("requestId"));
  if (!args) return std::move(args).take_error();
  return not_available(call);
}

Answer reject_connection(Call& call) {
  auto args = call.read(arg::text("requestId"));
  if (!args) return std::move(args).take_error();
  return not_available(call);
}

Answer busy_connection(Call& call) {
  auto args = call.read(arg::text("requestId"));
  if (!args) return std::move(args).take_error();
  return not_available(call);
}

Task disconnect_device(Call& call) {
  auto args = call.read(arg::text("ip"));
  if (!args) co_return std::move(args).take_error();
  co_return not_available(call);
}

// filePaths is read as a list of texts, alongside the address, port, name and transferId.
Task send_files(Call& call) {
  auto args = call.read(arg::text("ip"), arg::u16("port"), arg::text("name"),
                        arg::text_list("filePaths"), arg::text("transferId"));
  if (!args) co_return std::move(args).take_error();
  co_return not_available(call);
}

Task accept_transfer(Call& call) {
  auto args = call.read(arg::text("ip"));
  if (!args) co_return std::move(args).take_error();
  co_return not_available(call);
}

Task reject_transfer(Call& call) {
  auto args = call.read(arg::text("ip"));
  if (!args) co_return std::move(args).take_error();
  co_return not_available(call);
}

Task cancel_transfer(Call& call) {
  auto args = call.read(arg::text("ip"));
  if (!args) co_return std::move(args).take_error();
  co_return not_available(call);
}

// Unpacks deviceId and the file list, passes them to transfer::request_transfer together with
// whether a forced update is pending, and answers with the returned id as JSON text. An error from
// the request becomes the answer.
Task request_transfer(Call& call) {
  auto args = call.read(arg::text("deviceId"), arg::text_list("filePaths"));
  if (!args) co_return std::move(args).take_error();
  // The bindings refer into args, so moving file_paths empties the list that args holds; args is
  // not read afterwards.
  auto& [device_id, file_paths] = *args;
  auto id = transfer::request_transfer(device_id, std::move(file_paths),
                                       updater::is_forced_update_pending());
  if (!id) co_return std::move(id).take_error();
  co_return json_text(*id);
}

Answer get_file_size(Call& call) {
  auto args = call.read(arg::text("path"));
  if (!args) return std::move(args).take_error();
  return not_available(call);
}

Answer get_download_path(Call& call) { return not_available(call); }

// Reads no arguments and passes the transfer subsystem's progress JSON through unchanged, which is
// why the Call is unnamed.
Answer get_current_transfer_progress(Call&) { return transfer::tcp::get_current_transfer_progress_json(); }

}  // namespace quillet::core::commands
