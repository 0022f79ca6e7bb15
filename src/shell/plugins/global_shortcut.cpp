#include "shell/plugins/global_shortcut.hpp"

#include <algorithm>
#include <cctype>

#include "core/json/read.hpp"
#include "shell/bridge_contract.hpp"
#include "shell/plugins/support.hpp"

namespace pm::shell {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

struct NamedKey {
  std::string_view name;     // canonical
  std::string_view keysym;   // X11
  std::initializer_list<std::string_view> aliases;  // lower case
};

const NamedKey kNamedKeys[] = {
    {"Space", "space", {"space"}},
    {"Enter", "Return", {"enter", "return"}},
    {"Escape", "Escape", {"escape", "esc"}},
    {"Tab", "Tab", {"tab"}},
    {"Backspace", "BackSpace", {"backspace"}},
    {"Delete", "Delete", {"delete", "del"}},
    {"Insert", "Insert", {"insert"}},
    {"Home", "Home", {"home"}},
    {"End", "End", {"end"}},
    {"PageUp", "Prior", {"pageup"}},
    {"PageDown", "Next", {"pagedown"}},
    {"Up", "Up", {"up", "arrowup"}},
    {"Down", "Down", {"down", "arrowdown"}},
    {"Left", "Left", {"left", "arrowleft"}},
    {"Right", "Right", {"right", "arrowright"}},
    {"Plus", "plus", {"plus", "+"}},
    {"Minus", "minus", {"minus", "-"}},
    {"Pause", "Pause", {"pause"}},
    {"PrintScreen", "Print", {"printscreen"}},
};

}  // namespace

std::string Accelerator::canonical() const {
  std::string s;
  if (ctrl) s += "Ctrl+";
  if (shift) s += "Shift+";
  if (alt) s += "Alt+";
  if (super) s += "Super+";
  return s + key;
}

std::string Accelerator::x11_keysym() const {
  for (const auto& k : kNamedKeys)
    if (k.name == key) return std::string(k.keysym);
  if (key.size() == 1) return lower(key);
  return key;  // F1 … F24
}

Result<Accelerator> Accelerator::parse(std::string_view text) {
  Accelerator a;
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // "+" alone (or at the end, "Ctrl++") is the plus key.
  while (start <= text.size()) {
    auto plus = text.find('+', start);
    if (plus == start && plus + 1 == text.size()) {
      parts.push_back(text.substr(start, 1));
      break;
    }
    if (plus == std::string_view::npos) {
      parts.push_back(text.substr(start));
      break;
    }
    parts.push_back(text.substr(start, plus - start));
    start = plus + 1;
  }
  const auto bad = [&] { return Failure{"Couldn't recognize \"" + std::string(text) + "\" as a valid shortcut"}; };
  if (parts.empty()) return bad();
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const auto m = lower(parts[i]);
    if (m == "commandorcontrol" || m == "cmdorctrl" || m == "commandorctrl" || m == "cmdorcontrol" ||
        m == "control" || m == "ctrl")
      a.ctrl = true;
    else if (m == "shift") a.shift = true;
    else if (m == "alt" || m == "option") a.alt = true;
    else if (m == "super" || m == "meta" || m == "command" || m == "cmd") a.super = true;
    else return bad();
  }
  const auto key = lower(parts.back());
  if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0]))) {
    a.key = std::string(1, char(std::toupper(static_cast<unsigned char>(key[0]))));
  } else if (key.size() >= 2 && key[0] == 'f' && std::all_of(key.begin() + 1, key.end(), ::isdigit) &&
             key.size() <= 3 && std::stoi(key.substr(1)) >= 1 && std::stoi(key.substr(1)) <= 24) {
    a.key = "F" + key.substr(1);
  } else {
    for (const auto& k : kNamedKeys)
      if (std::find(k.aliases.begin(), k.aliases.end(), key) != k.aliases.end()) a.key = std::string(k.name);
    if (a.key.empty()) return bad();
  }
  return a;
}

bool RegisteredShortcuts::add(const std::string& canonical, Entry entry) {
  std::lock_guard lock(mutex_);
  return entries_.emplace(canonical, std::move(entry)).second;
}
bool RegisteredShortcuts::remove(const std::string& canonical) {
  std::lock_guard lock(mutex_);
  return entries_.erase(canonical) != 0;
}
std::optional<RegisteredShortcuts::Entry> RegisteredShortcuts::find(const std::string& canonical) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(canonical);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}
std::map<std::string, RegisteredShortcuts::Entry> RegisteredShortcuts::all() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

std::uint64_t RegisteredShortcuts::next_index(std::uint32_t channel) {
  std::lock_guard lock(mutex_);
  return sent_[channel]++;
}

