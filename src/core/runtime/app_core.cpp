#include "core/runtime/app_core.hpp"

#include <deque>

namespace pm::runtime {

namespace {
// Events emitted by a sink while an event is being handed out on this thread wait until every
// sink has had the first one: each sink sees events in the order they were emitted (a
// deep link reaches the page before the "retour-application" its listener emits).
struct PendingEmit {
  AppCore* app;
  Event event;
};
thread_local bool t_delivering = false;
thread_local std::deque<PendingEmit> t_pending;
}  // namespace

void AppCore::deliver(const Event& event) {
  std::vector<std::shared_ptr<EventSink>> sinks;
  {
    std::lock_guard lock(sinks_mutex_);
    for (auto& s : sinks_) sinks.push_back(s.second);
  }
  for (auto& s : sinks) (*s)(event);
}

void AppCore::emit(std::string_view name, json::Value payload) {
  Event event{std::string(name), std::move(payload)};
  if (t_delivering) {
    t_pending.push_back({this, std::move(event)});
    return;
  }
  struct Delivering {
    Delivering() { t_delivering = true; }
    ~Delivering() {
      t_delivering = false;
      t_pending.clear();
    }
  } delivering;
  deliver(event);
  while (!t_pending.empty()) {
    PendingEmit next = std::move(t_pending.front());
    t_pending.pop_front();
    next.app->deliver(next.event);
  }
}

std::size_t AppCore::add_event_sink(EventSink sink) {
  std::lock_guard lock(sinks_mutex_);
  const std::size_t id = next_sink_++;
  sinks_.emplace_back(id, std::make_shared<EventSink>(std::move(sink)));
  return id;
}

void AppCore::remove_event_sink(std::size_t id) {
  std::lock_guard lock(sinks_mutex_);
  std::erase_if(sinks_, [id](const auto& s) { return s.first == id; });
}

}  // namespace pm::runtime
