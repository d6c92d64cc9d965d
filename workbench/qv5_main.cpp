// QV_5: the workbench's main program, started as "cd DIR && prog/QV_5".
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/core/clock.h"
#include "platform/core/keyboard.h"
#include "platform/core/sound.h"
#include "platform/exec/dos_runner.h"
#include "platform/graphics/graph.h"
#include "platform/graphics/null_backend.h"
#include "platform/services.h"
#include "platform/text/terminal.h"
#include "platform/text/text_screen.h"
#include "workbench/qv5.h"

namespace {

// The main program reads no mouse (only the drawing editor does).
class NoMouse : public qv::platform::Mouse {
 public:
  bool INITIALIZEMOUSE() override { return false; }
  void SHOWMOUSE() override {}
  void HIDEMOUSE() override {}
  void MOUSEGOTOXY(int, int) override {}
  void MOUSEWHEREXY(uint8_t& col, uint8_t& row, uint8_t& buttons) override { col = row = 1, buttons = 0; }
};

}  // namespace

int main() {
  using namespace qv;
  workbench::State st;
  // Without its configuration the program ends before it shows anything.
  if (!workbench::read_configuration(st)) return 1;

  platform::TextScreen screen;
  platform::Crt crt(screen);
  std::string why;
  std::unique_ptr<platform::Terminal> terminal = platform::Terminal::open(crt, why);
  if (!terminal) {
    std::fprintf(stderr, "QV_5: %s\n", why.c_str());
    return 1;
  }
  platform::Keyboard keys;
  keys.attach(terminal.get());
  platform::SystemClock clock(&keys);
  platform::NullSound sound;
  platform::DosRunner runner(crt, keys, terminal.get());
  platform::NullBackend window;
  window.fail_with = "this build of QV_5 has no graphics window";
  platform::Graph graph(window, crt, [](int code) { std::exit(code); });
  NoMouse mouse;
  platform::Services services{crt, keys, clock, sound, runner, graph, mouse};
  int code = workbench::run_workbench(services, st);
  keys.detach(terminal.get());
  return code;
}
