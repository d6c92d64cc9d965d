// The sample file, the installation of vorn and the closing message.
#include "editor/output.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "editor/canvas.h"
#include "platform/core/cp866.h"
#include "platform/exec/command_runner.h"
#include "platform/exec/interpreter.h"

namespace qv::editor {

// Turns a finished drawing into files and tells the user how it went. write_samples comes first
// and its result decides the rest: after 0 install_vorn may run, while an errno goes to
// say_not_written and vorn must stay uninstalled, or the new program would stand beside old
// samples. say_goodbye ends both ways.
int write_samples(const Editor& ed) {
  const long double MIN = -ed.UM;
  const long double MAX = ed.UM;
  std::vector<long double> samples(ed.X.begin(), ed.X.end());
  // Cleared so that an error left by an earlier call is not reported as this one's.
  errno = 0;
  if (sp::write_sample_file(ed.config.PAT5 + "\\signal.dat", ed.TA, samples, MAX, MIN)) return 0;
  // A failure that set no errno becomes EIO, since 0 would tell the caller that the file was
  // written.
  return errno != 0 ? errno : EIO;
}

std::string write_failure_reason(int error) {
  switch (error) {
    case EACCES: case EPERM: return "нет прав на запись";
    case ENOSPC: return "нет места на диске";
    case EDQUOT: return "исчерпана дисковая квота";
    case EROFS: return "диск только для чтения";
    case EFBIG: return "превышен предел размера файла";
    case ENOENT: case ENOTDIR: return "нет рабочего каталога";
    case EISDIR: return "на его месте каталог";
    default: return std::string("ошибка ") + std::to_string(error) + " (" + std::strerror(error) + ")";
  }
}

void say_not_written(platform::Services& svc, const Editor& ed, int error) {
  auto& g = svc.graph;
  const platform::Scale& sc = ed.scale;
  // A black strip across the canvas, so that the lines stand clear of the drawing.
  g.SETVIEWPORT(sc.GX(kLeftColumn), sc.GY(300), sc.GX(kRightColumn), sc.GY(334), platform::CLIPON);
  g.CLEARVIEWPORT();
  // Text positions count from the viewport's corner, so the full screen must be restored before
  // the lines are drawn, or they would be shifted by the strip's own offset.
  g.SETVIEWPORT(0, 0, g.GETMAXX(), g.GETMAXY(), platform::CLIPOFF);
  g.SETCOLOR(12);  // light red
  g.OUTTEXTXY(sc.GX(62), sc.GY(306), platform::to_cp866("Рисунок не записан в signal.dat: " + write_failure_reason(error)));
  g.OUTTEXTXY(sc.GX(62), sc.GY(320), platform::to_cp866("модель в рабочем каталоге осталась прежней"));
}

std::array<std::string, 3> vorn_copy_lines(const std::string& PAT1, const std::string& PAT5) {
  // Each path one word, quoted where it holds a blank.
  auto copy = [&](const char* from, const char* to) {
    // With directories P and W the first line reads: copy P\vorn W\signal.exe > nul. The
    // redirection keeps copy's own message off the screen.
    return "copy " + platform::dos_word(PAT1 + "\\" + from) + " " + platform::dos_word(PAT5 + "\\" + to) + " > nul";
  };
  return {copy("vorn", "signal.exe"), copy("vorn.pas", "signal.inc"), copy("vorn.pas", "signal.pas")};
}

void install_vorn(platform::Services& svc, const Editor& ed) {
  for (const std::string& S : vorn_copy_lines(ed.config.PAT1, ed.config.PAT5)) {
    platform::EXC(svc.runner, svc.crt, S, platform::ChildKind::console);
  }
}

// Other keys are read and dropped, so q followed by a blank leaves at the blank.
void say_goodbye(platform::Services& svc, const Editor& ed) {
  svc.graph.SETCOLOR(14);
  svc.graph.OUTTEXTXY(ed.scale.GX(270), ed.scale.GY(340), platform::to_cp866(" Для продолжения нажмите ПРОБЕЛ"));
  // The close button leaves here too (0).
  for (int C = platform::read_key_or_close(svc.keys).key; C != ' ' && C != 0;
       C = platform::read_key_or_close(svc.keys).key) {
  }
}

}  // namespace qv::editor
