// key_to_pixels: sends one key to an X window (as a synthetic KeyPress and
// KeyRelease, which xterm takes with allowSendEvents) and watches a region of
// the window until it has stopped changing; prints the milliseconds from the
// key to the last change seen, or -1 when nothing changed in time. The page
// benchmark times the same step in xterm with it.
//
// Usage: key_to_pixels WINDOW KEYSYM X Y WIDTH HEIGHT QUIET_MS TIMEOUT_MS
//   (DISPLAY from the environment; WINDOW as xdotool prints it)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

double now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

// The region's pixels, or empty when the window cannot be read.
std::vector<char> grab(Display* d, Window w, int x, int y, int width, int height) {
  XImage* img = XGetImage(d, w, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (img == nullptr) return {};
  std::vector<char> out(img->data, img->data + static_cast<size_t>(img->bytes_per_line) * static_cast<size_t>(height));
  XDestroyImage(img);
  return out;
}

// The window that takes the keys: xterm's text widget, the innermost first
// child of its top-level window.
Window innermost(Display* d, Window w) {
  for (;;) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &n) == 0 || n == 0) return w;
    const Window next = children[0];
    XFree(children);
    w = next;
  }
}

void send_key(Display* d, Window w, KeyCode code) {
  XKeyEvent e{};
  e.display = d;
  e.window = w;
  e.root = DefaultRootWindow(d);
  e.subwindow = None;
  e.time = CurrentTime;
  e.same_screen = True;
  e.keycode = code;
  e.type = KeyPress;
  XSendEvent(d, w, True, KeyPressMask, reinterpret_cast<XEvent*>(&e));
  e.type = KeyRelease;
  XSendEvent(d, w, True, KeyReleaseMask, reinterpret_cast<XEvent*>(&e));
  XFlush(d);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 9) {
    std::fprintf(stderr, "usage: key_to_pixels WINDOW KEYSYM X Y WIDTH HEIGHT QUIET_MS TIMEOUT_MS\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    std::fprintf(stderr, "key_to_pixels: no display\n");
    return 1;
  }
  const Window w = std::strtoul(argv[1], nullptr, 0);
  const KeyCode code = XKeysymToKeycode(d, XStringToKeysym(argv[2]));
  const int x = std::atoi(argv[3]), y = std::atoi(argv[4]), width = std::atoi(argv[5]), height = std::atoi(argv[6]);
  const double quiet = std::atof(argv[7]), timeout = std::atof(argv[8]);
  std::vector<char> last = grab(d, w, x, y, width, height);
  if (last.empty() || code == 0) {
    std::fprintf(stderr, "key_to_pixels: cannot read the window or know the key\n");
    return 1;
  }
  const double start = now_ms();
  send_key(d, innermost(d, w), code);
  double changed = -1;
  for (;;) {
    const double t = now_ms();
    if (changed < 0 && t - start > timeout) break;
    if (changed >= 0 && t - changed > quiet) break;
    std::vector<char> img = grab(d, w, x, y, width, height);
    if (!img.empty() && img != last) {
      changed = now_ms();
      last.swap(img);
    }
  }
  std::printf("%.3f\n", changed < 0 ? -1.0 : changed - start);
  XCloseDisplay(d);
  return 0;
}
