#include "shell/plugins/event.hpp"

#include <cctype>

#include "shell/plugins/support.hpp"

namespace pm::shell {

std::uint32_t PageListeners::listen(std::string event, std::optional<std::string> label, std::uint32_t handler) {
  std::lock_guard lock(mutex_);
  const std::uint32_t id = next_++;
  entries_.emplace(id, Entry{std::move(event), std::move(label), handler});
  return id;
}

bool PageListeners::unlisten(std::string_view event, std::uint32_t id) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  if (it == entries_.end() || it->second.event != event) return false;
  entries_.erase(it);
  return true;
}

bool PageListeners::has_listener(std::string_view event, std::string_view label) const {
  std::lock_guard lock(mutex_);
  for (const auto& [id, e] : entries_)
    if (e.event == event && (!e.label || *e.label == label)) return true;
  return false;
}

void PageListeners::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

std::size_t PageListeners::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

namespace {

using plugin_support::args;
using plugin_support::string_arg;

// Event names: letters, digits, "-", "/", ":" and "_", as the page layer allows them.
bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (!(std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
  return true;
}

Result<std::string> event_arg(const json::Value& a) {
  auto name = string_arg(a, "event");
  if (!name) return Failure{"missing event name"};
  if (!valid_event_name(*name))
    return Failure{"Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."};
  return *name;
}

// {kind: "Any"} | {kind: "AnyLabel", label} | {kind: "Window"|"Webview"|..., label}; absent = Any.
std::optional<std::string> target_label(const json::Value& a) {
  auto it = a.find("target");
  if (it == a.end() || !it->is_object()) return std::nullopt;
  auto kind = string_arg(*it, "kind");
  if (!kind || *kind == "Any") return std::nullopt;
  return string_arg(*it, "label");
}

}  // namespace

void register_event_plugin(PluginRegistry& registry, App& app) {
  auto listeners = std::make_shared<PageListeners>();
  app.states().manage(listeners);
  Plugin p{"event", {}};
  p.commands["listen"] = [listeners](Invocation inv) {
    const auto& a = args(inv);
    auto name = event_arg(a);
    if (!name.ok()) return plugin_support::answer(inv, Result<json::Value>(Failure{name.error()}));
    auto handler = a.find("handler");
    if (handler == a.end() || !handler->is_number_integer() || handler->get<long long>() < 0)
      return plugin_support::answer(inv, Result<json::Value>(Failure{"missing handler id"}));
    const auto id = listeners->listen(*name, target_label(a), handler->get<std::uint32_t>());
    inv.responder.respond(Answer::success(id));
  };
  p.commands["unlisten"] = [listeners](Invocation inv) {
    const auto& a = args(inv);
    auto name = event_arg(a);
    if (!name.ok()) return plugin_support::answer(inv, Result<json::Value>(Failure{name.error()}));
    auto id = a.find("eventId");
    if (id == a.end() || !id->is_number_integer() || id->get<long long>() < 0)
      return plugin_support::answer(inv, Result<json::Value>(Failure{"missing eventId"}));
    listeners->unlisten(*name, id->get<std::uint32_t>());
    inv.responder.respond(Answer::success(nullptr));
  };
  auto emit = [](Invocation inv) {
    const auto& a = args(inv);
    auto name = event_arg(a);
    if (!name.ok()) return plugin_support::answer(inv, Result<json::Value>(Failure{name.error()}));
    auto payload = a.find("payload");
    if (inv.app) inv.app->emit(*name, payload == a.end() ? json::Value(nullptr) : *payload);
    inv.responder.respond(Answer::success(nullptr));
  };
  p.commands["emit"] = emit;
  p.commands["emit_to"] = emit;  // one web view: every target is the page
  registry.add(std::move(p));
}

}  // namespace pm::shell