namespace {

using plugin_support::args;

Result<std::vector<std::pair<std::string, Accelerator>>> shortcut_list(const json::Value& a) {
  auto it = a.find("shortcuts");
  if (it == a.end() || !it->is_array()) return Failure{"invalid args `shortcuts`: expected a sequence"};
  std::vector<std::pair<std::string, Accelerator>> list;
  for (const auto& s : *it) {
    if (!s.is_string()) return Failure{"invalid args `shortcuts`: expected a sequence of strings"};
    auto acc = Accelerator::parse(s.get<std::string>());
    if (!acc.ok()) return Failure{acc.error()};
    list.emplace_back(s.get<std::string>(), acc.value());
  }
  return list;
}

// Connects the front end's key events to the page channels, once per backend.
void attach_handler(ShortcutBackend& backend, const AppHandle& app, std::shared_ptr<RegisteredShortcuts> registered) {
  std::weak_ptr<App> weak = app;
  backend.set_handler([weak, registered](const std::string& canonical, KeyState state) {
    auto app = weak.lock();
    auto entry = registered->find(canonical);
    if (!app || !entry) return;
    contract::ChannelSender(app, entry->channel)
        .send_at(registered->next_index(entry->channel), json::Value{{"shortcut", entry->text},
                               {"id", std::hash<std::string>{}(canonical) & 0xFFFFFFFFu},
                               {"state", state == KeyState::Pressed ? "Pressed" : "Released"}});
  });
}

}  // namespace

void register_global_shortcut_plugin(PluginRegistry& registry, App& app) {
  auto registered = std::make_shared<RegisteredShortcuts>();
  app.states().manage(registered);
  Plugin p{"global-shortcut", {}};
  p.commands["register"] = [registered](Invocation inv) {
    const json::Value a = args(inv);
    auto list = shortcut_list(a);
    if (!list.ok()) return plugin_support::answer(inv, Result<json::Value>(Failure{list.error()}));
    std::uint32_t channel = 0;
    try {
      channel = json::read_channel(a.contains("handler") ? a["handler"] : json::Value(nullptr));
    } catch (const std::exception& e) {
      return plugin_support::answer(inv, Result<json::Value>(Failure{std::string("invalid args `handler`: ") + e.what()}));
    }
    AppHandle app = inv.app;
    plugin_support::on_main(std::move(inv), [app, registered, list = list.value(), channel](Host& host) -> Result<json::Value> {
      auto* backend = host.shortcuts();
      if (!backend) return Failure{std::string(kNoShortcutBackend)};
      attach_handler(*backend, app, registered);
      for (const auto& [text, acc] : list) {
        const auto canonical = acc.canonical();
        if (registered->find(canonical)) return Failure{"the shortcut \"" + text + "\" is already registered"};
        auto grabbed = backend->grab(canonical);
        if (!grabbed.ok()) return Failure{grabbed.error()};
        registered->add(canonical, {text, channel});
      }
      return json::Value(nullptr);
    });
  };
  p.commands["unregister"] = [registered](Invocation inv) {
    auto list = shortcut_list(args(inv));
    if (!list.ok()) return plugin_support::answer(inv, Result<json::Value>(Failure{list.error()}));
    plugin_support::on_main(std::move(inv), [registered, list = list.value()](Host& host) -> Result<json::Value> {
      for (const auto& [text, acc] : list) {
        const auto canonical = acc.canonical();
        if (!registered->remove(canonical)) continue;
        if (auto* backend = host.shortcuts()) backend->ungrab(canonical);
      }
      return json::Value(nullptr);
    });
  };
  p.commands["unregister_all"] = [registered](Invocation inv) {
    plugin_support::on_main(std::move(inv), [registered](Host& host) -> Result<json::Value> {
      for (const auto& [canonical, entry] : registered->all()) {
        registered->remove(canonical);
        if (auto* backend = host.shortcuts()) backend->ungrab(canonical);
      }
      return json::Value(nullptr);
    });
  };
  p.commands["is_registered"] = [registered](Invocation inv) {
    auto text = plugin_support::string_arg(args(inv), "shortcut");
    if (!text) return plugin_support::answer(inv, Result<json::Value>(Failure{"invalid args `shortcut`: expected a string"}));
    auto acc = Accelerator::parse(*text);
    if (!acc.ok()) return plugin_support::answer(inv, Result<json::Value>(Failure{acc.error()}));
    inv.responder.respond(Answer::success(registered->find(acc.value().canonical()).has_value()));
  };
  plugin_support::add_closed_commands(p.commands, {"register_all"});
  registry.add(std::move(p));
}

}  // namespace pm::shell
