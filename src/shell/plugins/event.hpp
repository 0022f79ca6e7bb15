#pragma once
// The "event" plug-in: the page's listeners, known by the event id "listen" answers. The
// front ends deliver every App::emit to the page, which keeps its own handlers; this table
// tells the backend who listens (the close-requested interception needs it).
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.hpp"
#include "shell/plugins.hpp"

namespace pm::shell {

class PageListeners {
 public:
  // `label` none: every emitter; else only that window.
  std::uint32_t listen(std::string event, std::optional<std::string> label, std::uint32_t handler);
  bool unlisten(std::string_view event, std::uint32_t id);
  // Whether a listener of `event` hears the window `label`.
  bool has_listener(std::string_view event, std::string_view label) const;
  std::size_t size() const;
  // Forgets every listener (the page's document was replaced).
  void clear();

 private:
  struct Entry {
    std::string event;
    std::optional<std::string> label;
    std::uint32_t handler;
  };
  mutable std::mutex mutex_;
  std::map<std::uint32_t, Entry> entries_;
  std::uint32_t next_ = 1;
};

// Commands: listen {event, target, handler} -> id; unlisten {event, eventId}; emit {event,
// payload}; emit_to {target, event, payload}. Manages a PageListeners in `app`.
void register_event_plugin(PluginRegistry& registry, App& app);

}  // namespace pm::shell
