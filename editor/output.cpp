// The sample file, the installation of vorn and the closing message.
#include "editor/output.h"

#include <vector>

#include "editor/canvas.h"
#include "platform/core/cp866.h"
#include "platform/exec/command_runner.h"
#include "platform/exec/interpreter.h"

namespace qv::editor {

void write_samples(const Editor& ed) {
  const long double MIN = -ed.UM;
  const long double MAX = ed.UM;
  std::vector<long double> samples(ed.X.begin(), ed.X.end());
  (void)sp::write_sample_file(ed.config.PAT5 + "\\signal.dat", ed.TA, samples, MAX, MIN);
}

std::array<std::string, 3> vorn_copy_lines(const std::string& PAT1, const std::string& PAT5) {
  // Each path one word, quoted where it holds a blank.
  auto copy = [&](const char* from, const char* to) {
    return "copy " + platform::dos_word(PAT1 + "\\" + from) + " " + platform::dos_word(PAT5 + "\\" + to) + " > nul";
  };
  return {copy("vorn", "signal.exe"), copy("vorn.pas", "signal.inc"), copy("vorn.pas", "signal.pas")};
}

void install_vorn(platform::Services& svc, const Editor& ed) {
  for (const std::string& S : vorn_copy_lines(ed.config.PAT1, ed.config.PAT5)) {
    platform::EXC(svc.runner, svc.crt, S, platform::ChildKind::console);
  }
}

void say_goodbye(platform::Services& svc, const Editor& ed) {
  svc.graph.SETCOLOR(14);
  svc.graph.OUTTEXTXY(ed.scale.GX(270), ed.scale.GY(340), platform::to_cp866(" Для продолжения нажмите ПРОБЕЛ"));
  // The close button leaves here too (0).
  for (int C = platform::read_key_or_close(svc.keys).key; C != ' ' && C != 0;
       C = platform::read_key_or_close(svc.keys).key) {
  }
}

}  // namespace qv::editor
