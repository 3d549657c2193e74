#pragma once
// The handle of the running application, as commands ([app]) and background
// tasks get it: the shell plus the states the application manages (the history
// database connection `DbState`, ...). Copies share everything; a copy may be
// kept by a task for the life of the process.

#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

#include "platform/shell/shell.h"

namespace quillet::core {

class AppHandle {
 public:
  explicit AppHandle(shell::Shell& shell) : inner_(std::make_shared<Inner>(shell)) {}

  shell::Shell& shell() const { return inner_->shell; }

  // Makes STATE available to every command that names it; a second state of the
  // same type replaces the first.
  template <class T>
  void manage(std::shared_ptr<T> state) {
    std::lock_guard lock(inner_->mutex);
    inner_->states[std::type_index(typeid(T))] = std::move(state);
  }

  // The managed state of type T, or null when none is managed.
  template <class T>
  std::shared_ptr<T> state() const {
    std::lock_guard lock(inner_->mutex);
    auto found = inner_->states.find(std::type_index(typeid(T)));
    if (found == inner_->states.end()) return nullptr;
    return std::static_pointer_cast<T>(found->second);
  }

 private:
  struct Inner {
    explicit Inner(shell::Shell& s) : shell(s) {}
    shell::Shell& shell;
    std::mutex mutex;
    std::map<std::type_index, std::shared_ptr<void>> states;
  };
  std::shared_ptr<Inner> inner_;
};

}  // namespace quillet::core
