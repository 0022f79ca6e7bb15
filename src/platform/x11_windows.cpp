#include "platform/x11_windows.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <memory>

namespace pm::platform {
namespace {

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};

// A 32-bit property of `count` items or more (format 32 values arrive as longs).
std::vector<unsigned long> long_property(Display* d, Window w, const char* name, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1 << 16, False, type, &actual, &format, &n, &after, &data) ==
          Success &&
      data && format == 32) {
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    out.assign(values, values + n);
  }
  if (data) XFree(data);
  return out;
}

int ignore_errors(Display*, XErrorEvent*) { return 0; }

}  // namespace

DisplaySnapshot x11_display_snapshot() {
  DisplaySnapshot out;
  std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
  if (!display) return out;
  Display* d = display.get();
  auto* previous = XSetErrorHandler(ignore_errors);  // windows may vanish while we look
  const Window root = DefaultRootWindow(d);

  std::vector<unsigned long> order = long_property(d, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW);  // bottom first
  if (order.empty()) {
    Window root_back = 0, parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(d, root, &root_back, &parent, &children, &n) && children) order.assign(children, children + n);
    if (children) XFree(children);
  }
  std::reverse(order.begin(), order.end());
  for (unsigned long id : order) {
    TopWindow w;
    w.id = id;
    XWindowAttributes attrs{};
    if (XGetWindowAttributes(d, id, &attrs)) {
      w.viewable = attrs.map_state == IsViewable;
      int x = 0, y = 0;
      Window child = 0;
      if (XTranslateCoordinates(d, id, root, 0, 0, &x, &y, &child)) w.rect = ScreenRect{x, y, x + attrs.width, y + attrs.height};
    }
    if (auto pid = long_property(d, id, "_NET_WM_PID", XA_CARDINAL); !pid.empty()) w.pid = static_cast<std::uint32_t>(pid[0]);
    out.windows.push_back(w);
  }

  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (XRRQueryExtension(d, &event_base, &error_base) && XRRQueryVersion(d, &major, &minor) &&
      (major > 1 || (major == 1 && minor >= 5))) {
    int n = 0;
    if (XRRMonitorInfo* monitors = XRRGetMonitors(d, root, False, &n)) {
      for (int i = 0; i < n; ++i) {
        const auto& m = monitors[i];
        char* name = m.name != None ? XGetAtomName(d, m.name) : nullptr;
        out.monitors.push_back({name ? name : "", {m.x, m.y, m.x + m.width, m.y + m.height}, m.primary != 0});
        if (name) XFree(name);
      }
      XRRFreeMonitors(monitors);
    }
  }
  XSync(d, False);
  XSetErrorHandler(previous);
  return out;
}

}  // namespace pm::platform
