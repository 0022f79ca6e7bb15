// An X client standing for the game's window: a top-level window at argv[2],argv[3] of size
// argv[4]×argv[5] whose _NET_WM_PID is argv[1], mapped unless argv[6] is "hidden"; prints
// "shown" once the server has it and stays until killed.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 6) return 2;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 3;
  XSetWindowAttributes attrs{};
  attrs.override_redirect = True;  // placed exactly where asked
  Window window = XCreateWindow(display, DefaultRootWindow(display), std::atoi(argv[2]), std::atoi(argv[3]),
                                static_cast<unsigned>(std::atoi(argv[4])), static_cast<unsigned>(std::atoi(argv[5])), 0,
                                CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect, &attrs);
  const unsigned long pid = std::strtoul(argv[1], nullptr, 10);
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  if (argc < 7 || std::strcmp(argv[6], "hidden") != 0) XMapRaised(display, window);
  XSync(display, False);
  std::printf("shown\n");
  std::fflush(stdout);
  for (;;) pause();
}
