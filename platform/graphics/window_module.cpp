// Loading the window module and choosing its drivers: nothing here touches
// SDL, so that a program links none of it.
#include "platform/graphics/window_module.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace qv::platform {

namespace {

bool set(const char* v) { return v != nullptr && *v != '\0'; }

// An X display name of this machine's own socket: ":0", ":0.1", "unix:0".
bool local_x11(std::string_view name) {
  const size_t colon = name.rfind(':');
  return colon != std::string_view::npos && (colon == 0 || name.substr(0, colon) == "unix");
}

// A display's name as the line can show it: printable ASCII, at most 16 characters.
std::string shown_name(std::string_view name) {
  std::string out;
  for (char c : name) out += (c >= 0x20 && c < 0x7F) ? c : '?';
  if (out.size() > 16) out = out.substr(0, 13) + "...";
  return out;
}

// ---- the module's private copy ----

// The module is some 2 MB; a file far beyond that is no module of ours.
constexpr off_t kModuleLimit = 64L << 20;

// The reason with the system's words for errno, where it set one.
std::string with_errno(const char* what) {
  return std::string(what) + (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string());
}

// How many bytes of the ELF image in fd the loader reads: its header, its
// program headers and every segment's bytes, all of them within the `size`
// bytes there; -1 (why says why) where they are no ELF image of this machine
// or lie beyond. The loader maps a segment whole, and a page of the mapping
// past the end of the file faults (SIGBUS) when it is touched.
off_t loaded_end(int fd, off_t size, std::string& why) {
  ElfW(Ehdr) header{};
  if (size < static_cast<off_t>(sizeof header) || ::pread(fd, &header, sizeof header, 0) != sizeof header) {
    why = "shorter than an ELF header";
    return -1;
  }
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_phentsize != sizeof(ElfW(Phdr)) ||
      header.e_phnum == 0 || header.e_phnum >= PN_XNUM) {
    why = "no ELF module of this machine";
    return -1;
  }
  const auto bytes = static_cast<uint64_t>(size);
  const uint64_t table = static_cast<uint64_t>(header.e_phnum) * sizeof(ElfW(Phdr));
  if (header.e_phoff > bytes || table > bytes - header.e_phoff) {
    why = "cut short in its program headers";
    return -1;
  }
  uint64_t end = header.e_phoff + table;
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    ElfW(Phdr) segment{};
    const auto at = static_cast<off_t>(header.e_phoff + i * sizeof segment);
    if (::pread(fd, &segment, sizeof segment, at) != static_cast<ssize_t>(sizeof segment)) {
      why = "unreadable program header";
      return -1;
    }
    if (segment.p_offset > bytes || segment.p_filesz > bytes - segment.p_offset) {
      why = "cut short: a segment ends past byte " + std::to_string(size);
      return -1;
    }
    end = std::max<uint64_t>(end, segment.p_offset + segment.p_filesz);
  }
  return static_cast<off_t>(std::max<uint64_t>(end, sizeof header));
}

// The module file opened for reading, or -1 (why says why): a regular file of
// a module's size, never waited for (a FIFO at its name).
int open_module_file(const std::string& path, off_t& size, std::string& why) {
  errno = 0;
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (file < 0) {
    why = with_errno("cannot open");
    return -1;
  }
  struct stat st {};
  if (::fstat(file, &st) != 0 || !S_ISREG(st.st_mode)) {
    why = "not a regular file";
  } else if (st.st_size > kModuleLimit) {
    why = std::to_string(st.st_size) + " bytes, too long for the window module";
  } else {
    size = st.st_size;
    return file;
  }
  ::close(file);
  return -1;
}

// The first `bytes` bytes of file in a new memory file, sealed against any
// change of size or content; -1 (why says why) where it cannot be made.
int sealed_copy(int file, off_t bytes, const std::string& name, off_t& copied, std::string& why) {
  errno = 0;
  // Kernels from 6.3 on may make a memory file unexecutable unless it asks to
  // be executable; older ones know no such flag.
  constexpr unsigned kExecutable = 0x0010U;  // MFD_EXEC
  int copy = ::memfd_create(name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING | kExecutable);
  if (copy < 0 && errno == EINVAL) copy = ::memfd_create(name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (copy < 0) {
    why = with_errno("no memory for its copy");
    return -1;
  }
  // The file may shrink meanwhile: the copy holds what was there.
  copied = 0;
  while (copied < bytes) {
    const ssize_t n = ::sendfile(copy, file, nullptr, static_cast<size_t>(bytes - copied));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    copied += n;
  }
  errno = 0;
  if (::fcntl(copy, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    why = with_errno("its copy cannot be sealed");
    ::close(copy);
    return -1;
  }
  return copy;
}

// A private copy of the module in memory, or -1 (why says why). The loader
// maps the file it opens: the installed file cut or rewritten while the
// program runs (an update, a full disk, another hand in a shared tree) would
// fault the program at a page it had not touched yet. The copy cannot change
// under it, so that one check of its bounds holds for good. It holds only
// what the loader reads (some 100 KB): the symbols and debugging sections
// after the segments, most of a module built with them, stay behind.
int private_copy(const std::string& path, std::string& why) {
  off_t size = 0, copied = 0;
  const int file = open_module_file(path, size, why);
  if (file < 0) return -1;
  const off_t wanted = loaded_end(file, size, why);
  const std::string name = std::filesystem::path(path).filename().string();
  const int copy = wanted < 0 ? -1 : sealed_copy(file, wanted, name, copied, why);
  ::close(file);
  if (copy >= 0 && loaded_end(copy, copied, why) < 0) {
    ::close(copy);
    return -1;
  }
  return copy;
}

}  // namespace

VideoDrivers video_drivers(const char* display, const char* wayland_display) {
  VideoDrivers d;
  const bool x11 = set(display), wayland = set(wayland_display);
  if (!x11 && !wayland) {
    d.missing = "нет графического дисплея (DISPLAY)";
    return d;
  }
  d.local = !x11 || local_x11(display);  // a Wayland display is a socket of this machine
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
  const VideoDrivers drivers = video_drivers(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"));
  if (drivers.list.empty() || !window_.load()) return;
  if (drivers.local) window_.window_->start_display();
}

bool LazyWindow::load() {
  if (tried_) return window_ != nullptr;
  tried_ = true;
  std::string why;
  const int copy = private_copy(module_path_, why);
  if (copy < 0) {
    load_error_ = module_path_ + ": " + why;
    return false;
  }
  // The copy stays open while the module is loaded, that is for good: the
  // loader knows a module by its name, and another copy given this number
  // would be taken for this one.
  void* module = dlopen(("/proc/self/fd/" + std::to_string(copy)).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* e = dlerror();
    load_error_ = module_path_ + ": " + (e ? e : "dlopen failed");
    ::close(copy);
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
