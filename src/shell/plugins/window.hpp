#pragma once
// The "window" plug-in: the page's handle on the window it lives in. Every operation runs on the
// main thread; sizes and positions are answered in physical pixels.
#include <string_view>

#include "core/json/value.hpp"
#include "shell/app.hpp"
#include "shell/plugins.hpp"
#include "shell/plugins/host.hpp"

namespace pm::shell {

// Sent to the page when a window is asked to close and the page listens for it; the page's
// handler destroys the window unless it prevents that. Payload {label}.
inline constexpr std::string_view kCloseRequestedEvent = "window://close-requested";

// A close request (the page's "close", the title bar's close button): handed to the page when it
// listens for close requests, else the window is destroyed at once. Main thread.
void request_window_close(App& app, Window& window);

json::Value monitor_json(const Monitor& monitor);

void register_window_plugin(PluginRegistry& registry);

}  // namespace pm::shell
