#pragma once
// The script the native window runs in every page before the page's own scripts: the shell's
// page-side interface (window.__pellmoraShell), the answer and event entry points the backend
// calls, and the page behaviours of the shell (external links, notifications, alert/confirm).
#include <string>
#include <string_view>

namespace pm::shell::native {

std::string page_interface_script(std::string_view window_label);

}  // namespace pm::shell::native
