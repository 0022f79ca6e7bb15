#include "shell/app.hpp"

#include "shell/invocation.hpp"

namespace pm::shell {

void App::invoke(Invocation invocation) {
  if (invocation.command.starts_with("plugin:")) {
    plugins_.invoke(std::move(invocation));
    return;
  }
  const std::string name = invocation.command;
  const Responder responder = invocation.responder;
  if (!command_handler_ || !command_handler_(std::move(invocation)))
    responder.respond(Answer::error(command_not_found(name)));
}

void App::emit(std::string_view name, json::Value payload) {
  std::vector<std::shared_ptr<EventSink>> sinks;
  {
    std::lock_guard lock(sinks_mutex_);
    for (auto& s : sinks_) sinks.push_back(s.second);
  }
  const Event event{std::string(name), std::move(payload)};
  for (auto& s : sinks) (*s)(event);
}

std::size_t App::add_event_sink(EventSink sink) {
  std::lock_guard lock(sinks_mutex_);
  const std::size_t id = next_sink_++;
  sinks_.emplace_back(id, std::make_shared<EventSink>(std::move(sink)));
  return id;
}

void App::remove_event_sink(std::size_t id) {
  std::lock_guard lock(sinks_mutex_);
  std::erase_if(sinks_, [id](const auto& s) { return s.first == id; });
}

}  // namespace pm::shell
