#pragma once
// Small JSON helpers for the shell's own commands: reading their arguments
// (through the JavaScript engine's JSON parser, which the shell has at hand)
// and writing JSON string literals.

#include <jsc/jsc.h>

#include <optional>
#include <string>
#include <string_view>

namespace quillet::shell::gtk {

// A JSON string literal for any UTF-8 text.
std::string json_string(std::string_view text);

// The arguments of a shell command: a JSON object, or nothing when the text is
// not one. Reads never fail; a missing or mistyped member reads as nothing.
class PluginArgs {
 public:
  PluginArgs(JSCContext* context, const std::string& json);
  PluginArgs(const PluginArgs&) = delete;
  PluginArgs& operator=(const PluginArgs&) = delete;
  PluginArgs(PluginArgs&& other) noexcept;
  ~PluginArgs();

  std::optional<std::string> string(const char* key) const;
  std::optional<bool> boolean(const char* key) const;
  // The member as JSON text (objects, arrays, numbers, ...).
  std::optional<std::string> raw(const char* key) const;
  // A member object (empty arguments when absent).
  PluginArgs object(const char* key) const;

 private:
  PluginArgs(JSCContext* context, JSCValue* value);
  JSCValue* member(const char* key) const;  // new reference or nullptr

  JSCContext* context_;
  JSCValue* value_;  // an object, or nullptr
};

}  // namespace quillet::shell::gtk
