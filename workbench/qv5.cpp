// The main module of QV_5: start-up, title screen, main screen, menu loop.
#include "workbench/qv5.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <optional>

#include "platform/core/cp866.h"
#include "platform/core/dos_path.h"
#include "platform/core/file_bytes.h"
#include "platform/core/number_text.h"
#include "platform/exec/console_bytes.h"
#include "workbench/browser.h"
#include "workbench/lines.h"
#include "workbench/listing_rows.h"
#include "workbench/own_models.h"
#include "workbench/pipeline.h"
#include "workbench/unit.h"

namespace qv::workbench {

using platform::Crt;
using platform::to_cp866;

namespace {

// Text attributes: foreground + 16 x background.
constexpr uint8_t kSourceFrameAttr = 4;   // red on black
constexpr uint8_t kSourceHeaderAttr = 14; // yellow on black
constexpr uint8_t kTitleFrameAttr = 14;
constexpr uint8_t kTitleHeaderAttr = 15;
// The title screen's row for what the start did, below the frame.
constexpr int kNoteRow = 22;

// ---- the title screen --------------------------------------------------------

struct PageLine {
  const char* yellow;
  const char* red;
  int colour_first = 14;  // the colour of the first part
};

// The 14 rows of the title page below the frame header.
void write_title_page(Crt& crt, std::string_view title) {
  crt.TEXTCOLOR(14);
  crt.write(title);
  crt.TEXTCOLOR(4);
  crt.writeln(to_cp866("- рабочее место QV-5"));
  const PageLine rows[] = {
      {"    Практикум по анализу сигналов", ""},
      {"", ""},
      {"", "    Ver. 1.0        1991"},
      {"    Сигнал задаётся формулой на Паскале,", ""},
      {"    берётся готовым из библиотеки моделей", ""},
      {"    или рисуется от руки.", ""},
      {"    512 отсчётов на время анализа Ta,", ""},
      {"    спектр амплитуд и фаз, курсоры измерений,", ""},
      {"    интеграл, преобразование Гильберта, ЧМ, ОБП.", ""},
      {"", "    Разработка: команда QV-5"},
      {"", "    Учебная версия для практических занятий"},
      {"", ""},
  };
  for (const PageLine& row : rows) {
    crt.TEXTCOLOR(14);
    crt.write(to_cp866(row.yellow));
    crt.TEXTCOLOR(4);
    crt.writeln(to_cp866(row.red));
  }
  crt.TEXTCOLOR(132);  // red, blinking
  crt.write(to_cp866("              Для подолжения нажмите Пробел "));
}

// ---- the main screen ----------------------------------------------------------

void header_row(Crt& crt) {
  crt.TEXTMODE(3);
  crt.TEXTBACKGROUND(2);
  crt.CLRSCR();
  crt.GOTOXY(20, 1);
  crt.TEXTCOLOR(4);
  crt.write(to_cp866(" Ферулан - QV-5, практикум по анализу сигналов"));
}

void source_window(Crt& crt, State& st) {
  crt.TEXTBACKGROUND(1);
  crt.FRAMEWINDOW(2, 2, 60, 21, kSourceFrameAttr, kSourceHeaderAttr, " function  signal.inc ");
  crt.TEXTCOLOR(14);
  crt.WINDOW(3, 3, 59, 20);
  crt.CLRSCR();
  crt.GOTOXY(1, 2);
  show_text(crt, read_text_file(st.cfg.PAT5 + "\\signal.inc").value_or(""), 18, &st.source_rows);
}

}  // namespace

void show_samples_mark(Crt& crt, const State& st) {
  constexpr int kLeft = 3, kRight = 59, kRow = 21;
  const std::string mark = to_cp866(" показаны отсчёты прежней модели ");
  const int start = kLeft + (kRight - kLeft + 1 - static_cast<int>(mark.size())) / 2;
  for (int col = kLeft; col <= kRight; ++col) {
    const bool in_mark = st.samples_of_earlier_model && col >= start && col < start + static_cast<int>(mark.size());
    crt.screen().at(col, kRow) = in_mark ? platform::Cell{static_cast<uint8_t>(mark[static_cast<size_t>(col - start)]), 0x4F}
                                         : platform::Cell{0xCD, kSourceFrameAttr};
  }
}

namespace {

void status_window(Crt& crt, const State& st) {
  crt.TEXTBACKGROUND(15);
  crt.WINDOW(2, 22, 60, 24);
  crt.CLRSCR();
  crt.GOTOXY(1, 1);
  crt.TEXTCOLOR(0);
  crt.writeln(to_cp866("--------- время анализа ----------*-----Параметры Unit----"));
  crt.TEXTCOLOR(4);
  crt.write("           Ta = ");
  crt.write(platform::fixed_text(st.signal.TA, 4, 2));
  crt.write(" [ms]");
  crt.writeln();
  crt.write("                                     Fc = ");
  crt.write(platform::fixed_text(st.FN, 5, 3));
  crt.write(" [kHz]");
}

void error_window(Crt& crt, const State& st) {
  crt.TEXTBACKGROUND(4);
  crt.WINDOW(2, 18, 60, 21);
  crt.CLRSCR();
  crt.GOTOXY(1, 1);
  crt.TEXTCOLOR(0);
  crt.writeln("----------- error ---------------");
  crt.write(" Error ");
  show_text(crt, with_shown_rows(read_text_file(st.cfg.PAT5 + "\\tp.dat").value_or(""), st.source_rows), -1);
}

// ---- the turn -------------------------------------------------------------------

// The carrier of an Fc item, in kHz: 12, 24 or 50 cycles over Ta.
void update_fc_field(Crt& crt, State& st, int32_t code) {
  st.FN = carrier_for_code(code, st.signal.TA);
  st.FLAG_M = false;
  write_field_in_place(crt, 44, 24, 5, platform::fixed_text(st.FN, 5, 3));
  if (code != kFc50) crt.write(" [kHz]");
}

// A failure to start the interpreter writes EXC's line; where the turn then
// rebuilds the screen that line would vanish at once, so the user gets to read
// it first.
void let_user_read_failures(platform::Services& sv, State& st) {
  if (!st.exc_failed) return;
  st.exc_failed = false;
  if (!st.FLAG_M || st.FLAG) return;
  sv.crt.writeln(to_cp866("Нажмите клавишу"));
  platform::GETKEY(sv.keys);
}

void turn(platform::Services& sv, State& st) {
  Crt& crt = sv.crt;
  crt.TEXTBACKGROUND(0);
  if (st.FLAG_M) {
    rebuild_main_screen(sv, st);
  } else {
    st.FLAG_M = true;
    platform::ERASEMENU(*st.M, crt, false);
  }
  crt.CLRSCR();
  crt.TEXTCOLOR(3);
  st.KEY = platform::MENUCHOICE(*st.M, crt, sv.keys, st.CH);
  dispatch(sv, st, st.KEY);
  let_user_read_failures(sv, st);
}

void quit(Crt& crt) {
  crt.TEXTMODE(3);
  crt.TEXTCOLOR(14);
  crt.TEXTBACKGROUND(1);
  crt.CLRSCR();
}

// The key that left the title screen belongs to the main menu: it is kept out
// of reach of the console child that runs meanwhile (which would read it) and
// queued again afterwards.
std::vector<uint8_t> hold_waiting_key(platform::Keyboard& keys) {
  std::vector<uint8_t> held;
  if (!keys.KEYPRESSED()) return held;
  held.push_back(keys.READKEY());
  if (held[0] == 0) held.push_back(keys.READKEY());
  return held;
}

}  // namespace

void write_field_in_place(Crt& crt, int col, int row, int blocks, std::string_view value) {
  crt.TEXTBACKGROUND(15);
  crt.GOTOXYABS(col, row);
  crt.TEXTCOLOR(15);
  crt.write(std::string(static_cast<size_t>(blocks), '\xDB'));
  crt.GOTOXYABS(col, row);
  crt.TEXTCOLOR(4);
  crt.write(value);
}

std::optional<std::string> read_text_file(const std::string& dos_path) {
  std::optional<platform::FileBytes> f = platform::read_regular_file(platform::linux_path(dos_path), kWorkTextBound);
  if (!f) return std::nullopt;
  return std::string(platform::whole_lines(*f));
}

void show_text(Crt& crt, std::string_view b, int max_lines, std::vector<int>* rows) {
  const bool utf8 = is_utf8(b);
  int lines = 0;
  auto more = [&] { return max_lines < 0 || lines < max_lines; };
  // Where each line begins, counted in rows that do not move with scrolling.
  std::vector<int> starts;
  size_t i = 0;
  while (i < b.size() && more()) {
    char c = b[i];
    const bool ends_cr_lf = c == '\n' && i > 0 && b[i - 1] == '\r';
    if (static_cast<int>(starts.size()) == lines && !ends_cr_lf) starts.push_back(crt.WHEREY() + crt.window_scrolls());
    if (c == '\r') {
      crt.write("\r");
      ++lines;
      ++i;
    } else if (c == '\n') {
      bool after_cr = i > 0 && b[i - 1] == '\r';
      ++i;
      if (after_cr) {
        crt.write("\n");
        continue;
      }
      // A line of a Linux editor: ends at its LF alone, shown as its CR LF twin.
      crt.write("\r");
      ++lines;
      if (more()) crt.write("\n");
    } else {
      size_t j = b.find_first_of("\r\n", i);
      if (j == std::string_view::npos) j = b.size();
      crt.write(utf8 ? platform::text_to_cp866(b.substr(i, j - i)) : b.substr(i, j - i));
      i = j;
    }
  }
  if (rows == nullptr) return;
  rows->clear();
  for (int start : starts) rows->push_back(std::max(start - crt.window_scrolls(), 0));
}

void ZASTAVA(Crt& crt, platform::Keyboard& keys, std::string_view header, std::string_view title,
             std::string_view note) {
  crt.WINDOW(1, 1, platform::TextScreen::kCols, platform::TextScreen::kRows);
  crt.TEXTCOLOR(14);
  crt.TEXTBACKGROUND(1);
  crt.CLRSCR();
  crt.FRAMEWINDOW(10, 5, 70, 20, kTitleFrameAttr, kTitleHeaderAttr, header);
  if (!note.empty()) {
    // Below the frame, on the blue of the page, centred.
    crt.GOTOXYABS(std::max(1, (platform::TextScreen::kCols - static_cast<int>(note.size())) / 2 + 1), kNoteRow);
    crt.write(note.substr(0, platform::TextScreen::kCols));
  }
  crt.WINDOW(11, 6, 69, 19);
  write_title_page(crt, title);
  keys.wait_for_key();
}

platform::MenuHandle INITMENU() {
  using platform::MENUITEM;
  using platform::SUBMENU;
  using platform::VERTICAL;
  platform::MenuHandle m = platform::NEWMENU();
  auto box = [&](int col, int row) {
    SUBMENU(*m, col, row, 25, VERTICAL, platform::kDoubleFrame, platform::kMenuColors, "");
  };
  auto item = [&](std::string_view text, int pos, int32_t code, const char* help) {
    MENUITEM(*m, text, pos, 1, code, to_cp866(help));
  };
  box(65, 6);
  item("Help", 1, kHelp, "Справка по программе .");
  item("Edit", 2, kEdit, "Редактор модели сигнала .");
  item("Ta", 3, kTa, "Выбор времени анализа .");
  box(70, 7);
  item("1  [ms]", 1, kTa1, "");
  item("2  [ms]", 2, kTa2, "");
  item("5  [ms]", 3, kTa5, "");
  item("10 [ms]", 4, kTa10, "");
  item("20 [ms]", 5, kTa20, "");
  platform::POPSUBLEVEL(*m);
  item("Load", 4, kLoad, "Загрузка модели сигнала . ");
  item("Unit", 5, kUnit, "Преобразование сигнала");
  box(70, 11);
  item("Integr", 1, kIntegr, "Интеграл");
  item("Hilbert", 2, kHilbert, "Преобразование Гильберта");
  item("Fm", 3, kFm, "Частотный модулятор");
  item("Ssb+", 4, kSsbPlus, "Однополосный модулятор");
  item("Ssb-", 5, kSsbMinus, "Однополосный модулятор");
  platform::POPSUBLEVEL(*m);
  item("Graph", 6, kGraph, "Графическое окно .");
  item("Fc", 7, kFc, "Параметры для Unit");
  box(70, 10);
  item("12/Ta ", 1, kFc12, "");
  item("24/Ta ", 2, kFc24, "");
  item("50/Ta ", 3, kFc50, "");
  platform::POPSUBLEVEL(*m);
  item("Quit", 8, kQuit, "Завершение работы с программой .");
  platform::POPSUBLEVEL(*m);
  platform::RESETMENU(*m);
  return m;
}

void load_samples(State& st) { sp::load_sample_file(st.cfg.PAT5 + "\\signal.dat", st.signal); }

void rebuild_main_screen(platform::Services& sv, State& st) {
  Crt& crt = sv.crt;
  load_samples(st);
  if (st.FLAG_EXE) {
    header_row(crt);
    st.FLAG_EXE = false;
  }
  source_window(crt, st);
  show_samples_mark(crt, st);
  status_window(crt, st);
  if (st.FLAG_E) error_window(crt, st);
  crt.TEXTBACKGROUND(0);
  crt.WINDOW(61, 2, 80, 24);
  st.M.reset();
  st.M = INITMENU();
}

int exc(platform::Services& sv, State& st, const std::string& line, platform::ChildKind kind) {
  return platform::EXC(sv.runner, sv.crt, line, kind, [&st] { st.exc_failed = true; });
}

namespace {

// The last `count` lines of a child's standard error that hold something, as
// the text screen shows them (escape sequences and control bytes left out).
std::vector<std::string> last_lines(std::string_view errors, size_t count) {
  platform::ConsoleOutputFilter filter;
  std::string text = filter.feed(errors) + filter.flush();
  std::vector<std::string> lines;
  std::string line;
  auto end_line = [&] {
    if (line.find_first_not_of(' ') != std::string::npos) lines.push_back(line);
    line.clear();
  };
  for (char c : text) {
    if (c == '\n') {
      end_line();
    } else if (static_cast<unsigned char>(c) >= 32 || c == '\t') {
      line += c == '\t' ? ' ' : c;
    }
  }
  end_line();
  if (lines.size() > count) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
  return lines;
}

// The rows a text takes in a window as wide as the screen.
int rows_of(const std::string& text) {
  return std::max(1, static_cast<int>((text.size() + platform::TextScreen::kCols - 1) / platform::TextScreen::kCols));
}

}  // namespace

void report_child_failure(platform::Services& sv, const std::vector<std::string>& more) {
  if (sv.runner.last_exit_status() == 0) return;
  std::vector<std::string> lines = last_lines(sv.runner.last_error_output(), 2);
  lines.insert(lines.end(), more.begin(), more.end());
  if (lines.empty()) return;
  lines.push_back(to_cp866("Нажмите клавишу"));
  int rows = 0;
  for (const std::string& l : lines) rows += rows_of(l);
  rows = std::min(rows, platform::TextScreen::kRows);

  Crt& crt = sv.crt;
  const int x1 = crt.win_x1(), y1 = crt.win_y1(), x2 = crt.win_x2(), y2 = crt.win_y2();
  const int col = crt.WHEREX(), row = crt.WHEREY();
  const uint8_t attr = crt.text_attr();
  crt.WINDOW(1, platform::TextScreen::kRows - rows + 1, platform::TextScreen::kCols, platform::TextScreen::kRows);
  crt.TEXTBACKGROUND(4);
  crt.TEXTCOLOR(15);
  crt.CLRSCR();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0 && crt.WHEREX() != 1) crt.write("\r\n");
    crt.write(lines[i]);
  }
  platform::GETKEY(sv.keys);
  crt.WINDOW(x1, y1, x2, y2);
  crt.GOTOXY(col, row);
  crt.set_text_attr(attr);
}

