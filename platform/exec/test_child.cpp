// A small child program for the runner tests: it shows what a child sees
// (its arguments, its input) and does what a console child may do.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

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
  if (mode == "complain" && argc > 2) {  // N bytes of lines on standard error, then its last line; status 3
    for (long n = std::atol(argv[2]); n > 0; n -= 64) std::cerr << std::string(63, 'x') << '\n';
    std::cerr << "the last line\n";
    return 3;
  }
  std::cerr << "usage: test_child args|readline|colour|status N|signal N|suspend FILE|complain N\n";
  return 2;
}
