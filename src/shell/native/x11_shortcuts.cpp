/*
 * Global shortcuts on X11, by key grabs on the root window. A grab turns the accelerator text into
 * a keycode and modifier mask, asks the server for it and records it in a list; a GDK event filter
 * then matches key events against that list and calls the handler. Accelerators now held down are
 * kept in a second list, so that a release can be paired with its press. The filter is installed
 * with the first successful grab and stays until destruction.
 */
#include <gdk/gdkx.h>
#include <X11/Xlib.h>

#include <algorithm>

#include "shell/native/gtk_host.hpp"
#include "shell/plugins/global_shortcut.hpp"

namespace pm::shell::native {
namespace {

// Caps Lock and Num Lock must not change a shortcut: every grab covers their four states.
constexpr unsigned kLockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
// The modifiers that tell shortcuts apart; lock and mouse-button bits are dropped before
// comparing. Ctrl+Shift with Num Lock on arrives as 4 + 1 + 16 = 21, and masking leaves 5, the
// value stored by the grab.
constexpr unsigned kRelevant = ControlMask | ShiftMask | Mod1Mask | Mod4Mask;

// Null when GDK has no display or runs on another backend, such as Wayland; the X11 macro is valid
// only after that check.
Display* x_display() {
  GdkDisplay* d = gdk_display_get_default();
  if (!d || !GDK_IS_X11_DISPLAY(d)) return nullptr;
  return GDK_DISPLAY_XDISPLAY(d);
}

}  // namespace

// Returns null without an X11 display, so the caller must test the result.
std::unique_ptr<X11Shortcuts> X11Shortcuts::open() {
  if (!x_display()) return nullptr;
  return std::unique_ptr<X11Shortcuts>(new X11Shortcuts());
}

X11Shortcuts::~X11Shortcuts() {
  // Iterates over a copy because ungrab erases from grabs_, which would invalidate the loop's
  // iterators.
  for (auto& g : std::vector<Grab>(grabs_)) ungrab(g.accelerator);
  // The filter holds a raw pointer to this object, so it must be gone before the object is.
  if (filtering_) gdk_window_remove_filter(nullptr, &X11Shortcuts::filter, this);
}

Result<void> X11Shortcuts::grab(const std::string& accelerator) {
  Display* dpy = x_display();
  if (!dpy) return Failure{"global shortcuts need an X11 display; none is available to this application"};
  auto parsed = Accelerator::parse(accelerator);
  if (!parsed.ok()) return Failure{parsed.error()};
  const Accelerator& a = parsed.value();
  const KeySym sym = XStringToKeysym(a.x11_keysym().c_str());
  // Zero is not a valid keycode, so it covers both an unknown key name and a key this keyboard
  // lacks.
  const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(dpy, sym);
  if (code == 0) return Failure{"the key of \"" + accelerator + "\" does not exist on this keyboard"};
  unsigned mods = 0;
  if (a.ctrl) mods |= ControlMask;
  if (a.shift) mods |= ShiftMask;
  if (a.alt) mods |= Mod1Mask;
  if (a.super) mods |= Mod4Mask;

  GdkDisplay* display = gdk_display_get_default();
  const ::Window root = DefaultRootWindow(dpy);
  gdk_x11_display_error_trap_push(display);
  // Ctrl+Alt gives mods 12, grabbed as 12, 14, 28 and 30.
  for (unsigned lock : kLockVariants) XGrabKey(dpy, code, mods | lock, root, False, GrabModeAsync, GrabModeAsync);
  // Xlib queues requests and errors come back later; the sync makes a refused grab show up while
  // the trap is still set.
  XSync(dpy, False);
  if (gdk_x11_display_error_trap_pop(display) != 0) {
    // One refused variant fails the whole shortcut, so the variants that did succeed are released
    // too. Errors from releasing the others are expected and ignored.
    gdk_x11_display_error_trap_push(display);
    for (unsigned lock : kLockVariants) XUngrabKey(dpy, code, mods | lock, root);
    gdk_x11_display_error_trap_pop_ignored(display);
    return Failure{"the shortcut \"" + accelerator + "\" is already taken by another application"};
  }
  grabs_.push_back({accelerator, code, mods});
  if (!filtering_) {
    // A null window makes the filter see events for all windows, which is needed as grabbed keys
    // are reported on the root window.
    gdk_window_add_filter(nullptr, &X11Shortcuts::filter, this);
    filtering_ = true;
  }
  return {};
}

void X11Shortcuts::ungrab(const std::string& accelerator) {
  Display* dpy = x_display();
  for (auto it = grabs_.begin(); it != grabs_.end();) {
    if (it->accelerator != accelerator) {
      ++it;
      continue;
    }
    if (dpy) {
      GdkDisplay* display = gdk_display_get_default();
      gdk_x11_display_error_trap_push(display);
      for (unsigned lock : kLockVariants) XUngrabKey(dpy, it->keycode, it->modifiers | lock, DefaultRootWindow(dpy));
      gdk_x11_display_error_trap_pop_ignored(display);
    }
    // The entry is dropped even when no display is left to release it on.
    it = grabs_.erase(it);
  }
}

void X11Shortcuts::set_handler(Handler handler) { handler_ = std::move(handler); }

GdkFilterReturn X11Shortcuts::filter(GdkXEvent* xevent, GdkEvent*, gpointer self) {
  auto* me = static_cast<X11Shortcuts*>(self);
  auto* ev = static_cast<XEvent*>(xevent);
  if (ev->type != KeyPress && ev->type != KeyRelease) return GDK_FILTER_CONTINUE;
  if (ev->type == KeyPress) {
    const unsigned mods = ev->xkey.state & kRelevant;
    for (const auto& g : me->grabs_) {
      if (g.keycode != ev->xkey.keycode || g.modifiers != mods) continue;
      me->pressed_.push_back(g.accelerator);
      if (me->handler_) me->handler_(g.accelerator, KeyState::Pressed);
      return GDK_FILTER_REMOVE;
    }
    return GDK_FILTER_CONTINUE;
  }
  // The modifiers may be let go before the key: a release matches the pressed shortcut by key.
  for (auto it = me->pressed_.begin(); it != me->pressed_.end(); ++it) {
    // Entries whose grab has since been removed are skipped, as there is no keycode left to
    // compare.
    auto g = std::find_if(me->grabs_.begin(), me->grabs_.end(), [&](const Grab& x) { return x.accelerator == *it; });
    if (g == me->grabs_.end() || g->keycode != ev->xkey.keycode) continue;
    // Copied first, because erasing destroys the string the iterator points to.
    const std::string accelerator = *it;
    me->pressed_.erase(it);
    if (me->handler_) me->handler_(accelerator, KeyState::Released);
    return GDK_FILTER_REMOVE;
  }
  return GDK_FILTER_CONTINUE;
}

}  // namespace pm::shell::native
