/*
 * Flattens a table of granted commands, grouped by plug-in, into one set of "plug-in|command"
 * strings and answers permission questions by looking the joined name up in it. The set is built
 * on first use and is not changed afterwards, so lookups share it without a lock. Installing only
 * gives the registry the check function; a call passes when exactly its pair of names is in the
 * table.
 */
#include "shell/plugins/permissions.hpp"

#include <initializer_list>

namespace pm::shell {
namespace {

// Holds views only: copying a Group copies the reference to its command names, not the names. That
// works for kGrant, whose arrays live as long as the program.
struct Group {
  std::string_view plugin;
  std::initializer_list<std::string_view> commands;
};

// The granted commands by plug-in (the core groups are addressed without a prefix).
const Group kGrant[] = {
    {"app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
      "shell_version", "version"}},
    {"dialog", {"message", "open", "save"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"global-shortcut", {"is_registered", "register", "unregister"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"log", {"log"}},
    {"menu",
     {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
      "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
      "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
      "text"}},
    {"notification",
     {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active", "get_pending",
      "is_permission_granted", "list_channels", "notify", "permission_state", "register_action_types",
      "register_listener", "remove_active", "request_permission", "show"}},
    {"oauth", {"cancel", "start"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"process", {"restart"}},
    {"resources", {"close"}},
    {"shell", {"open"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
    {"updater", {"check", "download", "download_and_install", "install"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window",
     {// read-only queries and the maximize toggle
      "activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
      "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated",
      "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
      "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
      "primary_monitor", "scale_factor", "scene_identifier", "theme", "title",
      // the extra operations of the main window
      "close", "destroy", "request_user_attention", "set_focus", "set_position", "set_size", "set_title", "show",
      "start_dragging", "unminimize"}},
};

}  // namespace

const std::set<std::string, std::less<>>& allowed_plugin_commands() {
  // A function-local static is initialised once even when several threads make the first call, and
  // the reference returned stays valid until the program's static objects are destroyed.
  static const auto table = [] {
    std::set<std::string, std::less<>> all;
    // The group {"process", {"restart"}} becomes "process|restart". No "process|exit" is added, so
    // that command is refused although its plug-in registers it.
    for (const auto& [plugin, commands] : kGrant)
      for (auto command : commands) all.insert(std::string(plugin) + "|" + std::string(command));
    return all;
  }();
  return table;
}

// An unknown plug-in needs no case of its own: its key is simply not found. Table names contain no
// "|", so a name that brings an extra bar along cannot match another pair.
bool is_plugin_command_allowed(std::string_view plugin, std::string_view command) {
  std::string key;
  // The extra one is for the bar: "log" and "log" need 3 + 3 + 1 = 7 characters.
  key.reserve(plugin.size() + command.size() + 1);
  key.append(plugin).append("|").append(command);
  return allowed_plugin_commands().count(key) != 0;
}

void install_permissions(PluginRegistry& registry) { registry.set_permission(&is_plugin_command_allowed); }

}  // namespace pm::shell
