/*
 * Checks the table of permission keys granted to the program's windows, each of the form
 * plugin:<facility>|<command>. The table must hold 111 distinct keys split over eleven facilities
 * with fixed counts. capability_allows must then answer by exact key and exact window label: a key
 * may be granted to some labels and refused to others.
 */
#include "context/window_capability.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace quillet::context {
namespace {

TEST(WindowCapability, ElevenFacilitiesWithTheirCounts) {
  std::map<std::string, int> per_facility;
  std::set<std::string> keys;
  // Walks the table as a plain pointer range from begin to end.
  for (auto* grant = window_capability_begin(); grant != window_capability_end(); ++grant) {
    std::string key(grant->key);
    ASSERT_EQ(key.rfind("plugin:", 0), 0u) << key;
    size_t bar = key.find('|');
    ASSERT_NE(bar, std::string::npos) << key;
    // 7 is the length of plugin:, so for plugin:window|close the slice from 7 up to the bar is
    // window.
    ++per_facility[key.substr(7, bar - 7)];
    EXPECT_TRUE(keys.insert(key).second) << "duplicate " << key;
  }
  // The eleven expected counts below add up to 111: 8+3+4+5+22+16+8+1+12+4+28.
  EXPECT_EQ(keys.size(), 111u);
  std::map<std::string, int> expected = {
      {"app", 8},   {"dialog", 3}, {"event", 4},     {"image", 5}, {"menu", 22},
      {"notification", 16}, {"path", 8}, {"resources", 1}, {"tray", 12}, {"webview", 4},
      {"window", 28}};
  EXPECT_EQ(per_facility, expected);
}

TEST(WindowCapability, GrantsAndRefusals) {
  struct Case {
    const char* key;
    const char* label;
    bool allowed;
  } cases[] = {
      // queries, events, dialogs and notifications: every window of the program
      {"plugin:window|is_maximized", "main", true},
      {"plugin:window|is_minimized", "floating", true},
      {"plugin:window|internal_toggle_maximize", "main", true},
      {"plugin:event|listen", "updates", true},
      {"plugin:event|emit", "main", true},
      {"plugin:dialog|open", "updates", true},
      {"plugin:notification|notify", "updates", true},
      {"plugin:notification|request_permission", "floating", true},
      // window actions go through the program's own commands instead
      {"plugin:window|minimize", "main", false},
      {"plugin:window|start_dragging", "main", false},
      {"plugin:window|toggle_maximize", "main", false},
      {"plugin:window|close", "updates", false},
      {"plugin:window|set_position", "floating", false},
      {"plugin:window|create", "main", false},
      {"plugin:webview|create_webview", "main", false},
      {"plugin:app|app_hide", "main", false},
      // labels are exact
      {"plugin:window|is_maximized", "other", false},
      {"plugin:window|is_maximized", "Main", false},
      {"plugin:window|is_maximized", "", false},
      // keys are exact
      {"plugin:window|is_maximized ", "main", false},
      {"window|is_maximized", "main", false},
  };
  for (const auto& c : cases) {
    // Matching is byte for byte. A capital letter in the label, an empty label, a trailing space
    // in the key or a missing plugin: prefix each turns a granted pair into a refusal.
    EXPECT_EQ(capability_allows(c.key, c.label), c.allowed) << c.key << " from " << c.label;
  }
}

}  // namespace
}  // namespace quillet::context
