/*
 * Answers a deep-link event, when its payload is an array of parseable URLs, by focusing the main
 * window and emitting kReturnEvent. A marker in the app's states keeps a second call from adding
 * the sink twice.
 */
#include "app/deep_link.hpp"

#include "app/window_placement.hpp"
#include "shell/plugins/deep_link.hpp"

namespace pm::app {

void on_deep_link_url(shell::App& app, const shell::Event& event) {
  if (!event.payload.is_array()) return;
  for (const auto& url : event.payload)
    if (!url.is_string() || !shell::parse_url(url.get<std::string>())) return;
  focus_main_window(app);
  app.emit(kReturnEvent, nullptr);
}

namespace {
struct DeepLinkListener {};
}  // namespace

void listen_deep_links(shell::App& app) {
  if (app.states().try_get<DeepLinkListener>()) return;
  app.states().emplace<DeepLinkListener>();
  // A strong pointer captured in the app's own sink could keep the app alive through itself.
  std::weak_ptr<shell::App> weak = app.shared_from_this();
  app.add_event_sink([weak](const shell::Event& event) {
    if (event.name != shell::kDeepLinkEvent) return;
    if (auto app = weak.lock()) on_deep_link_url(*app, event);
  });
}

}  // namespace pm::app
