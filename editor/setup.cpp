// The set-up menu, the amplitude prompt and the conversion of its text.
#include "editor/setup.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/core/cp866.h"
#include "platform/core/number_text.h"
#include "platform/text/line_input.h"

namespace qv::editor {

using platform::to_cp866;

namespace {

// Frame 0Eh, header 2Eh, body 03h, selected 1Eh, select letter 0Bh, help 0Eh,
// disabled 19h, shadow 78h.
constexpr platform::MenuColors kSetupColors{0x0E, 0x2E, 0x03, 0x1E, 0x0B, 0x0E, 0x19, 0x78};
constexpr int kHelpRow = 25;

void open_box(platform::Menu& m, int col, int row) {
  platform::SUBMENU(m, col, row, kHelpRow, platform::VERTICAL, platform::kDoubleFrame, kSetupColors, "");
}

// Every item's select letter is its first character.
void item(platform::Menu& m, std::string_view text, int pos, int32_t code, std::string_view help = {}) {
  platform::MENUITEM(m, to_cp866(text), pos, 1, code, to_cp866(help));
}

}  // namespace

platform::MenuHandle INITMENU() {
  platform::MenuHandle m = platform::NEWMENU();
  open_box(*m, 10, 5);
  item(*m, "Режим управления курсором", 1, kCodeCursorBox, "Клавиатура  -  мышь");
  open_box(*m, 14, 7);
  item(*m, "Клаиатура ", 1, kCodeKeyboard, "Курсор управляется от клавиатуры");
  item(*m, "Мышь", 2, kCodeMouse, "Курсор управляется от устройства Мышь");
  platform::POPSUBLEVEL(*m);
  item(*m, "Режим изменения времени", 2, kCodeTimeBox, "Автоматическое  -  ручное");
  open_box(*m, 14, 8);
  item(*m, "Автоматическое изменение времени", 1, kCodeTimeAuto);
  item(*m, "Изменение времени пользователем", 2, kCodeTimeUser);
  platform::POPSUBLEVEL(*m);
  item(*m, "Ta", 3, kCodeTaBox);
  open_box(*m, 14, 9);
  item(*m, "1  [мс]", 1, kCodeTa1);
  item(*m, "2  [мс]", 2, kCodeTa2);
  item(*m, "5  [мс]", 3, kCodeTa5);
  item(*m, "10 [мс]", 4, kCodeTa10);
  item(*m, "20 [мс]", 5, kCodeTa20);
  platform::POPSUBLEVEL(*m);
  item(*m, "Начало работы", 4, kCodeStart);
  platform::POPSUBLEVEL(*m);
  platform::RESETMENU(*m);
  return m;
}

bool apply_setup_code(int32_t code, Editor& ed) {
  switch (code) {
    case kCodeKeyboard: ed.MOUSE_MODE = false; break;
    case kCodeMouse: ed.MOUSE_MODE = true; break;
    case kCodeTimeAuto: ed.TIME_B = false; break;
    case kCodeTimeUser: ed.TIME_B = true; break;
    case kCodeTa1: ed.TA = 1; break;
    case kCodeTa2: ed.TA = 2; break;
    case kCodeTa5: ed.TA = 5; break;
    case kCodeTa10: ed.TA = 10; break;
    case kCodeTa20: ed.TA = 20; break;
    case kCodeStart: return true;
    default: break;  // the headings and anything else change nothing
  }
  return false;
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Skips digits from pos; returns how many there were.
size_t skip_digits(std::string_view s, size_t& pos) {
  size_t start = pos;
  while (pos < s.size() && is_digit(s[pos])) ++pos;
  return pos - start;
}

int position(size_t index) { return static_cast<int>(index) + 1; }

}  // namespace

int convert_um(std::string_view S, long double& um) {
  size_t pos = 0;
  while (pos < S.size() && S[pos] == ' ') ++pos;
  const size_t number_start = pos;
  if (pos < S.size() && (S[pos] == '+' || S[pos] == '-')) ++pos;
  size_t digits = skip_digits(S, pos);
  bool point = false;
  if (pos < S.size() && S[pos] == '.') {
    point = true;
    ++pos;
    digits += skip_digits(S, pos);
  }
  if (digits == 0 && !point) return position(pos);
  if (pos < S.size() && (S[pos] == 'E' || S[pos] == 'e')) {
    ++pos;
    if (pos < S.size() && (S[pos] == '+' || S[pos] == '-')) ++pos;
    if (skip_digits(S, pos) == 0) return position(pos);
  }
  if (pos < S.size()) return position(pos);

  long double value = 0;
  if (digits > 0) {
    // strtold takes exactly this syntax once it has been checked; the point
    // alone (no digit) is zero, which strtold would not take.
    std::string text(S.substr(number_start));
    errno = 0;
    value = std::strtold(text.c_str(), nullptr);
    // A value beyond the extended range would turn every sample into an
    // infinity: refused like a malformed text, at its last character.
    if (errno == ERANGE && std::isinf(value)) return position(S.size() - 1);
  }
  um = value;
  return 0;
}

namespace {

constexpr int kFieldCol = 20;
constexpr int kFieldRow = 20;
constexpr uint8_t kFullBlock = 219;

// The Um field blanked with full blocks in the background colour.
void blank_um_field(platform::Crt& crt) {
  crt.TEXTCOLOR(1);
  crt.GOTOXY(kFieldCol, kFieldRow);
  crt.write(" Um = " + std::string(27, static_cast<char>(kFullBlock)));
  crt.TEXTCOLOR(14);
  crt.GOTOXY(kFieldCol, kFieldRow);
  crt.write(" Um = ");
}

void run_menu(platform::Services& svc, Editor& ed) {
  platform::MenuHandle M = INITMENU();
  bool FLAG = false;
  while (!FLAG) {
    uint8_t CH = 0;
    int32_t KEY = platform::MENUCHOICE(*M, svc.crt, svc.keys, CH);
    FLAG = apply_setup_code(KEY, ed);
    platform::ERASEMENU(*M, svc.crt, false);
  }
}

void ask_amplitude(platform::Services& svc, Editor& ed) {
  platform::Crt& crt = svc.crt;
  crt.GOTOXY(5, 11);
  crt.write(to_cp866("Введите Um  - абсолютную величину максимального значения сигнала"));
  int I = 1;
  while (I != 0) {
    blank_um_field(crt);
    std::string S = platform::READLN(crt, svc.keys);
    I = convert_um(S, ed.UM);
  }
  blank_um_field(crt);
  crt.write(platform::exponent_text(ed.UM, 23));
}

void wait_for_blank(platform::Keyboard& keys) {
  while (platform::GETKEY(keys) != ' ') {
  }
}

}  // namespace

bool run_setup(platform::Services& svc, Editor& ed) {
  platform::Crt& crt = svc.crt;
  crt.TEXTCOLOR(14);
  bool config_read = workbench::TEST(ed.config);
  if (!config_read) return false;
  ed.TA = 1;
  crt.TEXTBACKGROUND(1);
  crt.CLRSCR();
  ed.MOUSE_MODE = true;
  ed.TIME_B = true;
  run_menu(svc, ed);
  ask_amplitude(svc, ed);
  crt.GOTOXY(25, 23);
  crt.write(to_cp866("  Для продолжения нажмите пробел "));
  wait_for_blank(svc.keys);
  return true;
}

}  // namespace qv::editor