void dispatch(platform::Services& sv, State& st, int32_t key) {
  const Config& c = st.cfg;
  switch (key) {
    case kHelp:
      if (exc(sv, st, help_line(c), platform::ChildKind::full_screen) == 0) report_child_failure(sv);
      st.FLAG_EXE = true;
      break;
    case kEdit: EDIT(sv, st); break;
    case kTa: RUN_AGAIN(sv, st); break;
    case kLoad: LOAD(sv, st); break;
    case kGraph:
      if (st.FLAG_E) break;
      graph::GRAF(sv, st.signal, st.colors, graph::GraphPaths{c.PAT4, c.PAT5});
      st.FLAG_EXE = true;
      break;
    case kQuit: st.FLAG = true; break;
    case kTa1: case kTa2: case kTa5: case kTa10: case kTa20: TA_ITEM(sv, st, key); break;
    case kIntegr: case kHilbert: case kFm: case kSsbPlus: case kSsbMinus:
      if (st.FLAG_E) break;
      UNIT(st, key);
      graph::GRAF(sv, st.signal, st.colors, graph::GraphPaths{c.PAT4, c.PAT5});
      st.FLAG_M = true;
      st.FLAG_EXE = true;
      break;
    case kFc12: case kFc24: case kFc50: update_fc_field(sv.crt, st, key); break;
    default: break;  // Unit and Fc themselves, and unused codes
  }
}

