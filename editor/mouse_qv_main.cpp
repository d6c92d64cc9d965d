// Mouse_qv: the drawing editor, started by the workbench as a full-screen child
// in the installation directory (where config.tps lies).
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "editor/mouse_qv.h"
#include "platform/core/clock.h"
#include "platform/core/keyboard.h"
#include "platform/core/sound.h"
#include "platform/exec/dos_runner.h"
#include "platform/graphics/graph.h"
#include "platform/graphics/null_backend.h"
#include "platform/services.h"
#include "platform/text/terminal.h"
#include "platform/text/text_screen.h"

namespace {

// Until the window's own mouse is there: none answers.
class NoMouse : public qv::platform::Mouse {
 public:
  bool INITIALIZEMOUSE() override { return false; }
  void SHOWMOUSE() override {}
  void HIDEMOUSE() override {}
  void MOUSEGOTOXY(int, int) override {}
  void MOUSEWHEREXY(uint8_t& col, uint8_t& row, uint8_t& buttons) override { col = 7, row = 13, buttons = 0; }
};

}  // namespace

int main() {
  using namespace qv;
  platform::TextScreen screen;
  platform::Crt crt(screen);
  std::string why;
  std::unique_ptr<platform::Terminal> terminal = platform::Terminal::open(crt, why);
  if (!terminal) {
    std::fprintf(stderr, "Mouse_qv: %s\n", why.c_str());
    return 1;
  }
  platform::Keyboard keys;
  keys.attach(terminal.get());
  platform::SystemClock clock(&keys);
  platform::NullSound sound;
  platform::DosRunner runner(crt, keys, terminal.get());
  platform::NullBackend window;
  window.fail_with = "this build of Mouse_qv has no graphics window";
  // A drawing without graphics ends the program: the terminal is given back
  // first, so that the reason stays readable after the exit.
  platform::Graph* shown = nullptr;
  platform::Graph graph(window, crt, [&terminal, &shown](int code) {
    terminal.reset();
    std::string reason = shown != nullptr ? shown->failure_reason() : std::string();
    std::fprintf(stderr, "Mouse_qv: BGI Error: Graphics not initialized%s%s\n", reason.empty() ? "" : ": ",
                 reason.c_str());
    std::exit(code);
  });
  shown = &graph;
  NoMouse mouse;
  platform::Services services{crt, keys, clock, sound, runner, graph, mouse};
  editor::Editor ed;
  int code = editor::run_mouse_qv(services, ed);
  keys.detach(terminal.get());
  return code;
}
