// The programs' services and their way out.
#include "platform/program/program.h"

#include <cstdio>
#include <cstdlib>

#include "platform/core/cp866.h"
#include "platform/core/dos_path.h"
#include "platform/text/menu.h"
#include "platform/text/terminal_caps.h"

namespace qv::platform {

void leave(int code, std::string_view line) {
  give_terminal_back();
  if (!line.empty()) std::fprintf(stderr, "%s\n", in_locale_charset(line).c_str());
  std::exit(code);
}

namespace {

std::unique_ptr<Terminal> open_terminal(Crt& crt, std::string_view name) {
  std::string why;
  std::unique_ptr<Terminal> terminal = Terminal::open(crt, why);
  if (!terminal) leave(1, std::string(name) + ": " + why);
  return terminal;
}

}  // namespace

Program::Program(std::string_view name, const std::string& pictures)
    : name_(name),
      setting_(surface_setting(std::getenv(kGraphicsSetting))),
      terminal_(open_terminal(crt_, name)),
      runner_(crt_, keys_, terminal_.get()),
      window_(keys_, linux_path(pictures)),
      in_terminal_(*terminal_, keys_, linux_path(pictures), SixelSettings::from_environment(setting_.ask_terminal)),
      surfaces_(surfaces_of(setting_, window_, in_terminal_, no_graphics_)),
      // Drawing before a good start ends the program as the graphics library
      // ended it, with the reason of the start that failed.
      graph_(surfaces_, crt_,
             [this](int code) {
               const std::string& reason = graph_.failure_reason();
               leave(code, name_ + ": BGI Error: Graphics not initialized" + (reason.empty() ? "" : ": ") + reason);
             }),
      services_{crt_, keys_, clock_, window_, runner_, graph_, surfaces_, leave_} {
  keys_.attach(terminal_.get());
  // A picture of the window is said on the terminal's help row, beside the
  // window and never in the picture it takes. (The terminal's own pictures
  // say it on the row below them.)
  window_.set_picture_notice([this](const std::string& line) { show_on_help_row(crt_, to_cp866(" " + line)); });
  if (setting_.allows(SurfaceKind::kWindow)) window_.load_when_idle();
}

Program::~Program() { keys_.detach(terminal_.get()); }

}  // namespace qv::platform
