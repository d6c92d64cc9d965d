// command: the workbench's command interpreter. "command /C line" carries out
// one line; without /C it reads lines from its standard input until "exit".
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/exec/interpreter.h"
#include "platform/exec/posix_system.h"
#include "platform/exec/process.h"

namespace {

bool is_switch_c(std::string_view arg) { return arg.size() >= 2 && arg[0] == '/' && (arg[1] == 'C' || arg[1] == 'c'); }

// The line after /C: as one argument, or several joined by one blank; a line
// written against the switch ("/Ccopy a b") counts too.
std::string line_after_switch(int argc, char** argv) {
  std::string line(argv[1] + 2);
  for (int i = 2; i < argc; ++i) {
    if (!line.empty()) line += ' ';
    line += argv[i];
  }
  return line;
}

// One line of standard input without its end; false at the end of input.
// stdio, not iostreams: a /C line, which every program line is, then pays
// nothing for setting up the standard streams and their locale.
bool read_line(std::string& line) {
  line.clear();
  int c;
  while ((c = std::getchar()) != EOF && c != '\n') line += static_cast<char>(c);
  return c != EOF || !line.empty();
}

int interactive(qv::platform::System& system) {
  bool prompt = isatty(STDIN_FILENO) != 0;
  std::string line;
  for (;;) {
    if (prompt) {
      char cwd[4096];
      std::printf("%s>", getcwd(cwd, sizeof cwd) != nullptr ? cwd : "");
      std::fflush(stdout);
    }
    if (!read_line(line)) break;
    auto command = qv::platform::parse_line(line);
    if (command && command->kind == qv::platform::Command::Kind::program && command->args.empty() &&
        strcasecmp(command->program.c_str(), "exit") == 0) {
      break;
    }
    qv::platform::run_line(line, system);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  qv::platform::PosixSystem system;
  qv::platform::fail_writes_past_the_size_limit();
  if (argc >= 2 && is_switch_c(argv[1])) {
    system.let_program_replace_interpreter();
    return qv::platform::run_line(line_after_switch(argc, argv), system);
  }
  return interactive(system);
}
