#include "platform/desktop/file_manager.h"

#include "platform/desktop/session_bus.h"
#include "platform/process.h"

namespace quillet::platform {
namespace {

// Long enough for a file manager that the bus starts on demand; the caller (a
// worker, never the thread of the windows) waits this long at most when none
// answers.
constexpr std::chrono::milliseconds kAnswerLimit{3000};

class DesktopFileManager final : public FileManager {
 public:
  Status show(const std::filesystem::path& item, bool is_folder) override {
    auto address = session_bus_address();
    if (!address) return fail("no session bus");
    auto uri = file_uri(item);
    if (!uri) return std::move(uri).take_error();
    return call_file_manager(*address, is_folder ? "ShowFolders" : "ShowItems", {*uri},
                             kAnswerLimit);
  }

  Status open_folder(const std::filesystem::path& folder) override {
    return spawn_detached("xdg-open", {folder.string()});
  }
};

}  // namespace

FileManager& desktop_file_manager() {
  static FileManager* instance = new DesktopFileManager();
  return *instance;
}

}  // namespace quillet::platform
