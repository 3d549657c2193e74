// The headless shell's own command-line options: the automation socket, the
// monitor the window models are placed on and the hold on start-up.

#include <charconv>
#include <cmath>

#include "platform/shell/headless/command_line.h"

namespace quillet::shell::headless {

// Fields that the text does not give keep the values a default Monitor holds. The first '+' starts
// the origin, so "1920x1080@1+-1920+0" gives origin "-1920+0", x -1920, y 0, and size
// "1920x1080@1".
Result<Monitor> parse_monitor(std::string_view text) {
  auto bad = [&] {
    return fail("invalid monitor \"" + std::string(text) + "\": expected WxH@S or WxH@S+X+Y");
  };
  Monitor m;
  // The origin, when given, is the last part: "+X+Y" with X and Y signed.
  std::string_view size = text;
  if (size_t plus = text.find('+'); plus != std::string_view::npos) {
    std::string_view origin = text.substr(plus + 1);
    size_t second = origin.find('+');
    if (second == std::string_view::npos) return bad();
    // The whole text must be a number: empty text and trailing characters fail. from_chars takes a
    // leading '-' but not '+', so "+1+2+3" fails at "2+3".
    auto parse_i32 = [](std::string_view s, int32_t& out) {
      auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
      return !s.empty() && ec == std::errc() && end == s.data() + s.size();
    };
    if (!parse_i32(origin.substr(0, second), m.x) || !parse_i32(origin.substr(second + 1), m.y)) {
      return bad();
    }
    size = text.substr(0, plus);
  }
  size_t x = size.find('x');
  if (x == std::string_view::npos) return bad();
  size_t at = size.find('@', x);
  std::string_view w = size.substr(0, x);
  std::string_view h = size.substr(x + 1, at == std::string_view::npos ? std::string_view::npos : at - x - 1);
  // Zero and empty sizes are rejected. An unsigned from_chars also refuses a '-' sign, so negative
  // sizes fail too.
  auto parse_u32 = [](std::string_view s, uint32_t& out) {
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size() && out > 0;
  };
  if (!parse_u32(w, m.width) || !parse_u32(h, m.height)) return bad();
  if (at != std::string_view::npos) {
    std::string_view s = size.substr(at + 1);
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), m.scale);
    // from_chars can parse "inf" and "nan". The !(scale > 0) test rejects NaN and the isfinite
    // test rejects infinity.
    if (ec != std::errc() || end != s.data() + s.size() || !(m.scale > 0) || !std::isfinite(m.scale)) {
      return bad();
    }
  }
  return m;
}

// Argument 0 is never taken as an option, so the program path always lands first in args. When an
// option appears twice, the later occurrence overwrites the earlier.
Result<CommandLine> parse_command_line(int argc, const char* const* argv) {
  CommandLine out;
  for (int i = 0; i < argc; ++i) {
    std::string_view arg = argv[i];
    // nullopt means the argument is not this option; a Result holding an error means it is, but
    // its value is missing. "--name value" consumes the next argument even when that argument
    // starts with "--".
    auto value_of = [&](std::string_view name) -> std::optional<Result<std::string>> {
      if (i == 0) return std::nullopt;
      if (arg == name) {
        if (i + 1 >= argc) return Result<std::string>(fail(std::string(name) + " needs a value"));
        return Result<std::string>(std::string(argv[++i]));
      }
      if (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=') {
        return Result<std::string>(std::string(arg.substr(name.size() + 1)));
      }
      return std::nullopt;
    };
    if (auto socket = value_of("--automation-socket")) {
      if (!*socket) return std::move(*socket).take_error();
      // This rejects "--automation-socket=", whose value is empty.
      if ((*socket)->empty()) return fail("--automation-socket needs a path");
      out.options.automation_socket = std::filesystem::path(**socket);
    } else if (auto hold = value_of("--hold-start")) {
      if (!*hold) return std::move(*hold).take_error();
      if ((*hold)->empty()) return fail("--hold-start needs a path");
      out.options.hold_start = std::filesystem::path(**hold);
    } else if (auto monitor = value_of("--monitor")) {
      if (!*monitor) return std::move(*monitor).take_error();
      // "none" turns the monitor off; a later --monitor WxH turns it back on.
      if (**monitor == "none") {
        out.options.has_monitor = false;
        continue;
      }
      out.options.has_monitor = true;
      auto parsed = parse_monitor(**monitor);
      if (!parsed) return std::move(parsed).take_error();
      out.options.monitor = *parsed;
    } else {
      // Unknown arguments, including unknown --options, pass through unchanged and in order.
      out.args.emplace_back(arg);
    }
  }
  return out;
}

}  // namespace quillet::shell::headless
