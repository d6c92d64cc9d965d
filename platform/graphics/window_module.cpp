// Loading the window module and choosing its drivers: nothing here touches
// SDL, so that a program links none of it.
#include "platform/graphics/window_module.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace qv::platform {

namespace {

bool set(const char* v) { return v != nullptr && *v != '\0'; }

// A display's name as the line can show it: printable ASCII, at most 16 characters.
std::string shown_name(std::string_view name) {
  std::string out;
  for (char c : name) out += (c >= 0x20 && c < 0x7F) ? c : '?';
  if (out.size() > 16) out = out.substr(0, 13) + "...";
  return out;
}

}  // namespace

VideoDrivers video_drivers(const char* display, const char* wayland_display) {
  VideoDrivers d;
  const bool x11 = set(display), wayland = set(wayland_display);
  if (!x11 && !wayland) {
    d.missing = "нет графического дисплея (DISPLAY)";
    return d;
  }
  // SDL tries X11 before Wayland; keeping its order keeps a desktop's window where it was.
  if (x11 && wayland) {
    d.list = "x11,wayland";
    d.unanswered = "графические дисплеи DISPLAY и WAYLAND_DISPLAY не отвечают";
    d.lost = "графический дисплей " + shown_name(display) + " потерян (DISPLAY)";
  } else if (x11) {
    d.list = "x11";
    d.unanswered = "графический дисплей " + shown_name(display) + " не отвечает (DISPLAY)";
    d.lost = "графический дисплей " + shown_name(display) + " потерян (DISPLAY)";
  } else {
    d.list = "wayland";
    d.unanswered = "графический дисплей " + shown_name(wayland_display) + " не отвечает (WAYLAND_DISPLAY)";
    d.lost = "графический дисплей " + shown_name(wayland_display) + " потерян (WAYLAND_DISPLAY)";
  }
  return d;
}

std::string module_beside_program(const char* file) {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return file;
  return (self.parent_path() / file).string();
}

LazyWindow::LazyWindow(Keyboard& keys, std::string screenshot_dir, std::string module_path)
    : keys_(keys),
      screenshot_dir_(std::move(screenshot_dir)),
      module_path_(module_path.empty() ? module_beside_program(kWindowModuleFile) : std::move(module_path)) {}

// The module stays loaded: SDL may leave threads and exit handlers of its own.
LazyWindow::~LazyWindow() {
  keys_.detach(&idle_load_);
  delete window_;
}

void LazyWindow::load_when_idle() {
  if (!tried_) keys_.attach(&idle_load_);
}

void LazyWindow::IdleLoad::poll(std::deque<uint8_t>&, int timeout_ms) {
  if (timeout_ms <= 0) return;  // the program is busy, and looks at the keys in passing
  window_.keys_.detach(this);
  if (!video_drivers(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY")).list.empty()) window_.load();
}

bool LazyWindow::load() {
  if (tried_) return window_ != nullptr;
  tried_ = true;
  void* module = dlopen(module_path_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* e = dlerror();
    load_error_ = e ? e : "dlopen failed";
    return false;
  }
  auto make = reinterpret_cast<MakeWindow>(dlsym(module, kMakeWindowSymbol));
  if (make == nullptr) {
    load_error_ = module_path_ + ": no " + kMakeWindowSymbol;
    return false;
  }
  window_ = make(keys_, screenshot_dir_);
  if (window_ == nullptr) {
    load_error_ = module_path_ + ": " + kMakeWindowSymbol + " made no window";
    return false;
  }
  window_->set_picture_notice(picture_notice_);
  return true;
}

bool LazyWindow::open(int width, int height, std::string& why) {
  // Without a display the module would only fail: the terminal's turn comes sooner.
  const VideoDrivers drivers = video_drivers(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"));
  if (drivers.list.empty()) {
    why = drivers.missing;
    return false;
  }
  if (!load()) {
    why = "графическое окно недоступно: нет модуля " + std::string(kWindowModuleFile);
    return false;
  }
  return window_->open(width, height, why);
}

void LazyWindow::close() {
  if (window_) window_->close();
}

void LazyWindow::changed(const Framebuffer& fb) {
  if (window_) window_->changed(fb);
}

Mouse* LazyWindow::mouse() { return window_ ? window_->mouse() : nullptr; }

// Tones sound only while the window is open: before the first window there is nothing to load them for.
void LazyWindow::SOUND(unsigned hz) {
  if (window_) window_->SOUND(hz);
}

void LazyWindow::NOSOUND() {
  if (window_) window_->NOSOUND();
}

void LazyWindow::set_screenshot_dir(std::string dir) {
  screenshot_dir_ = dir;
  if (window_) window_->set_screenshot_dir(std::move(dir));
}

void LazyWindow::set_picture_notice(PictureNotice notice) {
  picture_notice_ = notice;
  if (window_) window_->set_picture_notice(std::move(notice));
}

}  // namespace qv::platform
