// The editor's road from the set-up menu to its exit.
#include "editor/mouse_qv.h"

#include "editor/canvas.h"
#include "editor/output.h"
#include "editor/setup.h"
#include "platform/core/cp866.h"
#include "platform/graphics/graphics_unavailable.h"

namespace qv::editor {

namespace {

// Without its directories the editor would write to the root of the file
// system: it says so and leaves, as the main program does.
int config_missing(platform::Services& svc) {
  platform::Crt& crt = svc.crt;
  crt.TEXTCOLOR(14);
  crt.TEXTBACKGROUND(1);
  crt.CLRSCR();
  crt.GOTOXY(5, 11);
  crt.write(platform::to_cp866("Файл config.tps не найден или неполон"));
  crt.GOTOXY(5, 13);
  crt.write(platform::to_cp866("Нажмите любую клавишу"));
  platform::GETKEY(svc.keys);
  return 1;
}

int say_display_lost(platform::Services& svc) {
  svc.graph.CLOSEGRAPH();
  svc.keys.flush();  // what was typed into the window as it went
  platform::say_graphics_unavailable(svc.crt, svc.keys, svc.graph.failure_reason());
  return 1;
}

}  // namespace

int run_mouse_qv(platform::Services& svc, Editor& ed) {
  // Started by mistake, the editor must let the student out without touching
  // the model: Ctrl+C leaves at once in the set-up and on the canvas, and only
  // a finished drawing is written, whole.
  const auto leave_now = [&svc] { svc.leave(kLeftByCtrlC, {}); };
  svc.keys.on_interrupt(leave_now);
  if (!run_setup(svc, ed)) return config_missing(svc);
  // Without a display the user learns why here, where the text screen is
  // still the editor's, and nothing is written.
  if (!start_graphics(svc.graph, ed)) {
    platform::say_graphics_unavailable(svc.crt, svc.keys, svc.graph.failure_reason());
    return 1;
  }
  run_drawing(svc, ed);
  // A display gone while drawing takes the drawing with it: nothing is
  // written, and the user is told why, as without a display.
  if (svc.graph.display_lost()) return say_display_lost(svc);
  svc.keys.on_interrupt(nullptr);
  // vorn goes in only over the drawn samples: without them it would run the
  // model's old signal.dat, or none, as the drawing.
  const int not_written = write_samples(ed);
  if (not_written == 0) install_vorn(svc, ed);
  svc.keys.on_interrupt(leave_now);
  if (not_written != 0) say_not_written(svc, ed, not_written);
  say_goodbye(svc, ed);
  svc.keys.on_interrupt(nullptr);
  svc.graph.CLOSEGRAPH();
  if (svc.graph.display_lost()) say_display_lost(svc);  // the drawing was written whole before
  return not_written == 0 ? 0 : kNotWritten;
}

}  // namespace qv::editor
