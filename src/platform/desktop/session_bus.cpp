#include "platform/desktop/session_bus.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

namespace quillet::platform {
namespace {

constexpr const char* kService = "org.freedesktop.FileManager1";
constexpr const char* kObject = "/org/freedesktop/FileManager1";
constexpr const char* kInterface = "org.freedesktop.FileManager1";

std::string take_error(GError* error) {
  std::string text = error && error->message ? error->message : "unknown D-Bus error";
  if (error) g_error_free(error);
  return text;
}

// The call itself, blocking: a private connection (so nothing of another
// user of the bus in this process is disturbed), one method call, closed again.
Status call_blocking(const std::string& address, const std::string& method,
                     const std::vector<std::string>& uris, std::chrono::milliseconds limit) {
  GError* error = nullptr;
  auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  GDBusConnection* connection =
      g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, &error);
  if (!connection) return fail("cannot reach the session bus: " + take_error(error));
  GVariantBuilder items;
  g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
  for (const auto& uri : uris) g_variant_builder_add(&items, "s", uri.c_str());
  GVariant* reply = g_dbus_connection_call_sync(
      connection, kService, kObject, kInterface, method.c_str(), g_variant_new("(ass)", &items, ""),
      nullptr, G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(limit.count()), nullptr, &error);
  Status result;
  if (reply) {
    g_variant_unref(reply);
  } else {
    result = fail("the file manager did not show it: " + take_error(error));
  }
  g_dbus_connection_close_sync(connection, nullptr, nullptr);
  g_object_unref(connection);
  return result;
}

bool is_alnum(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Bytes a bus address may carry unescaped.
bool is_address_byte(unsigned char c) {
  return is_alnum(c) || c == '-' || c == '_' || c == '/' || c == '.' || c == '*';
}

// Bytes a file: URI path carries unescaped (the unreserved set and the slash).
bool is_unreserved(unsigned char c) {
  return is_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
}

// TEXT with every byte that KEEP refuses written as %XX.
std::string percent_encode(std::string_view text, bool (*keep)(unsigned char)) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (keep(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> session_bus_address(const char* bus_address_env,
                                               const char* runtime_dir_env) {
  if (bus_address_env && *bus_address_env) return std::string(bus_address_env);
  if (!runtime_dir_env || !*runtime_dir_env) return std::nullopt;
  std::string socket = std::string(runtime_dir_env) + "/bus";
  struct stat st {};
  if (::stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
  // The address syntax escapes every byte but a few.
  return "unix:path=" + percent_encode(socket, is_address_byte);
}

std::optional<std::string> session_bus_address() {
  return session_bus_address(std::getenv("DBUS_SESSION_BUS_ADDRESS"),
                             std::getenv("XDG_RUNTIME_DIR"));
}

Result<std::string> file_uri(const std::filesystem::path& absolute) {
  const std::string& text = absolute.native();
  if (text.empty() || text.front() != '/') return fail("not an absolute path: " + text);
  return "file://" + percent_encode(text, is_unreserved);
}

Status call_file_manager(const std::string& address, const std::string& method,
                         const std::vector<std::string>& uris, std::chrono::milliseconds limit) {
  // A bus that accepts the connection and then says nothing would hold the
  // caller (a worker of the pool for blocking work) for good: the call runs on a
  // thread of its own and is given up at the limit. That thread is never
  // joined, so it holds only its own copies, the outcome it shares and GIO's
  // objects, nothing that static destructors take down.
  struct Outcome {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<Status> status;
  };
  auto outcome = std::make_shared<Outcome>();
  std::thread([outcome, address, method, uris, limit] {
    Status status = call_blocking(address, method, uris, limit);
    std::lock_guard lock(outcome->mutex);
    outcome->status = std::move(status);
    outcome->done.notify_all();
  }).detach();
  std::unique_lock lock(outcome->mutex);
  // The call's own time-out comes first; the margin covers connecting.
  if (!outcome->done.wait_for(lock, limit + std::chrono::milliseconds(250),
                              [&] { return outcome->status.has_value(); })) {
    return fail("the file manager did not answer within " + std::to_string(limit.count()) + " ms");
  }
  return std::move(*outcome->status);
}

}  // namespace quillet::platform
