// Edit, build and run; the Ta items; the run again.
#include "workbench/pipeline.h"

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <optional>

#include "platform/core/cp866.h"
#include "platform/core/dos_path.h"
#include "platform/core/file_bytes.h"
#include "platform/core/number_text.h"
#include "platform/core/pascal_real.h"
#include "platform/exec/dos_runner.h"
#include "platform/exec/interpreter.h"
#include "platform/exec/posix_system.h"
#include "platform/text/menu.h"
#include "workbench/lines.h"
#include "workbench/own_models.h"
#include "workbench/qv5.h"

namespace qv::workbench {

using platform::ChildKind;
using platform::Crt;

namespace {

struct TaItem {
  int32_t code;
  const char* arguments;  // what follows "\signal" on the line, blanks included
  long double ta;
};

constexpr TaItem kTaItems[] = {
    {kTa1, "  1 ", 1}, {kTa2, " 2 ", 2}, {kTa5, " 5 ", 5}, {kTa10, " 10 ", 10}, {kTa20, " 20 ", 20},
};

// A line written after a child's output, as the child's own lines stand: from
// column 1 of the screen row below the cursor, white on red so that it stands
// out from whatever the row held.
void console_line(Crt& crt, std::string_view text) {
  if (crt.win_x1() + crt.WHEREX() - 1 != 1) crt.tty_write("\r\n");
  int row = crt.win_y1() + crt.WHEREY() - 1;
  for (int col = 1; col <= platform::TextScreen::kCols; ++col) crt.screen().at(col, row) = {' ', 0x4F};
  crt.tty_write(text);
}

// How long a model runs before the help row says so.
constexpr int kLongRunMs = 1000;

// The help row while a model runs long: the menu draws its own help there
// again at the next choice.
void say_model_runs(Crt& crt) {
  platform::show_on_help_row(crt, platform::to_cp866(" Модель считает отсчёты... Остановить её: Ctrl+C"));
}

}  // namespace

bool scan_for_error(std::string_view listing) {
  constexpr std::string_view kRest = "rror";
  size_t i = 0;
  while (i < listing.size()) {
    if (listing[i++] != 'E') continue;
    size_t matched = 0;
    while (matched < kRest.size() && i < listing.size() && listing[i] == kRest[matched]) ++i, ++matched;
    if (matched == kRest.size()) return true;
    if (i < listing.size()) ++i;  // the mismatching character is used up
  }
  return false;
}

std::string round_text(long double x, int width) {
  long double r = platform::Round(x);
  long long n = std::isfinite(r) && std::fabs(r) < 1e18L ? static_cast<long long>(r) : 0;
  return platform::int_text(n, width);
}

std::vector<std::string> editor_failure(int status) {
  using platform::to_cp866;
  platform::PosixSystem system;
  if (!platform::find_program("ne", system)) {
    return {to_cp866("Редактор ne не найден: его ставит пакет Debian ne (sudo apt-get install ne)")};
  }
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') {
    return {to_cp866("Редактор ne не работает без типа терминала: задайте TERM (например TERM=xterm)")};
  }
  if (std::string_view(term) == "dumb") return {to_cp866("Редактор ne не работает с терминалом TERM=dumb")};
  if (status > 128) return {to_cp866("Редактор ne остановлен сигналом " + std::to_string(status - 128))};
  return {to_cp866("Редактор ne завершился с кодом " + std::to_string(status))};
}

bool pass_through_in_place(const Config& c) {
  // Many times the size of any model program or of vorn (some 200 KB).
  constexpr size_t kProgramBound = 64u << 20;
  const auto vorn = platform::read_regular_file(platform::linux_path(c.PAT1 + "\\vorn"), kProgramBound);
  if (!vorn || vorn->cut) return false;
  const auto program = platform::read_regular_file(platform::linux_path(c.PAT5 + "\\signal.exe"), kProgramBound);
  return program && !program->cut && program->bytes == vorn->bytes;
}

std::string run_failure_text(int status, bool lab_limits) {
  const std::string kept = ": показаны прежние отсчёты. Нажмите клавишу";
  if (status == 128 + SIGINT) return "Модель остановлена клавишами Ctrl+C" + kept;
  // A lab's limits stop a model: its processor time, the file size, and
  // (SIGKILL, from the kernel or the lab's helper) the memory or processes
  // of the student's programs. Free Pascal's runtime errors 101 and 203 are
  // a full disk and a full heap.
  const char* why = status == 128 + SIGXCPU ? "время ЦП вышло"
                    : status == 128 + SIGXFSZ ? "большой файл"
                    : status == 128 + SIGKILL ? (lab_limits ? "сверх предела" : "остановлена")
                    : status == 101          ? "диск полон"
                    : status == 203          ? "мало памяти"
                                             : nullptr;
  if (why != nullptr) return std::string("Модель не досчитала (") + why + ")" + kept;
  return "Модель не досчитала (код " + std::to_string(status) + ")" + kept;
}

