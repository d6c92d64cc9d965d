// key_to_pixels: sends one key to an X window (as a synthetic KeyPress and
// KeyRelease, which xterm takes with allowSendEvents) and watches a region of
// the window until it has stopped changing; prints the milliseconds from the
// key to the last change seen, or -1 when nothing changed in time. The page
// benchmark times the same step in xterm with it.
//
// The region is read back through shared memory where the server offers it
// (a read then costs a copy, not a 1 MB transfer over the socket), so reads
// follow each other closely and load the X server that draws the picture
// little. A change is dated half way between the read that first showed it
// and the one before, which did not: the picture changed in between.
//
// Usage: key_to_pixels WINDOW KEYSYM X Y WIDTH HEIGHT QUIET_MS TIMEOUT_MS
//   (DISPLAY from the environment; WINDOW as xdotool prints it)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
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

// Reads a region of a window: through a shared-memory image where the
// server offers one, else with plain XGetImage.
class WindowArea {
 public:
  WindowArea(Display* d, Window w, int x, int y, int width, int height)
      : d_(d), w_(w), x_(x), y_(y), width_(width), height_(height) {
    if (XShmQueryExtension(d) == 0) return;
    const int screen = DefaultScreen(d);
    XImage* img = XShmCreateImage(d, DefaultVisual(d, screen), static_cast<unsigned>(DefaultDepth(d, screen)), ZPixmap,
                                  nullptr, &shm_, static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (img == nullptr) return;
    shm_.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(img->bytes_per_line) * static_cast<size_t>(height),
                        IPC_CREAT | 0600);
    if (shm_.shmid < 0) {
      XDestroyImage(img);
      return;
    }
    shm_.shmaddr = img->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
    shm_.readOnly = False;
    // Marked for removal at once: it goes when both sides have let go, however this ends.
    shmctl(shm_.shmid, IPC_RMID, nullptr);
    if (shm_.shmaddr == reinterpret_cast<char*>(-1) || XShmAttach(d, &shm_) == 0) {
      img->data = nullptr;
      XDestroyImage(img);
      return;
    }
    XSync(d, False);
    shared_ = img;
  }
  ~WindowArea() {
    if (shared_ == nullptr) return;
    XShmDetach(d_, &shm_);
    shared_->data = nullptr;
    XDestroyImage(shared_);
    shmdt(shm_.shmaddr);
  }
  WindowArea(const WindowArea&) = delete;
  WindowArea& operator=(const WindowArea&) = delete;

  // The region's pixels into `out`; false when the window cannot be read.
  bool read(std::vector<char>& out) {
    if (shared_ != nullptr) {
      if (XShmGetImage(d_, w_, shared_, x_, y_, AllPlanes) == 0) return false;
      out.assign(shared_->data, shared_->data + static_cast<size_t>(shared_->bytes_per_line) * static_cast<size_t>(height_));
      return true;
    }
    XImage* img = XGetImage(d_, w_, x_, y_, static_cast<unsigned>(width_), static_cast<unsigned>(height_), AllPlanes,
                            ZPixmap);
    if (img == nullptr) return false;
    out.assign(img->data, img->data + static_cast<size_t>(img->bytes_per_line) * static_cast<size_t>(height_));
    XDestroyImage(img);
    return true;
  }

 private:
  Display* d_;
  Window w_;
  int x_, y_, width_, height_;
  XShmSegmentInfo shm_{};
  XImage* shared_ = nullptr;
};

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
  double changed = -1;
  {
    WindowArea area(d, w, x, y, width, height);
    std::vector<char> last, img;
    if (!area.read(last) || code == 0) {
      std::fprintf(stderr, "key_to_pixels: cannot read the window or know the key\n");
      return 1;
    }
    const Window target = innermost(d, w);
    const double start = now_ms();
    send_key(d, target, code);
    double read_before = start;
    for (;;) {
      const double t = now_ms();
      if (changed < 0 && t - start > timeout) break;
      if (changed >= 0 && t - start - changed > quiet) break;
      if (area.read(img) && img != last) {
        changed = (read_before + t) / 2 - start;
        last.swap(img);
      }
      read_before = t;
    }
  }
  std::printf("%.3f\n", changed);
  XCloseDisplay(d);
  return 0;
}
