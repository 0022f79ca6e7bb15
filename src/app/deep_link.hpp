#pragma once
// The application's listener of deep links: a link brings the main window to the front and
// tells the page with "retour-application".
#include "shell/app.hpp"

namespace pm::app {

inline constexpr std::string_view kReturnEvent = "retour-application";

// Handles one "deep-link://new-url" event: a payload that is not an array of URLs is ignored
// entirely; otherwise the main window comes forward, then "retour-application" (null) is sent.
void on_deep_link_url(shell::App& app, const shell::Event& event);

// Listens to "deep-link://new-url" for the rest of the run (from the setup hook); once per
// application.
void listen_deep_links(shell::App& app);

}  // namespace pm::app