bool run_model(platform::Services& sv, State& st, const std::string& line) {
  // A model that never ends looks like a frozen workbench: after a second
  // the help row says that it runs and how to stop it. vorn in its place
  // waits for its key, and says so itself.
  if (!pass_through_in_place(st.cfg)) sv.runner.set_long_run_notice({kLongRunMs, [&sv] { say_model_runs(sv.crt); }});
  const int result = exc(sv, st, line, ChildKind::console);
  sv.runner.set_long_run_notice({});
  if (result != 0) return false;  // EXC has said why
  int status = sv.runner.last_exit_status();
  if (status == 0) return true;
  console_line(sv.crt, platform::to_cp866(run_failure_text(status, platform::DosRunner::console_cpu_seconds() > 0)));
  platform::GETKEY(sv.keys);
  st.FLAG_M = true;
  st.FLAG_EXE = true;
  return false;
}

bool build_model(platform::Services& sv, State& st) {
  exc(sv, st, compile_line(st.cfg), ChildKind::console);
  // A compile line that failed is a failed build whatever its listing holds:
  // a compiler that cannot be started leaves only the interpreter's "Bad
  // command or file name" there, without the word "Error", and the old
  // program must not run under the new source as if it had been built. The
  // error window then shows that listing.
  const bool compile_failed = sv.runner.last_exit_status() != 0;
  std::optional<std::string> listing = read_text_file(st.cfg.PAT5 + "\\tp.dat");
  st.FLAG_E = compile_failed || (listing && scan_for_error(*listing));
  return !st.FLAG_E && run_model(sv, st, model_run_line(st.cfg, " " + round_text(st.signal.TA, 0) + " "));
}

void EDIT(platform::Services& sv, State& st) {
  // The editor writes over the model's source, and the build over its program.
  if (!keep_before_replacing(sv, st)) return;
  st.FLAG_E = false;
  const std::optional<std::string> before = read_text_file(st.cfg.PAT5 + "\\signal.inc");
  if (exc(sv, st, edit_line(st.cfg), ChildKind::full_screen) == 0 && sv.runner.last_exit_status() != 0) {
    report_child_failure(sv, editor_failure(sv.runner.last_exit_status()));
  }
  const bool ran = build_model(sv, st);
  if (ran) st.samples_of_earlier_model = false;
  else if (read_text_file(st.cfg.PAT5 + "\\signal.inc") != before) st.samples_of_earlier_model = true;
  st.FLAG_EXE = true;
}

void RUN_AGAIN(platform::Services& sv, State& st) {
  if (st.FLAG_E) return;
  if (run_model(sv, st, model_run_line(st.cfg, " " + round_text(st.signal.TA, 2) + " "))) {
    st.samples_of_earlier_model = false;
  }
  st.FLAG_M = true;
}

void update_ta_field(Crt& crt, State& st) {
  st.FLAG_M = false;
  write_field_in_place(crt, 18, 23, 4, platform::fixed_text(st.signal.TA, 4, 2));
}

namespace {

// Graph and the Unit items after a Ta item must see what the model has just
// computed, not the samples of the last rebuild under the new Ta. The file
// is read back whatever the run did: a run that failed, or vorn, which writes
// none, leaves the previous samples there with their own Ta, and then the
// next turn rebuilds the screen, so that the Ta field says so too.
void reload_samples(State& st) {
  const long double asked = st.signal.TA;
  load_samples(st);
  if (st.signal.TA != asked) st.FLAG_M = true;
}

}  // namespace

void TA_ITEM(platform::Services& sv, State& st, int32_t code) {
  if (st.FLAG_E) return;
  for (const TaItem& item : kTaItems) {
    if (item.code != code) continue;
    std::string line = model_run_line(st.cfg, item.arguments);
    st.signal.TA = item.ta;
    update_ta_field(sv.crt, st);
    if (run_model(sv, st, line) && st.samples_of_earlier_model) {
      st.samples_of_earlier_model = false;
      show_samples_mark(sv.crt, st);  // the screen is not rebuilt after a Ta item
    }
    reload_samples(st);
  }
}

}  // namespace qv::workbench
