// The shell's notifications: always permitted, and shown through the
// desktop's notification service when there is one.

#include <libnotify/notify.h>

#include "platform/log.h"
#include "platform/shell/gtk/plugin_families.h"

namespace quillet::shell::gtk {

void plugin_notification(ShellState& state, const std::string& command, PluginArgs& args,
                         Invocation& invocation) {
  if (command == "is_permission_granted") return invocation.reply(std::string("true"));
  if (command == "request_permission" || command == "permission_state") {
    return invocation.reply(std::string("\"granted\""));
  }
  if (command == "check_permissions") return invocation.reply(std::string("{\"display\":\"granted\"}"));
  if (command == "notify" || command == "show") {
    PluginArgs options = args.object("options");
    std::string title = options.string("title").value_or(args.string("title").value_or("Quillet"));
    std::string body = options.string("body").value_or(args.string("body").value_or(""));
    // A desktop without a notification service is not an error to the page.
    if (state.notifications) {
      NotifyNotification* note = notify_notification_new(title.c_str(), body.c_str(), nullptr);
      GError* error = nullptr;
      if (!notify_notification_show(note, &error)) {
        log::get(log::CORE)->debug("desktop notification not shown: {}", error ? error->message : "");
        g_clear_error(&error);
      }
      g_object_unref(note);
    }
  }
  invocation.reply(std::string("null"));
}

}  // namespace quillet::shell::gtk
