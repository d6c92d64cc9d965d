// The graphics window of the user: SDL2 shows the framebuffer at 4:3, feeds
// the PC keyboard queue while it is open, and is the mouse and the speaker.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/keyboard.h"
#include "platform/core/sound.h"
#include "platform/graphics/graph.h"
#include "platform/graphics/mouse.h"
#include "platform/graphics/view_rect.h"
#include "platform/graphics/window_module.h"

namespace qv::platform {

// ---------------------------------------------------------------- pure parts

// Paints the picture into 32-bit pixels of a w x h surface (pitch in
// pixels): the picture scaled into view as Resampling shows it (enlarged or at
// 1:1 each window pixel shows the picture pixel that window_to_pixel gives for
// it, so the mouse and the eye agree; shrunk, the brightest pixel it covers,
// so one-pixel lines stay), the rest in border. colours: the 16 colour numbers
// in the surface's format.
void paint_scaled(const Framebuffer& fb, const std::array<uint32_t, 16>& colours, uint32_t border, uint32_t* pixels,
                  int pitch, int w, int h, const ViewRect& view);

// The PC key bytes of a key pressed in the window (SDL key code and
// modifiers): an extended key as 0 and its scan code, Enter 13, Esc 27,
// Backspace 8, Tab 9, Ctrl+letter 1-26; empty for keys that arrive as text
// (letters, digits, space) or mean nothing to the programs.
std::string pc_key_bytes(int32_t sdl_keycode, uint16_t sdl_mod);
// Is this the key that saves the picture (PrtSc or F12)?
bool is_screenshot_key(int32_t sdl_keycode);


// ---------------------------------------------------------------- the window

// Gives an X connection the exit handler that lets the program outlive its
// loss: the windows then give themselves up. The window module gives it to
// each connection that SDL opens, before the connection's first request.
void watch_x_connection(struct _XDisplay* display);

// Asks the server at once for the atoms that SDL's video asks for one by one
// as it starts and makes a window (some 40 round trips): Xlib then answers
// SDL's own requests from the connection's cache. The window module does it
// for each connection that SDL opens.
void ask_for_sdl_atoms(struct _XDisplay* display);

class SdlBackend : public Window, public KeyInput, public Mouse {
 public:
  // keys: the queue that the window feeds while it is open; screenshot_dir:
  // where PrtSc and F12 save their pictures.
  SdlBackend(Keyboard& keys, std::string screenshot_dir);
  ~SdlBackend() override;

  // Fails without a display (no DISPLAY or WAYLAND_DISPLAY), with a display
  // that does not answer, or when SDL cannot make the window; why is then one
  // Russian line (UTF-8) that names what is missing.
  bool open(int width, int height, std::string& why) override;
  void start_display() override;
  void close() override;
  void changed(const Framebuffer& fb) override;
  Mouse* mouse() override { return this; }
  // Handles the window's events; presents a changed picture when a frame's
  // time has passed or a wait begins (timeout_ms > 0).
  void poll(std::deque<uint8_t>& out, int timeout_ms) override;

  void set_screenshot_dir(std::string dir) override;
  void set_picture_notice(PictureNotice notice) override;
  // The last picture saved by PrtSc/F12 (empty if none), and why a save failed.
  const std::string& last_screenshot() const;
  const std::string& screenshot_error() const;
  bool is_open() const;
  // Not empty once the window's display has gone (the X connection broke):
  // the window was given up, and none opens again in this program.
  std::string lost_reason() const override;

  bool INITIALIZEMOUSE() override;
  void SHOWMOUSE() override;
  void HIDEMOUSE() override;
  void MOUSEGOTOXY(int col, int row) override;
  void MOUSEWHEREXY(uint8_t& col, uint8_t& row, uint8_t& buttons) override;

  // A square tone while the window is open; silence without an audio device.
  void SOUND(unsigned hz) override;
  void NOSOUND() override;

  // Presents the picture now, whatever the time (for tests and benchmarks).
  void present_now();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace qv::platform