bool writable_directory(const std::string& dos_path) {
  const std::string path = platform::linux_path(dos_path);
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(path.c_str(), W_OK | X_OK) == 0;
}

bool demo_in_place(const Config& c) {
  // The demo set's files, and the bound of the largest (the model program).
  constexpr size_t kBound = 64u << 20;
  for (const char* ext : {"inc", "exe", "dat"}) {
    auto demo = platform::read_regular_file(platform::linux_path(c.PAT2 + "\\demo." + ext), kBound);
    if (!demo) continue;  // a set without this file: nothing to compare
    auto model = platform::read_regular_file(platform::linux_path(c.PAT5 + "\\signal." + ext), kBound);
    if (!model || model->bytes != demo->bytes) return false;
  }
  return true;
}

// White on red across the three bottom rows, over the title screen, until a key.
static void say_over_title(platform::Services& sv, const std::string& text) {
  Crt& crt = sv.crt;
  crt.WINDOW(1, 23, 80, 25);
  crt.TEXTBACKGROUND(4);
  crt.TEXTCOLOR(15);
  crt.CLRSCR();
  crt.write(to_cp866(text + " Нажмите клавишу"));
  platform::GETKEY(sv.keys);
  crt.WINDOW(1, 1, 80, 25);
}

// Every model run, edit and drawing writes into the work directory: one that
// is missing or read-only is said at once, not found out run by run; and so
// is a model that the start-up could not replace (another user's files in a
// shared directory with the sticky bit, a file size limit), which would pass
// for the demo. A model of the student's own that could not be kept aside
// stays the current one in place of the demo: said too.
static void say_what_the_start_left(platform::Services& sv, const Config& c, const Kept& kept, const Kept& rescued) {
  if (rescued.keeping == Keeping::failed)
    say_over_title(sv, "Несохранённая правка не взята в историю моделей (" + keep_failure_text(rescued.error) +
                           "); она в файле " + kSavedAsideName + " каталога QV-5.");
  if (!writable_directory(c.PAT5)) {
    say_over_title(sv, "Рабочий каталог " + c.PAT5 + " недоступен для записи: модели и отсчёты не сохранятся.");
    return;
  }
  if (kept.keeping == Keeping::failed) {
    say_over_title(sv, "Прежняя модель не сохранена в истории моделей (" + keep_failure_text(kept.error) +
                           "): она осталась текущей, модель-пример не загружена.");
    return;
  }
  if (!demo_in_place(c))
    say_over_title(sv, "Модель-пример не скопирована в рабочий каталог " + c.PAT5 +
                           " целиком: файлы signal.* там прежние или неполные.");
}

