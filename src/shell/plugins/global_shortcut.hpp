#pragma once
// The "global-shortcut" plug-in: system-wide key combinations whose presses and releases go to
// a page channel. The front end grabs the keys (X11 key grabs); without such a display every
// registration fails with kNoShortcutBackend.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "shell/app.hpp"
#include "shell/plugins.hpp"

namespace pm::shell {

inline constexpr std::string_view kNoShortcutBackend =
    "global shortcuts need an X11 display; none is available to this application";

// A parsed accelerator ("CommandOrControl+Shift+F5", "Alt+P", "F12").
struct Accelerator {
  bool ctrl = false, shift = false, alt = false, super = false;
  std::string key;  // canonical key name: "A".."Z", "0".."9", "F1".."F24", "Space", "Enter", ...

  // "Ctrl+Shift+Alt+Super+<key>" with only the modifiers present.
  std::string canonical() const;
  // The X11 keysym name of the key ("a", "F5", "space", "Return", ...).
  std::string x11_keysym() const;
  static Result<Accelerator> parse(std::string_view text);
};

// The page's registrations: canonical accelerator → the text it was registered with and its
// channel. Managed in the app.
class RegisteredShortcuts {
 public:
  struct Entry {
    std::string text;
    std::uint32_t channel;
  };
  bool add(const std::string& canonical, Entry entry);
  bool remove(const std::string& canonical);
  std::optional<Entry> find(const std::string& canonical) const;
  std::map<std::string, Entry> all() const;
  // The index of the next message on `channel` (messages are numbered from 0 per channel).
  std::uint64_t next_index(std::uint32_t channel);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Entry> entries_;
  std::map<std::uint32_t, std::uint64_t> sent_;
};

// Commands: register {shortcuts, handler}, unregister {shortcuts}, unregister_all,
// is_registered {shortcut}. Each key event sends {shortcut, id, state: "Pressed"|"Released"}.
void register_global_shortcut_plugin(PluginRegistry& registry, App& app);

}  // namespace pm::shell
