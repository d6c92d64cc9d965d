// The graphics window as a module of its own (qv_window.so beside the
// programs), loaded the first time a window is opened: the text screen, which
// most of a session shows, starts without the window library and its audio
// and codec chain.
#pragma once

#include <functional>
#include <string>

#include "platform/core/keyboard.h"
#include "platform/core/sound.h"
#include "platform/graphics/graph.h"

namespace qv::platform {

// Told after a picture key (PrtSc, F12): one Russian line (UTF-8) naming the
// file written, or saying why none was, for the program to show outside the
// picture.
using PictureNotice = std::function<void(const std::string& line)>;

// What the module gives: a surface that is also the speaker. Its close
// button and the loss of its display reach the program as close requests
// of the key queue it is made over.
class Window : public GraphicsBackend, public Sound {
 public:
  // Where PrtSc and F12 save their pictures.
  virtual void set_screenshot_dir(std::string dir) = 0;
  // Who is told of each picture saved (empty: nobody).
  virtual void set_picture_notice(PictureNotice notice) = 0;
  // Starts the connection to the display ahead of the first window, where
  // the program waits for a key anyway; one that fails is tried again, and
  // said, by the first open().
  virtual void start_display() {}
};

// The module's one exported function: a new window object over the program's
// key queue (the caller deletes it), not yet open.
inline constexpr const char* kWindowModuleFile = "qv_window.so";
inline constexpr const char* kMakeWindowSymbol = "qv_make_window";
using MakeWindow = Window* (*)(Keyboard& keys, const std::string& screenshot_dir);

// The drivers that may show a window, from the environment's DISPLAY and
// WAYLAND_DISPLAY (null or empty: not set): only real displays, never SDL's
// offscreen or dummy drivers.
struct VideoDrivers {
  std::string list;        // for SDL, in SDL's own order ("x11", "x11,wayland"); empty: no display
  std::string missing;     // the reason when the list is empty
  std::string unanswered;  // the reason when no driver of the list reaches its display
  std::string lost;        // the reason when the display goes away while a window is open
  // Every display of the list is reached through a socket of this machine
  // (":0", "unix:0", Wayland's), none over a network, where an answer may
  // take seconds or never come.
  bool local = false;
};
VideoDrivers video_drivers(const char* display, const char* wayland_display);

// The program's side: loads the module at the first open() (never where no
// display is set), and stands in for the window until then. A module that is
// missing or does not load is a window that cannot open, with its reason.
class LazyWindow : public Window {
 public:
  // module_path: the module's file; empty: kWindowModuleFile beside the
  // running program.
  LazyWindow(Keyboard& keys, std::string screenshot_dir, std::string module_path = {});
  ~LazyWindow() override;

  bool open(int width, int height, std::string& why) override;
  void close() override;
  void changed(const Framebuffer& fb) override;
  Mouse* mouse() override;
  std::string lost_reason() const override { return window_ ? window_->lost_reason() : std::string(); }
  void SOUND(unsigned hz) override;
  void NOSOUND() override;
  void set_screenshot_dir(std::string dir) override;
  void set_picture_notice(PictureNotice notice) override;

  // Loads the module the first time the program waits for a key with a
  // display set (the title screen, the editor's set-up), where the few
  // milliseconds of its library chain go unnoticed, rather than after the
  // key that opens the first window, and on a local display starts the
  // connection to it there too. Only once, and never without a display.
  void load_when_idle();

  // Whether the module is loaded, and why it could not be (the loader's words).
  bool loaded() const { return window_ != nullptr; }
  const std::string& load_error() const { return load_error_; }
  const std::string& module_path() const { return module_path_; }

 private:
  bool load();

  // A key input that gives no keys: the first wait for one loads the module.
  class IdleLoad : public KeyInput {
   public:
    explicit IdleLoad(LazyWindow& window) : window_(window) {}
    void poll(std::deque<uint8_t>& out, int timeout_ms) override;

   private:
    LazyWindow& window_;
  };

  Keyboard& keys_;
  IdleLoad idle_load_{*this};
  std::string screenshot_dir_, module_path_, load_error_;
  PictureNotice picture_notice_;
  bool tried_ = false;
  Window* window_ = nullptr;
};

// The module file beside the running program (/proc/self/exe).
std::string module_beside_program(const char* file);

}  // namespace qv::platform