ConfigReading read_configuration(State& st, const std::string& file) { return read_config(st.cfg, file); }

int run_workbench(platform::Services& sv, State& st) {
  const Config& c = st.cfg;
  st.FN = 6.0L;
  st.FLAG_M = true;
  st.FLAG = false;
  st.FLAG_E = false;
  st.FLAG_EXE = true;
  const auto console = platform::ChildKind::console;
  // The erase and the demo copy below replace the student's model: not one
  // that could not be kept aside (a full disk), which would be lost. What the
  // editor saved aside when it was ended (a hang-up) is newer still.
  const std::time_t now = std::time(nullptr);
  const Kept kept = keep_current_model(c, now);
  const Kept rescued = keep_unsaved_edit(st.installation_dir, platform::linux_path(c.PAT5), now);
  const bool begin_afresh = kept.keeping != Keeping::failed;
  if (begin_afresh) exc(sv, st, erase_model_line(c), console);
  exc(sv, st, frame_copy_line(c), console);
  exc(sv, st, colours_copy_line(c), console);
  const Kept& said = rescued.keeping == Keeping::kept ? rescued : kept;
  ZASTAVA(sv.crt, sv.keys, "QV-5", to_cp866("    Ферулан "),
          said.keeping == Keeping::kept ? kept_at_start_text(c, said) : std::string());
  st.colors = load_colors(c.PAT5 + "\\tp.dat");
  std::vector<uint8_t> held = hold_waiting_key(sv.keys);
  if (begin_afresh) exc(sv, st, demo_copy_line(c), console);
  say_what_the_start_left(sv, c, kept, rescued);
  for (uint8_t b : held) sv.keys.push(b);
  st.exc_failed = false;  // what went wrong so far is gone with the first rebuild anyway
  do {
    turn(sv, st);
  } while (!st.FLAG);
  quit(sv.crt);
  return 0;
}

int QV_5(platform::Services& sv, State& st, const std::string& config_file) {
  if (read_configuration(st, config_file).outcome != ConfigOutcome::ok) return 1;
  return run_workbench(sv, st);
}

}  // namespace qv::workbench
