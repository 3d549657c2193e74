#pragma once
// A file manager for unit tests (header-only): records every request, and
// answers each kind with the outcome the test set.
//
//   quillet::test::FakeFileManager fm;
//   fm.show_result = quillet::fail("no session bus");
//   ... code under test ...
//   EXPECT_EQ(fm.calls(), (std::vector<std::string>{"show file /a/b.txt", "open /a"}));

#include <mutex>
#include <string>
#include <vector>

#include "platform/desktop/file_manager.h"

namespace quillet::test {

class FakeFileManager : public platform::FileManager {
 public:
  Status show_result;  // success unless set
  Status open_result;

  // "show file PATH", "show folder PATH", "open PATH", in call order.
  std::vector<std::string> calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }

  Status show(const std::filesystem::path& item, bool is_folder) override {
    record(std::string("show ") + (is_folder ? "folder " : "file ") + item.string());
    return show_result;
  }
  Status open_folder(const std::filesystem::path& folder) override {
    record("open " + folder.string());
    return open_result;
  }

 private:
  void record(std::string call) {
    std::lock_guard lock(mu_);
    calls_.push_back(std::move(call));
  }
  std::mutex mu_;
  std::vector<std::string> calls_;
};

}  // namespace quillet::test
