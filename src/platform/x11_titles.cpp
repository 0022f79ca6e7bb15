#include "platform/x11_titles.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>
#include <mutex>
#include <optional>

namespace pm::platform {

namespace {

// A window that vanishes between the listing and the reads raises BadWindow; Xlib's default
// handler would end the process, so errors are swallowed while the titles are read.
std::mutex handler_mutex;
int ignore_error(Display*, XErrorEvent*) { return 0; }

std::optional<std::string> text_property(Display* display, Window window, Atom property, Atom type) {
  Atom actual_type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, 1 << 16, False, type, &actual_type, &format, &count, &after,
                         &data) != Success)
    return std::nullopt;
  std::unique_ptr<unsigned char, int (*)(void*)> owned(data, XFree);
  if (!data || actual_type != type || format != 8) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(data), count);
}

std::optional<unsigned long> pid_property(Display* display, Window window, Atom property) {
  Atom actual_type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &actual_type, &format, &count, &after,
                         &data) != Success)
    return std::nullopt;
  std::unique_ptr<unsigned char, int (*)(void*)> owned(data, XFree);
  if (!data || actual_type != XA_CARDINAL || format != 32 || count < 1) return std::nullopt;
  return *reinterpret_cast<const unsigned long*>(data);
}

}  // namespace

std::vector<std::string> x11_window_titles(std::uint32_t pid) {
  std::vector<std::string> titles;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return titles;
  std::lock_guard lock(handler_mutex);
  auto previous = XSetErrorHandler(ignore_error);
  const Atom net_wm_pid = XInternAtom(display, "_NET_WM_PID", False);
  const Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Window root_return = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count; ++i) {
      if (pid_property(display, children[i], net_wm_pid) != pid) continue;
      auto title = text_property(display, children[i], net_wm_name, utf8);
      if (!title) title = text_property(display, children[i], XA_WM_NAME, XA_STRING);
      if (title) titles.push_back(std::move(*title));
    }
    if (children) XFree(children);
  }
  XSync(display, False);
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  return titles;
}

}  // namespace pm::platform
