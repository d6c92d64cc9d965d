// Mouse_qv: the drawing editor, started by the workbench as a full-screen child
// in the installation directory (where config.tps lies).
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "editor/mouse_qv.h"
#include "workbench/config.h"
#include "platform/core/clock.h"
#include "platform/core/dos_path.h"
#include "platform/core/keyboard.h"
#include "platform/core/sound.h"
#include "platform/exec/dos_runner.h"
#include "platform/exec/process.h"
#include "platform/graphics/graph.h"
#include "platform/graphics/sixel/sixel_backend.h"
#include "platform/graphics/surface_choice.h"
#include "platform/graphics/window_module.h"
#include "platform/services.h"
#include "platform/text/terminal.h"
#include "platform/text/text_screen.h"

int main() {
  using namespace qv;
  platform::fail_writes_past_the_size_limit();
  // A directory line it must not build paths from ends the editor before it
  // takes the terminal, so that the line saying why stays readable. A missing
  // configuration is said on the set-up screen instead.
  workbench::Config probe;
  workbench::ConfigReading config = workbench::read_config(probe);
  if (config.outcome == workbench::ConfigOutcome::bad_directory) {
    std::fprintf(stderr, "Mouse_qv: %s\n", config.problem.c_str());
    return 1;
  }
  // Nor may it draw into another installation's work directory.
  std::string foreign = config.outcome == workbench::ConfigOutcome::ok
                            ? workbench::foreign_installation(probe, workbench::running_program_directory())
                            : std::string();
  if (!foreign.empty()) {
    std::fprintf(stderr, "Mouse_qv: %s\n", foreign.c_str());
    return 1;
  }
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
  platform::DosRunner runner(crt, keys, terminal.get());
  // The window is also the mouse and the speaker; its module is loaded with the first window.
  platform::LazyWindow window(keys, ".");
  // A drawing without graphics ends the program: the terminal is given back
  // first, so that the reason stays readable after the exit.
  platform::Graph* shown = nullptr;
  // Without a window the terminal may show the drawing itself (over ssh).
  const platform::SurfaceSetting setting = platform::surface_setting(std::getenv(platform::kGraphicsSetting));
  platform::SixelBackend in_terminal(*terminal, keys, ".", setting.ask_terminal);
  platform::NoSurface no_graphics(platform::kGraphicsOffReason);
  // The kinds of surface that may show the graphics, tried in turn at INITGRAPH.
  platform::SurfaceChoice surfaces(platform::surfaces_of(setting, window, in_terminal, no_graphics));
  platform::Graph graph(surfaces, crt, [&terminal, &shown](int code) {
    terminal.reset();
    std::string reason = shown != nullptr ? shown->failure_reason() : std::string();
    std::fprintf(stderr, "Mouse_qv: BGI Error: Graphics not initialized%s%s\n", reason.empty() ? "" : ": ",
                 reason.c_str());
    std::exit(code);
  });
  shown = &graph;
  platform::Services services{crt, keys, clock, window, runner, graph, surfaces};
  editor::Editor ed;
  // When the canvas opens the window learns what its close button types, and
  // PrtSc saves into the work directory (known by then from config.tps).
  ed.set_close_keys = [&window, &in_terminal, &ed](std::string_view bytes) {
    window.set_screenshot_dir(platform::linux_path(ed.config.PAT5));
    in_terminal.set_screenshot_dir(platform::linux_path(ed.config.PAT5));
    window.set_close_keys(std::string(bytes));
  };
  // Ctrl+C: the terminal as it was found, the window gone with the process.
  ed.leave_now = [&terminal] {
    terminal.reset();
    std::exit(editor::kLeftByCtrlC);
  };
  int code = editor::run_mouse_qv(services, ed);
  keys.detach(terminal.get());
  return code;
}
