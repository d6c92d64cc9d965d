// tpc: the workbench's compile command. "tpc DIR\signal.pas" builds
// DIR/signal.exe from the frame and its signal.inc; the listing goes to stdout.
#include <cstdio>

#include "models/tpc/compile.h"

int main(int argc, char** argv) {
  qv::models::forward_stop_signals();
  const auto outcome = qv::models::compile_model(argc > 1 ? argv[1] : "");
  for (const auto& line : outcome.listing) std::printf("%s\n", line.c_str());
  return outcome.ok ? 0 : 1;
}
