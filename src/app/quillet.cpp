// The desktop program: the application on the WebKitGTK shell.
//
//   quillet [--automation] [paths to share...]
//
// --automation lets WebKitWebDriver drive the program: no ordinary window opens,
// the driver's session creates the main window.

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "context/app_context.h"
#include "app/startup.h"
#include "platform/folders.h"
#include "platform/shell/gtk/gtk_shell.h"

int main(int argc, char** argv) {
  quillet::shell::gtk::Options options;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::strcmp(argv[i], "--automation") == 0) {
      options.automation = true;
    } else {
      args.push_back(argv[i]);
    }
  }
  args.push_back(nullptr);
  quillet::shell::gtk::prepare_process_environment(options);

  // Local storage and caches of the pages live beside the program's data.
  auto roaming = quillet::platform::roaming_app_data_dir();
  options.web_data_folder =
      (roaming ? *roaming : std::filesystem::path(".")) / "Quillet" / "webview";
  options.app_name = quillet::context::PRODUCT_NAME;
  options.app_version = quillet::context::VERSION;
  options.app_identifier = quillet::context::IDENTIFIER;

  // Never destroyed: background tasks on other threads may still emit through
  // it while the process ends. Made before run_application starts any thread:
  // it starts GTK, which writes the environment.
  auto* shell = new quillet::shell::gtk::GtkShell(std::move(options));
  quillet::end_process(quillet::run_application(static_cast<int>(args.size() - 1), args.data(), *shell));
}
