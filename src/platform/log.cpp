/*
 * Builds one spdlog logger per target on demand, all sharing a single stderr sink. Each logger's
 * level comes from a filter parsed once from QUILLET_LOG. The filter holds a fallback level and
 * per-prefix levels, and level_for picks the longest matching prefix. A mutex serialises setup and
 * logger creation, so two threads asking for the same new target register it only once.
 */
#include "platform/log.h"

#include <spdlog/sinks/stdout_sinks.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <string_view>

namespace quillet::log {
namespace {

struct Filter {
  spdlog::level::level_enum fallback = spdlog::level::err;
  std::map<std::string, spdlog::level::level_enum, std::less<>> by_target;

  // The most specific target prefix wins ("a::b=debug" covers "a::b::c").
  spdlog::level::level_enum level_for(std::string_view target) const {
    spdlog::level::level_enum best = fallback;
    size_t best_len = 0;
    for (const auto& [prefix, level] : by_target) {
      // A prefix matches the whole target, or a leading part that ends at a "::" boundary: "a::b"
      // covers "a::b::c" but not "a::bc".
      bool matches = target == prefix ||
                     (target.size() > prefix.size() && target.substr(0, prefix.size()) == prefix &&
                      target.substr(prefix.size(), 2) == "::");
      if (matches && prefix.size() >= best_len) {
        best = level;
        best_len = prefix.size();
      }
    }
    return best;
  }
};

std::optional<spdlog::level::level_enum> parse_level(std::string_view text) {
  auto level = spdlog::level::from_str(std::string(text));
  // from_str answers "off" for anything it does not know; accept "off" only when asked for.
  if (level == spdlog::level::off && text != "off") return std::nullopt;
  return level;
}

Filter parse_filter(const char* text) {
  Filter filter;
  if (!text) return filter;
  std::string_view rest(text);
  while (!rest.empty()) {
    size_t comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    // Empty items from ",," or a trailing comma are skipped.
    if (item.empty()) continue;
    size_t eq = item.find('=');
    if (eq == std::string_view::npos) {
      // Example: "warn,quillet_desktop::transfer=debug" sets fallback warn and adds one target
      // entry; a later bare level overrides an earlier one.
      if (auto level = parse_level(item)) filter.fallback = *level;
    } else if (auto level = parse_level(item.substr(eq + 1))) {
      filter.by_target[std::string(item.substr(0, eq))] = *level;
    }
  }
  return filter;
}

std::mutex& mutex() {
  static std::mutex m;
  return m;
}

Filter& filter() {
  // Parsed on the first call and never again, so changing QUILLET_LOG afterwards has no effect.
  static Filter f = parse_filter(std::getenv("QUILLET_LOG"));
  return f;
}

}  // namespace

void setup() {
  std::lock_guard lock(mutex());
  (void)filter();
}

std::shared_ptr<spdlog::logger> get(const std::string& target) {
  std::lock_guard lock(mutex());
  if (auto existing = spdlog::get(target)) return existing;
  // Created once, so every logger writes through the same multithreaded stderr sink.
  static auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  auto logger = std::make_shared<spdlog::logger>(target, sink);
  logger->set_pattern("[%Y-%m-%dT%H:%M:%S.%e %^%l%$ %n] %v");
  // The level is fixed when the logger is created; a logger that already exists keeps its level.
  logger->set_level(filter().level_for(target));
  // Flushing at trace or above means every message that is logged is flushed at once.
  logger->flush_on(spdlog::level::trace);
  spdlog::register_logger(logger);
  return logger;
}

}  // namespace quillet::log
