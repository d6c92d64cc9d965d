// What a program of the installation is handed: its services, built once the
// way both programs run them, and its one way out.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/core/clock.h"
#include "platform/core/keyboard.h"
#include "platform/exec/dos_runner.h"
#include "platform/graphics/graph.h"
#include "platform/graphics/sixel/sixel_backend.h"
#include "platform/graphics/surface_choice.h"
#include "platform/graphics/window_module.h"
#include "platform/services.h"
#include "platform/text/terminal.h"
#include "platform/text/text_screen.h"

namespace qv::platform {

// Every ordinary end of a program: the terminal given back with the bytes
// the signal and crash paths use too, the line (UTF-8, unless empty) on
// standard error in the locale's charset, where it stays readable, and the
// process ended with the code.
[[noreturn]] void leave(int code, std::string_view line);

// leave as the services hand it to the modules.
class LeaveProcess : public Leave {
 public:
  [[noreturn]] void operator()(int code, std::string_view line) override { leave(code, line); }
};

// The services of one run: the terminal's text screen and keys, the system
// clock, the DOS runner, the speaker of the window, and the graphics surface
// that INITGRAPH picks among the window, the terminal's sixel pictures and
// none (QV_GRAPHICS). A terminal that cannot be had ends the program at once
// with the line saying why, before anything is shown.
class Program {
 public:
  // name: the program's name, which begins its lines on standard error;
  // pictures: the directory (a DOS path) where PrtSc and F12 save.
  Program(std::string_view name, const std::string& pictures);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  Services& services() { return services_; }

 private:
  std::string name_;
  SurfaceSetting setting_;
  TextScreen screen_;
  Crt crt_{screen_};
  std::unique_ptr<Terminal> terminal_;
  Keyboard keys_;
  SystemClock clock_{&keys_};
  DosRunner runner_;
  LazyWindow window_;
  SixelBackend in_terminal_;
  NoSurface no_graphics_{kGraphicsOffReason};
  SurfaceChoice surfaces_;
  Graph graph_;
  LeaveProcess leave_;
  Services services_;
};

}  // namespace qv::platform
