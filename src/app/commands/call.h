#pragma once
// One invocation of a program command while it is being served: the reader of
// its arguments and its one answer.
//
// Arguments are read in the order the command lists them; the first that cannot
// be read gives the whole answer, and nothing after it is read:
//
//   auto args = call.read(arg::text("ip"), arg::u16("port"));
//   if (!args) return args.take_error();
//   auto& [ip, port] = *args;
//
// Refusals read "invalid args `KEY` for command `NAME`: REASON".

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "common/result.h"
#include "json/json.h"
#include "core/app_handle.h"
#include "platform/shell/shell.h"
#include "records/update_records.h"

namespace quillet::core::commands {

// What a body answers: the JSON text of its success value, or an error text.
using Answer = Result<std::string>;

// The kinds of keyed argument and of the managed state.
namespace arg {
struct Text {
  std::string_view key;
  using type = std::string;
};
struct U16 {
  std::string_view key;
  using type = uint16_t;
};
struct I32 {
  std::string_view key;
  using type = int32_t;
};
struct TextList {
  std::string_view key;
  using type = std::vector<std::string>;
};
// Absent or null: none; an object or an array: an UpdateInfo.
struct OptionalUpdate {
  std::string_view key;
  using type = std::optional<records::UpdateInfo>;
};
// The managed state of type T ([state]); fails only when none is managed.
template <class T>
struct State {
  using type = std::shared_ptr<T>;
};

inline Text text(std::string_view key) { return {key}; }
inline U16 u16(std::string_view key) { return {key}; }
inline I32 i32(std::string_view key) { return {key}; }
inline TextList text_list(std::string_view key) { return {key}; }
inline OptionalUpdate optional_update(std::string_view key) { return {key}; }
template <class T>
State<T> state() {
  return {};
}
}  // namespace arg

class Call {
 public:
  Call(AppHandle app, shell::Invocation invocation);
  Call(Call&&) noexcept;
  Call& operator=(Call&&) = delete;
  Call(const Call&) = delete;
  // A call dropped without an answer is answered with an error, so the page's
  // promise never hangs.
  ~Call();

  const std::string& command() const { return invocation_.command; }
  // [window]: the calling window's label.
  const std::string& window() const { return invocation_.window; }
  // [app]: the running application.
  AppHandle& app() { return app_; }
  shell::Shell& shell() { return app_.shell(); }

  Result<std::string> get(const arg::Text& a);
  Result<uint16_t> get(const arg::U16& a);
  Result<int32_t> get(const arg::I32& a);
  Result<std::vector<std::string>> get(const arg::TextList& a);
  Result<std::optional<records::UpdateInfo>> get(const arg::OptionalUpdate& a);
  template <class T>
  Result<std::shared_ptr<T>> get(const arg::State<T>&) {
    if (auto s = app_.state<T>()) return s;
    return state_not_managed();
  }

  // Reads the given arguments in order (see the top of this file).
  template <class... A>
  Result<std::tuple<typename A::type...>> read(const A&... fields) {
    return read_in_order(std::index_sequence_for<A...>{}, fields...);
  }

  // Delivers the answer (once; later calls are ignored).
  void answer(Answer result);
  bool answered() const { return answered_; }

 private:
  // The member KEY of the arguments: an error for a byte payload, null when the
  // key is absent (or the arguments are not an object).
  Result<const json::Value*> member(std::string_view key);
  Error refuse(std::string_view key, std::string_view reason) const;
  Error state_not_managed() const;

  template <size_t... I, class... A>
  Result<std::tuple<typename A::type...>> read_in_order(std::index_sequence<I...>,
                                                        const A&... fields) {
    std::tuple<std::optional<typename A::type>...> got;
    std::optional<Error> error;
    auto one = [&](auto& slot, const auto& field) {
      if (error) return;
      auto r = get(field);
      if (r) slot.emplace(std::move(*r));
      else error = std::move(r).take_error();
    };
    (one(std::get<I>(got), fields), ...);
    if (error) return std::move(*error);
    return std::tuple<typename A::type...>(std::move(*std::get<I>(got))...);
  }

  AppHandle app_;
  shell::Invocation invocation_;
  bool parsed_ = false;
  json::Value args_;
  bool answered_ = false;
};

// Answers in their JSON forms.
inline std::string json_null() { return "null"; }
std::string json_text(std::string_view text);
std::string json_bool(bool value);
std::string json_text_list(const std::vector<std::string>& items);

}  // namespace quillet::core::commands
