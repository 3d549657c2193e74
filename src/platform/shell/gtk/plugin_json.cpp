/*
 * Wraps a JSON object parsed by the page's JavaScript context and reads its members with type
 * checks. Each read takes a new reference through member and releases it before returning, while
 * the object in value_ belongs to the wrapper and is released by its destructor.
 */
#include "platform/shell/gtk/plugin_json.h"

#include "json/json.h"

namespace quillet::shell::gtk {

std::string json_string(std::string_view text) {
  std::string out;
  json::write_string(out, text);
  return out;
}

PluginArgs::PluginArgs(JSCContext* context, const std::string& json)
    : context_(context), value_(nullptr) {
  JSCValue* parsed = jsc_value_new_from_json(context, json.c_str());
  // Arrays and other non-objects are dropped, so every read on them gives nothing.
  if (parsed && jsc_value_is_object(parsed) && !jsc_value_is_array(parsed)) {
    value_ = parsed;
  } else if (parsed) {
    g_object_unref(parsed);
  }
  // A parse error leaves an exception on the context; it is of no further use.
  jsc_context_clear_exception(context);
}

PluginArgs::PluginArgs(JSCContext* context, JSCValue* value) : context_(context), value_(value) {}

PluginArgs::PluginArgs(PluginArgs&& other) noexcept
    : context_(other.context_), value_(other.value_) {
  // The moved-from wrapper gives up the object, so only one destructor releases it.
  other.value_ = nullptr;
}

PluginArgs::~PluginArgs() {
  if (value_) g_object_unref(value_);
}

JSCValue* PluginArgs::member(const char* key) const {
  if (!value_ || !jsc_value_object_has_property(value_, key)) return nullptr;
  return jsc_value_object_get_property(value_, key);
}

std::optional<std::string> PluginArgs::string(const char* key) const {
  JSCValue* v = member(key);
  if (!v) return std::nullopt;
  std::optional<std::string> result;
  if (jsc_value_is_string(v)) {
    char* text = jsc_value_to_string(v);
    result = text;
    g_free(text);
  }
  g_object_unref(v);
  return result;
}

std::optional<bool> PluginArgs::boolean(const char* key) const {
  JSCValue* v = member(key);
  if (!v) return std::nullopt;
  std::optional<bool> result;
  if (jsc_value_is_boolean(v)) result = jsc_value_to_boolean(v);
  g_object_unref(v);
  return result;
}

std::optional<std::string> PluginArgs::raw(const char* key) const {
  JSCValue* v = member(key);
  if (!v) return std::nullopt;
  std::optional<std::string> result;
  if (!jsc_value_is_undefined(v)) {
    // Any defined member becomes JSON text: {"a":1} stays an object literal, and a null member
    // gives "null".
    char* text = jsc_value_to_json(v, 0);
    if (text) result = text;
    g_free(text);
  }
  g_object_unref(v);
  return result;
}

PluginArgs PluginArgs::object(const char* key) const {
  JSCValue* v = member(key);
  // The returned wrapper takes over v's reference.
  if (v && jsc_value_is_object(v) && !jsc_value_is_array(v)) return PluginArgs(context_, v);
  if (v) g_object_unref(v);
  return PluginArgs(context_, static_cast<JSCValue*>(nullptr));
}

}  // namespace quillet::shell::gtk
