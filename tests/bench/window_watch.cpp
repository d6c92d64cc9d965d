// window_watch: waits on an X display for a new top-level window of a given
// title to show a drawn (not black) pixel near a given point, and prints the
// CLOCK_MONOTONIC time at which it first saw one, in seconds, and the
// window's width and height. The window benchmark starts it before the key
// it times.
//
// Usage: window_watch TITLE FX FY TIMEOUT_MS   (DISPLAY from the environment;
// FX, FY: the point as fractions of the window's width and height)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace {

double monotonic_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The top-level windows of the screen (children of the root).
std::set<Window> top_level(Display* d) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  std::set<Window> out;
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n) != 0) {
    for (unsigned i = 0; i < n; ++i) out.insert(children[i]);
    if (children) XFree(children);
  }
  return out;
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

int ignore_errors(Display*, XErrorEvent*) { return 0; }  // a window may go while it is looked at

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
  const std::set<Window> before = top_level(d);
  std::printf("ready\n");
  std::fflush(stdout);
  const timespec pause{0, 200000};  // 0.2 ms between looks: the measured program needs the CPU too
  while (monotonic_seconds() < until) {
    for (Window w : top_level(d)) {
      XWindowAttributes a{};
      if (before.count(w) || !titled(d, w, title) || !drawn_near(d, w, fx, fy, a)) continue;
      std::printf("%.6f %d %d\n", monotonic_seconds(), a.width, a.height);
      XCloseDisplay(d);
      return 0;
    }
    nanosleep(&pause, nullptr);
  }
  std::fprintf(stderr, "window_watch: no drawn window titled %s\n", title);
  XCloseDisplay(d);
  return 1;
}
