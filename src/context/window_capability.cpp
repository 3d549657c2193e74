/*
 * Decides which shell commands a page may invoke, using one flat table of granted command keys
 * shared by a fixed set of window labels. A check first requires the window's label to be one of
 * those labels, then requires the key to appear in the table by exact string comparison. Both
 * searches are linear. The begin and end functions expose the same table as a raw pointer range
 * for callers that list the grants.
 */
#include "context/window_capability.h"

#include <algorithm>
#include <array>

namespace quillet::context {
namespace {

// The shell's default sets for its core facilities, its dialog facility and its
// notification facility: queries, events, dialogs and notifications. Window
// actions (moving, minimising, closing, creating) are deliberately absent; the
// pages use the program's own window commands for those.
constexpr std::array<CapabilityGrant, 111> kGrants{{
    {"plugin:app|bundle_type"}, {"plugin:app|identifier"}, {"plugin:app|name"},
    {"plugin:app|register_listener"}, {"plugin:app|remove_listener"},
    {"plugin:app|supports_multiple_windows"}, {"plugin:app|version"}, {"plugin:app|shell_version"},

    {"plugin:dialog|message"}, {"plugin:dialog|open"}, {"plugin:dialog|save"},

    {"plugin:event|emit"}, {"plugin:event|emit_to"}, {"plugin:event|listen"},
    {"plugin:event|unlisten"},

    {"plugin:image|from_bytes"}, {"plugin:image|from_path"}, {"plugin:image|new"},
    {"plugin:image|rgba"}, {"plugin:image|size"},

    {"plugin:menu|append"}, {"plugin:menu|create_default"}, {"plugin:menu|get"},
    {"plugin:menu|insert"}, {"plugin:menu|is_checked"}, {"plugin:menu|is_enabled"},
    {"plugin:menu|items"}, {"plugin:menu|new"}, {"plugin:menu|popup"}, {"plugin:menu|prepend"},
    {"plugin:menu|remove"}, {"plugin:menu|remove_at"}, {"plugin:menu|set_accelerator"},
    {"plugin:menu|set_as_app_menu"}, {"plugin:menu|set_as_help_menu_for_nsapp"},
    {"plugin:menu|set_as_window_menu"}, {"plugin:menu|set_as_windows_menu_for_nsapp"},
    {"plugin:menu|set_checked"}, {"plugin:menu|set_enabled"}, {"plugin:menu|set_icon"},
    {"plugin:menu|set_text"}, {"plugin:menu|text"},

    {"plugin:notification|batch"}, {"plugin:notification|cancel"},
    {"plugin:notification|check_permissions"}, {"plugin:notification|create_channel"},
    {"plugin:notification|delete_channel"}, {"plugin:notification|get_active"},
    {"plugin:notification|get_pending"}, {"plugin:notification|is_permission_granted"},
    {"plugin:notification|list_channels"}, {"plugin:notification|notify"},
    {"plugin:notification|permission_state"}, {"plugin:notification|register_action_types"},
    {"plugin:notification|register_listener"}, {"plugin:notification|remove_active"},
    {"plugin:notification|request_permission"}, {"plugin:notification|show"},

    {"plugin:path|basename"}, {"plugin:path|dirname"}, {"plugin:path|extname"},
    {"plugin:path|is_absolute"}, {"plugin:path|join"}, {"plugin:path|normalize"},
    {"plugin:path|resolve"}, {"plugin:path|resolve_directory"},

    {"plugin:resources|close"},

    {"plugin:tray|get_by_id"}, {"plugin:tray|new"}, {"plugin:tray|remove_by_id"},
    {"plugin:tray|set_icon"}, {"plugin:tray|set_icon_as_template"},
    {"plugin:tray|set_icon_with_as_template"}, {"plugin:tray|set_menu"},
    {"plugin:tray|set_show_menu_on_left_click"}, {"plugin:tray|set_temp_dir_path"},
    {"plugin:tray|set_title"}, {"plugin:tray|set_tooltip"}, {"plugin:tray|set_visible"},

    {"plugin:webview|get_all_webviews"}, {"plugin:webview|internal_toggle_devtools"},
    {"plugin:webview|webview_position"}, {"plugin:webview|webview_size"},

    {"plugin:window|activity_name"}, {"plugin:window|available_monitors"},
    {"plugin:window|current_monitor"}, {"plugin:window|cursor_position"},
    {"plugin:window|get_all_windows"}, {"plugin:window|inner_position"},
    {"plugin:window|inner_size"}, {"plugin:window|internal_toggle_maximize"},
    {"plugin:window|is_always_on_top"}, {"plugin:window|is_closable"},
    {"plugin:window|is_decorated"}, {"plugin:window|is_enabled"}, {"plugin:window|is_focused"},
    {"plugin:window|is_fullscreen"}, {"plugin:window|is_maximizable"},
    {"plugin:window|is_maximized"}, {"plugin:window|is_minimizable"},
    {"plugin:window|is_minimized"}, {"plugin:window|is_resizable"}, {"plugin:window|is_visible"},
    {"plugin:window|monitor_from_point"}, {"plugin:window|outer_position"},
    {"plugin:window|outer_size"}, {"plugin:window|primary_monitor"},
    {"plugin:window|scale_factor"}, {"plugin:window|scene_identifier"}, {"plugin:window|theme"},
    {"plugin:window|title"},
}};

// These are the only labels that pass the check. A window with any other label, including an empty
// one, is refused every shell command, even those listed in the table.
constexpr std::array<std::string_view, 3> kGrantedLabels{"floating", "main", "updates"};

}  // namespace

// Both pointers point into a namespace-scope constant array, so the range stays valid for the life
// of the process and is never empty.
const CapabilityGrant* window_capability_begin() { return kGrants.data(); }
const CapabilityGrant* window_capability_end() { return kGrants.data() + kGrants.size(); }

// The label is checked first, then the key. ("plugin:window|title", "main") is allowed.
// ("plugin:window|minimize", "main") is refused because that key is not in the table.
// ("plugin:window|title", "settings") is refused because that label is not granted. Any key
// outside the table comes back false, whatever its form.
bool capability_allows(std::string_view key, std::string_view window_label) {
  if (std::find(kGrantedLabels.begin(), kGrantedLabels.end(), window_label) ==
      kGrantedLabels.end()) {
    return false;
  }
  // The key must match a table entry exactly; a bare prefix such as "plugin:window|", or a key
  // with different case or extra spaces, matches nothing.
  return std::any_of(kGrants.begin(), kGrants.end(),
                     [&](const CapabilityGrant& grant) { return grant.key == key; });
}

}  // namespace quillet::context
