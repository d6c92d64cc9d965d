// A small child program for the runner tests: it shows what a child sees
// (its arguments, its input) and does what a console child may do.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace {

const char* g_note = nullptr;

void note(const char* what) {
  int fd = open(g_note, O_WRONLY | O_APPEND);
  if (fd < 0) return;
  (void)!write(fd, what, std::strlen(what));
  close(fd);
}

extern "C" void end_on_term(int) {
  note("ended\n");
  _exit(0);
}

extern "C" void save_on_term(int) {
  note("saved\n");
  std::signal(SIGTERM, end_on_term);
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "args") {  // each argument in brackets
    for (int i = 2; i < argc; ++i) std::cout << '[' << argv[i] << ']';
    std::cout << '\n';
    return 0;
  }
  if (mode == "readline") {  // a prompt, then the line typed
    std::cout << "name? " << std::flush;
    std::string line;
    std::getline(std::cin, line);
    std::cout << "got " << line << '\n';
    return 0;
  }
  if (mode == "colour") {  // Cyrillic in UTF-8 between colour escapes
    std::cout << "\x1b[1;31m\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82\x1b[0m ok\n";
    return 0;
  }
  if (mode == "status" && argc > 2) return std::atoi(argv[2]);
  if (mode == "signal" && argc > 2) {  // ends by the signal N
    std::signal(std::atoi(argv[2]), SIG_DFL);
    raise(std::atoi(argv[2]));
    return 0;
  }
  if (mode == "suspend" && argc > 2) {  // as an editor's Ctrl+Z does, in a group of its own
    setpgid(0, 0);
    std::FILE* f = std::fopen(argv[2], "w");
    if (f == nullptr) return 3;
    std::fprintf(f, "%d\n", static_cast<int>(getpid()));
    std::fclose(f);
    raise(SIGTSTP);
    return 7;  // only a resumed child gets here
  }
  if (mode == "editor" && argc > 2) {  // as ne: deaf to SIGHUP, saves on SIGTERM and reads on; FILE says what came
    g_note = argv[2];
    std::signal(SIGHUP, SIG_IGN);
    std::signal(SIGTERM, save_on_term);
    std::FILE* f = std::fopen(g_note, "w");
    if (f == nullptr) return 3;
    std::fclose(f);
    for (;;) pause();
  }
  if (mode == "complain" && argc > 2) {  // N bytes of lines on standard error, then its last line; status 3
    for (long n = std::atol(argv[2]); n > 0; n -= 64) std::cerr << std::string(63, 'x') << '\n';
    std::cerr << "the last line\n";
    return 3;
  }
  std::cerr << "usage: test_child args|readline|colour|status N|signal N|suspend FILE|editor FILE|complain N\n";
  return 2;
}
