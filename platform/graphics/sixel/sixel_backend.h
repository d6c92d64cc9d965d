// The graphics shown in the terminal itself, as sixel images, where no window
// can be opened (over ssh): the picture covers the text screen while the
// graphics are on, the terminal's mouse reports are the mouse, and F12 saves
// the picture as the window's PrtSc does, saying on the row below the picture
// which file it wrote.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/keyboard.h"
#include "platform/graphics/graph.h"
#include "platform/graphics/mouse.h"
#include "platform/graphics/sixel/sixel.h"
#include "platform/text/terminal_port.h"

namespace qv::platform {

// What the user and the environment say of the terminal's pictures.
struct SixelSettings {
  // Open only when the terminal reports sixel graphics (false: the user has
  // said it draws them).
  bool ask = true;
  // How updates are sent; none: chosen from the terminal's answers (changed
  // pixels where it names itself xterm, whole cells elsewhere).
  std::optional<SixelCells> cells;
  // The terminal multiplexer the program runs in ("tmux", "screen"), empty
  // where none is known: pictures do not pass through one.
  std::string multiplexer;
  // The environment names a display (DISPLAY, WAYLAND_DISPLAY): where the
  // window fails, its reason says what is wrong with that display, which
  // then comes before the multiplexer.
  bool display_named = false;

  // The setting QV_SIXEL_CELLS ("whole" or "changed"; anything else lets the
  // terminal's answers choose), the multiplexer from TMUX, STY and TERM, the
  // display from DISPLAY and WAYLAND_DISPLAY.
  static SixelSettings from_environment(bool ask);
};
inline constexpr const char* kSixelCellsSetting = "QV_SIXEL_CELLS";

class SixelBackend : public GraphicsBackend, public KeyInput, public Mouse {
 public:
  // screenshot_dir: where F12 saves pictures.
  SixelBackend(TerminalPort& terminal, Keyboard& keys, std::string screenshot_dir, SixelSettings settings);
  ~SixelBackend() override;

  // Fails when the terminal does not answer in time or draws no sixel
  // images; why then says so in one Russian line.
  bool open(int width, int height, std::string& why) override;
  // Inside a multiplexer and without a display named, the reason says why
  // the pictures do not come.
  bool reason_says_more() const override;
  void close() override;
  void changed(const Framebuffer& fb) override;
  Mouse* mouse() override { return this; }
  // Sends the changed cells when a frame's time has passed or a wait begins; gives no keys.
  void poll(std::deque<uint8_t>& out, int timeout_ms) override;
  // Sends the changed cells now (for tests and benchmarks).
  void present_now();

  void set_screenshot_dir(std::string dir);
  const std::string& last_screenshot() const;
  const SixelGeometry& geometry() const;
  // How updates are sent to this terminal, as chosen at the last open.
  SixelCells cells() const;
  bool is_open() const;

  bool INITIALIZEMOUSE() override;
  void SHOWMOUSE() override {}  // the terminal shows its own pointer
  void HIDEMOUSE() override {}
  // The terminal's pointer cannot be moved: the position is only remembered.
  void MOUSEGOTOXY(int col, int row) override;
  void MOUSEWHEREXY(uint8_t& col, uint8_t& row, uint8_t& buttons) override;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace qv::platform
