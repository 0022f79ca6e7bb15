#pragma once
// Titles of a process's top-level windows on the X display: each window of the root whose
// _NET_WM_PID is the pid, its _NET_WM_NAME, else WM_NAME, read raw. One display connection per
// call; nothing without a display.
#include <cstdint>
#include <string>
#include <vector>

namespace pm::platform {

std::vector<std::string> x11_window_titles(std::uint32_t pid);

}  // namespace pm::platform
