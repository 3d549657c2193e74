// The shell's dialogs, modal to the calling window: a message with its
// buttons (answering whether the user agreed), and the desktop's file chooser
// to open files or a folder or to save (answering the path or paths, or null
// when cancelled). The answer comes when the user has closed the dialog.

#include <gtk/gtk.h>

#include <memory>
#include <vector>

#include "platform/shell/gtk/plugin_families.h"

namespace quillet::shell::gtk {

// Takes the invocation by value: its reply moves to the heap and is answered from the response
// signal, after this function has returned.
void plugin_dialog(ShellState& state, const std::string& command, PluginArgs& args,
                   Invocation invocation) {
  Window* window = state.find(invocation.window);
  // When the calling window is no longer known, the dialog has no parent.
  GtkWindow* parent = window ? GTK_WINDOW(window->widget) : nullptr;
  if (command == "message") {
    std::string message = args.string("message").value_or("");
    std::string title = args.string("title").value_or("");
    std::string buttons = args.string("buttons").value_or("Ok");
    // Any value other than "YesNo" or "OkCancel" gives a lone OK button.
    GtkButtonsType type = buttons == "YesNo"      ? GTK_BUTTONS_YES_NO
                          : buttons == "OkCancel" ? GTK_BUTTONS_OK_CANCEL
                                                  : GTK_BUTTONS_OK;
    GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, type,
                                               "%s", message.c_str());
    if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    // The response handler takes over this holder, answers through it and frees it.
    auto* pending = new Reply(std::move(invocation.reply));
    g_signal_connect(dialog, "response",
                     G_CALLBACK(+[](GtkDialog* d, gint response, gpointer p) {
                       std::unique_ptr<Reply> reply(static_cast<Reply*>(p));
                       // Only OK or Yes count as agreement; No, Cancel or closing the dialog
                       // answers false.
                       bool yes = response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES;
                       (*reply)(std::string(yes ? "true" : "false"));
                       gtk_widget_destroy(GTK_WIDGET(d));
                     }),
                     pending);
    gtk_widget_show(dialog);
    return;
  }
  bool save = command == "save";
  PluginArgs options = args.object("options");
  bool directory = options.boolean("directory").value_or(false);
  bool multiple = options.boolean("multiple").value_or(false);
  std::string title = options.string("title").value_or("");
  // Saving wins over directory; directory without saving selects a folder.
  GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title.empty() ? nullptr : title.c_str(), parent, action, nullptr, nullptr);
  GtkFileChooser* file_chooser = GTK_FILE_CHOOSER(chooser);
  // Several files can be picked only when opening.
  gtk_file_chooser_set_select_multiple(file_chooser, multiple && !save);
  // When saving, defaultPath is the proposed file name; otherwise it is the folder to start in.
  if (auto path = options.string("defaultPath")) {
    if (save) {
      gtk_file_chooser_set_current_name(file_chooser, path->c_str());
    } else {
      gtk_file_chooser_set_current_folder(file_chooser, path->c_str());
    }
  }
  struct Pending {
    Reply reply;
    bool multiple;
  };
  // Records the effective choice, so the answer's shape matches what the chooser allowed.
  auto* pending = new Pending{std::move(invocation.reply), multiple && !save};
  g_signal_connect(chooser, "response",
                   G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer p) {
                     std::unique_ptr<Pending> pending(static_cast<Pending*>(p));
                     std::string answer = "null";
                     // Any response but accept answers null.
                     if (response == GTK_RESPONSE_ACCEPT) {
                       GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                       std::vector<std::string> paths;
                       for (GSList* it = files; it; it = it->next) {
                         paths.emplace_back(static_cast<char*>(it->data));
                       }
                       g_slist_free_full(files, g_free);
                       // Multiple picks always answer an array, possibly "[]"; a single pick
                       // answers the first path, or null. Example: two files give ["/a","/b"].
                       if (pending->multiple) {
                         answer = "[";
                         for (size_t i = 0; i < paths.size(); ++i) {
                           answer += (i ? "," : "") + json_string(paths[i]);
                         }
                         answer += "]";
                       } else if (!paths.empty()) {
                         answer = json_string(paths.front());
                       }
                     }
                     pending->reply(answer);
                     // Releases the chooser's reference from gtk_file_chooser_native_new, after
                     // the page has been answered.
                     g_object_unref(dialog);
                   }),
                   pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace quillet::shell::gtk
