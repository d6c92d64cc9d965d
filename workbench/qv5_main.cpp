// QV_5: the workbench's main program, started as "cd DIR && prog/QV_5".
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/core/clock.h"
#include "platform/core/keyboard.h"
#include "platform/exec/dos_runner.h"
#include "platform/exec/process.h"
#include "platform/graphics/graph.h"
#include "platform/graphics/sixel/sixel_backend.h"
#include "platform/graphics/surface_choice.h"
#include "platform/graphics/window_module.h"
#include "platform/services.h"
#include "platform/text/terminal.h"
#include "platform/text/text_screen.h"
#include "workbench/qv5.h"
#include "workbench/work_lock.h"

int main() {
  using namespace qv;
  workbench::State st;
  platform::fail_writes_past_the_size_limit();
  // Without a sound configuration the program ends before it shows or
  // writes anything; a directory line it must not use is said.
  workbench::ConfigReading config = workbench::read_configuration(st);
  if (config.outcome != workbench::ConfigOutcome::ok) {
    if (!config.problem.empty()) std::fprintf(stderr, "QV_5: %s\n", config.problem.c_str());
    return 1;
  }
  // A copied or moved installation's configuration names the old one's
  // directories: its start-up would erase the model in another work directory.
  std::string foreign = workbench::foreign_installation(st.cfg, workbench::running_program_directory());
  if (!foreign.empty()) {
    std::fprintf(stderr, "QV_5: %s\n", foreign.c_str());
    return 1;
  }
  // The start-up erases the work directory's model: never under the feet of
  // another workbench that uses it.
  workbench::WorkLock lock;
  std::string in_use = lock.take(st.cfg.PAT5);
  if (!in_use.empty()) {
    std::fprintf(stderr, "QV_5: %s\n", in_use.c_str());
    return 1;
  }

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
  platform::DosRunner runner(crt, keys, terminal.get());
  // The graphics window is also the speaker; PrtSc pictures go to the work
  // directory. Its module is loaded with the first window.
  platform::LazyWindow window(keys, st.cfg.PAT5);
  // Without a window the terminal may show the pictures itself (over ssh).
  const platform::SurfaceSetting setting = platform::surface_setting(std::getenv(platform::kGraphicsSetting));
  platform::SixelBackend in_terminal(*terminal, keys, st.cfg.PAT5, setting.ask_terminal);
  platform::NoSurface no_graphics(platform::kGraphicsOffReason);
  // The kinds of surface that may show the graphics, tried in turn at INITGRAPH.
  platform::SurfaceChoice surfaces(platform::surfaces_of(setting, window, in_terminal, no_graphics));
  platform::Graph graph(surfaces, crt, [](int code) { std::exit(code); });
  st.set_close_keys = [&window](std::string_view k) { window.set_close_keys(std::string(k)); };
  platform::Services services{crt, keys, clock, window, runner, graph, surfaces};
  int code = workbench::run_workbench(services, st);
  keys.detach(terminal.get());
  return code;
}
