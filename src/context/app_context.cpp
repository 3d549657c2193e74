/*
 * Fills an AppContext from compile-time constants: the identity strings, the one main window, the
 * bundle icon list, package details with a version parsed from VERSION, and a pointer to the
 * built-in window icon.
 */
#include "context/app_context.h"

#include <charconv>

#include "context/window_icon.h"

namespace quillet::context {
namespace {

// Parses "MAJOR.MINOR.PATCH"; the built-in version text always parses.
SemVer parse_version(std::string_view text) {
  SemVer v;
  // Each part is read with from_chars, then the character after it is skipped. For "1.1.0" this
  // gives 1, 1 and 0, and the last read reaches the end, so p stays at end. A part that fails to
  // parse keeps its 0.
  unsigned* parts[] = {&v.major, &v.minor, &v.patch};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (unsigned* part : parts) {
    auto [next, ec] = std::from_chars(p, end, *part);
    (void)ec;
    p = next < end ? next + 1 : end;
  }
  return v;
}

}  // namespace

std::string SemVer::text() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

WindowConfig main_window_config() {
  WindowConfig w;
  w.label = "main";
  w.url = "index.html";
  w.title = PRODUCT_NAME;
  w.width = 1000;
  w.height = 700;
  w.min_width = 1000;
  w.min_height = 720;
  w.center = false;
  // The page draws its own frame and title bar.
  w.decorations = false;
  w.theme = "dark";
  w.visible = true;
  w.focused = true;
  w.resizable = true;
  w.maximizable = true;
  w.minimizable = true;
  w.closable = true;
  w.shadow = true;
  w.transparent = false;
  w.always_on_top = false;
  w.skip_taskbar = false;
  w.file_drop = true;
  return w;
}

AppContext build_context() {
  AppContext ctx;
  ctx.config.product_name = PRODUCT_NAME;
  ctx.config.version = VERSION;
  ctx.config.identifier = IDENTIFIER;
  ctx.config.windows.push_back(main_window_config());
  ctx.config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                             "icons/icon.icns", "icons/icon.ico"};
  ctx.package.name = PRODUCT_NAME;
  ctx.package.version = parse_version(VERSION);
  ctx.package.authors = "Corvantel";
  ctx.package.description = "A production offline Wi-Fi file sharing platform";
  ctx.package.package_name = "quillet-desktop";
  // Points at the built-in icon data rather than copying its 4096 bytes.
  ctx.window_icon = &DEFAULT_WINDOW_ICON;

  return ctx;
}

}  // namespace quillet::context
