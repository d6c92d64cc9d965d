// window_watch: waits on an X display for a new top-level window of a given
// title to show a drawn (not black) pixel near a given point, and prints the
// CLOCK_MONOTONIC time at which it first saw one, in seconds, and the
// window's width and height. The window benchmark starts it before the key
// it times.
//
// The server tells it of every window mapped on the screen; only the new
// window of the title is then looked at, one small image at a time. So the
// watcher asks the server for little while the measured program needs it,
// the same little for every program measured.
//
// Usage: window_watch TITLE FX FY TIMEOUT_MS   (DISPLAY from the environment;
// FX, FY: the point as fractions of the window's width and height)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

double monotonic_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

bool titled(Display* d, Window w, const char* title) {
  char* name = nullptr;
  bool same = XFetchName(d, w, &name) != 0 && name != nullptr && std::strcmp(name, title) == 0;
  if (name) XFree(name);
  return same;
}

// Whether the 9 x 9 pixels around (fx, fy) of the window hold one that is not
// black; a holds the window's attributes then.
bool drawn_near(Display* d, Window w, double fx, double fy, XWindowAttributes& a) {
  if (XGetWindowAttributes(d, w, &a) == 0 || a.map_state != IsViewable || a.width < 9 || a.height < 9) return false;
  int x = static_cast<int>(fx * a.width) - 4, y = static_cast<int>(fy * a.height) - 4;
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  if (x + 9 > a.width) x = a.width - 9;
  if (y + 9 > a.height) y = a.height - 9;
  XImage* img = XGetImage(d, w, x, y, 9, 9, AllPlanes, ZPixmap);
  if (img == nullptr) return false;
  bool lit = false;
  for (int j = 0; j < 9 && !lit; ++j)
    for (int i = 0; i < 9 && !lit; ++i) lit = (XGetPixel(img, i, j) & 0xFFFFFF) != 0;
  XDestroyImage(img);
  return lit;
}

// A window may go while it is looked at: that look finds nothing.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

// The next window of the title mapped on the screen, or 0 once `until` has passed.
Window mapped_window(Display* d, const char* title, double until) {
  const timespec pause{0, 200000};
  while (monotonic_seconds() < until) {
    while (XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == MapNotify && e.xmap.event == DefaultRootWindow(d) && titled(d, e.xmap.window, title)) {
        return e.xmap.window;
      }
    }
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    if (poll(&p, 1, 50) == 0) nanosleep(&pause, nullptr);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: window_watch TITLE FX FY TIMEOUT_MS\n");
    return 2;
  }
  const char* title = argv[1];
  const double fx = std::atof(argv[2]), fy = std::atof(argv[3]);
  const double until = monotonic_seconds() + std::atof(argv[4]) / 1000.0;
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    std::fprintf(stderr, "window_watch: no display\n");
    return 2;
  }
  XSetErrorHandler(ignore_errors);
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  XSync(d, False);
  std::printf("ready\n");
  std::fflush(stdout);
  const timespec pause{0, 100000};  // 0.1 ms between looks: the measured program needs the CPU too
  for (Window w = mapped_window(d, title, until); w != 0 && monotonic_seconds() < until; nanosleep(&pause, nullptr)) {
    XWindowAttributes a{};
    if (!drawn_near(d, w, fx, fy, a)) continue;
    std::printf("%.6f %d %d\n", monotonic_seconds(), a.width, a.height);
    XCloseDisplay(d);
    return 0;
  }
  std::fprintf(stderr, "window_watch: no drawn window titled %s\n", title);
  XCloseDisplay(d);
  return 1;
}
