#pragma once
// The running application as the subsystems see it: its managed states and the events it sends
// to the page and to backend-side listeners. The shell's application object (shell/app.hpp)
// is one, with the page's calls on top; front ends attach themselves as event sinks.
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/value.hpp"
#include "core/runtime/state_registry.hpp"

namespace pm::runtime {

struct Event {
  std::string name;
  json::Value payload;
};

class AppCore {
 public:
  using EventSink = std::function<void(const Event&)>;

  virtual ~AppCore() = default;

  StateRegistry& states() { return states_; }
  const StateRegistry& states() const { return states_; }

  // Sends an event to every sink (the page's listeners, backend listeners, test recorders).
  void emit(std::string_view name, json::Value payload);

  std::size_t add_event_sink(EventSink sink);
  void remove_event_sink(std::size_t id);

 private:
  void deliver(const Event& event);

  StateRegistry states_;
  std::mutex sinks_mutex_;
  std::vector<std::pair<std::size_t, std::shared_ptr<EventSink>>> sinks_;
  std::size_t next_sink_ = 1;
};

using AppCoreHandle = std::shared_ptr<AppCore>;

}  // namespace pm::runtime
