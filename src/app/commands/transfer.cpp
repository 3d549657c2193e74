// Connection and transfer commands. Each body reads its arguments and hands
// them to the transfer subsystem.

#include "app/commands/bodies.h"
#include "transfer/connection/commands.h"
#include "transfer/files/progress.h"
#include "transfer/manifest/manifest.h"
#include "updater/pending_update.h"

namespace quillet::core::commands {

// Reads ip, port, name, os and mac in that order, so the first one missing or unreadable is the
// whole answer. On success the connection status is answered as a JSON string.
Task request_connection(Call& call) {
  auto args = call.read(arg::text("ip"), arg::u16("port"), arg::text("name"), arg::text("os"),
                        arg::text("mac"));
  if (!args) co_return std::move(args).take_error();
  auto& [ip, port, name, os, mac] = *args;
  auto status = co_await transfer::tcp::request_connection(
      std::move(ip), port, std::move(name), std::move(os), std::move(mac), call.app());
  if (!status) co_return std::move(status).take_error();
  co_return json_text(*status);
}

// Forwards only the requestId. This body and the reject and busy bodies below answer null once the
// argument is read, whatever the transfer subsystem does with it.
Answer accept_connection(Call& call) {
  auto args = call.read(arg::text("requestId"));
  if (!args) return std::move(args).take_error();
  transfer::tcp::accept_connection(std::get<0>(*args));
  return json_null();
}

Answer reject_connection(Call& call) {
  auto args = call.read(arg::text("requestId"));
  if (!args) return std::move(args).take_error();
  transfer::tcp::reject_connection(std::get<0>(*args));
  return json_null();
}

Answer busy_connection(Call& call) {
  auto args = call.read(arg::text("requestId"));
  if (!args) return std::move(args).take_error();
  transfer::tcp::busy_connection(std::get<0>(*args));
  return json_null();
}

// The disconnect's outcome is not checked; the answer is null after it completes.
Task disconnect_device(Call& call) {
  auto args = call.read(arg::text("ip"));
  if (!args) co_return std::move(args).take_error();
  co_await transfer::tcp::disconnect_device(std::move(std::get<0>(*args)));
  co_return json_null();
}

// Every argument is moved into the transfer subsystem; its Status alone decides between an error
// answer and null.
Task send_files(Call& call) {
  auto args = call.read(arg::text("ip"), arg::u16("port"), arg::text("name"),
                        arg::text_list("filePaths"), arg::text("transferId"));
  if (!args) co_return std::move(args).take_error();
  auto& [ip, port, name, file_paths, transfer_id] = *args;
  Status sent = co_await transfer::tcp::send_files(std::move(ip), port, std::move(name),
                                                   std::move(file_paths), std::move(transfer_id));
  if (!sent) co_return std::move(sent).take_error();
  co_return json_null();
}

// Accepting can fail, for example when there is nothing to accept, and that error becomes the
// answer; success answers null.
Task accept_transfer(Call& call) {
  auto args = call.read(arg::text("ip"));
  if (!args) co_return std::move(args).take_error();
  Status handed = co_await transfer::tcp::accept_transfer(std::move(std::get<0>(*args)));
  if (!handed) co_return std::move(handed).take_error();
  co_return json_null();
}

// Unlike accept and cancel, rejection has no Status to check, so the answer is always null.
Task reject_transfer(Call& call) {
  auto args = call.read(arg::text("ip"));
  if (!args) co_return std::move(args).take_error();
  co_await transfer::tcp::reject_transfer(std::move(std::get<0>(*args)));
  co_return json_null();
}

Task cancel_transfer(Call& call) {
  auto args = call.read(arg::text("ip"));
  if (!args) co_return std::move(args).take_error();
  Status handed = co_await transfer::tcp::cancel_transfer(std::move(std::get<0>(*args)));
  if (!handed) co_return std::move(handed).take_error();
  co_return json_null();
}

// Whether a forced update is pending is read here and passed along, so the transfer subsystem
// decides what to refuse. The new id is answered as a JSON string.
Task request_transfer(Call& call) {
  auto args = call.read(arg::text("deviceId"), arg::text_list("filePaths"));
  if (!args) co_return std::move(args).take_error();
  auto& [device_id, file_paths] = *args;
  auto id = transfer::request_transfer(device_id, std::move(file_paths),
                                       updater::is_forced_update_pending());
  if (!id) co_return std::move(id).take_error();
  co_return json_text(*id);
}

// The files a dropped or picked folder stands for, so that the pages list and
// send each of them (a folder itself cannot be read as one file).
Task list_folder_files(Call& call) {
  auto args = call.read(arg::text("path"));
  if (!args) co_return std::move(args).take_error();
  auto files = transfer::folder_files(std::get<0>(*args));
  if (!files) co_return std::move(files).take_error();
  // Builds an array of {path, size} objects in the order folder_files returns them; an empty
  // result answers [].
  json::Value list = json::Value::array();
  for (const auto& file : *files)
    list.push_back(json::Value::object({{"path", file.path}, {"size", file.size}}));
  co_return json::to_string(list);
}

Answer get_file_size(Call& call) {
  auto args = call.read(arg::text("path"));
  if (!args) return std::move(args).take_error();
  auto size = transfer::tcp::get_file_size(std::get<0>(*args));
  if (!size) return std::move(size).take_error();
  // The size is answered as a bare JSON number through std::to_string, not wrapped in json_text.
  return std::to_string(*size);
}

Answer get_download_path(Call&) {
  return json_text(transfer::tcp::get_download_path());
}

Answer get_current_transfer_progress(Call&) {
  // The progress text is already JSON and is answered as produced, with no re-encoding.
  return transfer::tcp::get_current_transfer_progress_json();
}

}  // namespace quillet::core::commands
