// look: the help viewer, a full-screen pager of a text file in the terminal.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/core/dos_path.h"
#include "platform/core/keyboard.h"
#include "platform/text/terminal.h"
#include "platform/text/text_screen.h"
#include "workbench/config.h"
#include "workbench/look/pager.h"

namespace {

// Without an argument: help.ctx beside the program.
std::string help_path(int argc, char** argv) {
  if (argc > 1) return qv::platform::linux_path(argv[1]);
  std::error_code ec;
  // The error_code overload reports a failed read of the link instead of throwing; help.ctx is
  // then looked for in the current directory.
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("help.ctx") : (self.parent_path() / "help.ctx").string();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path = help_path(argc, argv);
  // An empty result is no reason to stop here: run_pager shows the message about it and gives exit
  // code 1.
  std::optional<std::string> text = qv::workbench::look::read_help(path);
  qv::platform::TextScreen screen;
  qv::platform::Crt crt(screen);
  std::string why;
  std::unique_ptr<qv::platform::Terminal> terminal = qv::platform::Terminal::open(crt, why);
  if (!terminal) {
    std::fprintf(stderr, "look: %s\n", qv::platform::in_locale_charset(why).c_str());
    return 1;
  }
  terminal->set_cursor_visible(false);
  qv::platform::Keyboard keys;
  // The keyboard gets a bare pointer while the unique_ptr keeps ownership, so it is detached
  // before the return destroys both.
  keys.attach(terminal.get());
  int code = qv::workbench::look::run_pager(crt, keys, text, path);
  keys.detach(terminal.get());
  return code;
}
