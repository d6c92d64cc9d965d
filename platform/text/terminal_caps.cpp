// The terminal's charset (through iconv), its glyphs with their line-drawing
// and ASCII stand-ins, and its capabilities read from terminfo.
#include "platform/text/terminal_caps.h"

#include <iconv.h>
#include <unistd.h>
#include <langinfo.h>
#include <locale.h>
#include <term.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "platform/core/cp866.h"
#include "platform/core/keyboard.h"

// term.h defines its capability names as macros (lines, columns, bell, ...).
#undef lines
#undef columns
#undef newline

namespace qv::platform {

// ---------------------------------------------------------------------------
// Charset

namespace {

// "UTF-8", "utf8", "Utf_8" alike.
std::string folded(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c != '-' && c != '_') out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

// One text through a converter; none when a character has no counterpart.
std::optional<std::string> convert(iconv_t cd, std::string_view in) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char out[16];
  char* ip = const_cast<char*>(in.data());
  size_t il = in.size();
  char* op = out;
  size_t ol = sizeof out;
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return std::nullopt;
  if (iconv(cd, nullptr, nullptr, &op, &ol) == static_cast<size_t>(-1)) return std::nullopt;
  return std::string(out, static_cast<size_t>(op - out));
}

bool has_control(const std::string& bytes) {
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return true;
  }
  return false;
}

TerminalCharset ascii_charset(std::string_view name) {
  TerminalCharset cs;
  cs.name = std::string(name);
  cs.utf8 = false;
  for (int b = 0x20; b < 0x7F; ++b) cs.shown[b] = std::string(1, static_cast<char>(b));
  return cs;
}

}  // namespace

TerminalCharset TerminalCharset::utf8_charset() {
  TerminalCharset cs;
  for (int b = 1; b < 256; ++b) cs.shown[b] = glyph_utf8(static_cast<uint8_t>(b));
  return cs;
}

TerminalCharset TerminalCharset::from_codeset(std::string_view codeset) {
  const std::string f = folded(codeset);
  if (f.empty() || f == "UTF8" || f == "ANSIX3.41968" || f == "ASCII" || f == "USASCII" || f == "POSIX") {
    TerminalCharset cs = utf8_charset();
    cs.name = f == "UTF8" ? "UTF-8" : std::string(codeset);
    return cs;
  }
  const std::string name(codeset);
  iconv_t to = iconv_open(name.c_str(), "UTF-8");
  iconv_t from = iconv_open("UTF-8", name.c_str());
  TerminalCharset cs = ascii_charset(codeset);
  if (to != reinterpret_cast<iconv_t>(-1) && from != reinterpret_cast<iconv_t>(-1)) {
    for (int b = 1; b < 256; ++b) {
      if (cs.shown[b]) continue;
      std::optional<std::string> text = convert(to, glyph_utf8(static_cast<uint8_t>(b)));
      if (text && !text->empty() && !has_control(*text)) cs.shown[b] = *text;
    }
    for (int i = 0; i < 128; ++i) {
      const char byte = static_cast<char>(0x80 + i);
      std::optional<std::string> utf8 = convert(from, std::string_view(&byte, 1));
      char32_t cp = 0;
      if (!utf8 || utf8->empty() || utf8_decode(*utf8, 0, cp) != utf8->size()) continue;
      // Only letters and signs of the upper half, as the UTF-8 decoder takes them.
      if (auto pc = cp866_byte(cp); pc && *pc >= 0x80) cs.typed[i] = *pc;
    }
  }
  if (to != reinterpret_cast<iconv_t>(-1)) iconv_close(to);
  if (from != reinterpret_cast<iconv_t>(-1)) iconv_close(from);
  return cs;
}

std::string locale_codeset() {
  locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (loc != static_cast<locale_t>(nullptr)) {
    std::string codeset = nl_langinfo_l(CODESET, loc);
    freelocale(loc);
    return codeset;
  }
  // The locale is not installed: its name still says what the terminal uses.
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(var);
    if (v == nullptr || *v == '\0') continue;
    std::string_view name(v);
    size_t dot = name.find('.');
    if (dot == std::string_view::npos) return "";
    name.remove_prefix(dot + 1);
    return std::string(name.substr(0, name.find('@')));
  }
  return "";
}

std::string in_locale_charset(std::string_view utf8) {
  const TerminalCharset charset = TerminalCharset::from_codeset(locale_codeset());
  if (charset.utf8) return std::string(utf8);
  std::string out;
  for (char c : to_cp866(utf8)) {
    const std::optional<std::string>& glyph = charset.shown[static_cast<uint8_t>(c)];
    out += glyph ? *glyph : std::string("?");
  }
  return out;
}

// ---------------------------------------------------------------------------
// Glyphs

namespace {

enum Dir : uint8_t { kU = 1, kD = 2, kL = 4, kR = 8 };

// The arms of the box-drawing glyphs of code page 866 (0xB3-0xDA); double and
// single lines alike, since the line-drawing set has single lines only.
constexpr std::array<uint8_t, 0xDA - 0xB3 + 1> kArms = {
    kU | kD,      kU | kD | kL, kU | kD | kL, kU | kD | kL, kD | kL,      kD | kL,      kU | kD | kL, kU | kD,
    kD | kL,      kU | kL,      kU | kL,      kU | kL,      kD | kL,      kU | kR,      kU | kL | kR, kD | kL | kR,
    kU | kD | kR, kL | kR,      kU | kD | kL | kR, kU | kD | kR, kU | kD | kR, kU | kR, kD | kR, kU | kL | kR,
    kD | kL | kR, kU | kD | kR, kL | kR,      kU | kD | kL | kR, kU | kL | kR, kU | kL | kR, kD | kL | kR,
    kD | kL | kR, kU | kR,      kU | kR,      kD | kR,      kD | kR,      kU | kD | kL | kR, kU | kD | kL | kR,
    kU | kL,      kD | kR};

// The VT100 line-drawing letter of a set of arms.
char acs_of_arms(uint8_t arms) {
  switch (arms) {
    case kD | kR: return 'l';
    case kD | kL: return 'k';
    case kU | kR: return 'm';
    case kU | kL: return 'j';
    case kU | kD: return 'x';
    case kL | kR: return 'q';
    case kU | kD | kR: return 't';
    case kU | kD | kL: return 'u';
    case kU | kL | kR: return 'v';
    case kD | kL | kR: return 'w';
    default: return 'n';
  }
}

struct StandIn {
  char acs;    // VT100 line-drawing letter, 0: none
  char ascii;  // plain stand-in
};

StandIn stand_in(uint8_t b) {
  if (b >= 0xB3 && b <= 0xDA) {
    uint8_t arms = kArms[b - 0xB3];
    return {acs_of_arms(arms), arms == (kU | kD) ? '|' : arms == (kL | kR) ? '-' : '+'};
  }
  switch (b) {
    case 0xB0: case 0xB1: case 0xB2: return {'a', '#'};
    case 0xDB: return {'0', '#'};
    case 0xDC: case 0xDD: case 0xDE: case 0xDF: case 0xFE: return {0, '#'};
    case 0x18: case 0x1E: return {'-', '^'};
    case 0x19: case 0x1F: return {'.', 'v'};
    case 0x1A: case 0x10: return {'+', '>'};
    case 0x1B: case 0x11: return {',', '<'};
    case 0x04: return {'`', '*'};
    case 0xF8: return {'f', 'o'};
    case 0xF9: case 0xFA: case 0x07: return {'~', '.'};
    case 0xFF: return {0, ' '};
    default: return {0, '?'};
  }
}

}  // namespace

std::array<TerminalGlyph, 256> glyphs_for(const TerminalCharset& charset, std::string_view acsc) {
  std::array<TerminalGlyph, 256> out{};
  out[0].bytes = " ";
  for (int b = 1; b < 256; ++b) {
    if (charset.shown[b]) {
      out[b].bytes = *charset.shown[b];
      continue;
    }
    StandIn s = stand_in(static_cast<uint8_t>(b));
    size_t at = std::string_view::npos;
    for (size_t i = 0; s.acs != 0 && i + 1 < acsc.size(); i += 2) {
      if (acsc[i] == s.acs) at = i;
    }
    if (at != std::string_view::npos) out[b] = {std::string(1, acsc[at + 1]), true};
    else out[b].bytes = std::string(1, s.ascii);
  }
  return out;
}

// ---------------------------------------------------------------------------
// Capabilities

namespace {

// The PC order of colours against the terminal's: PC 1 blue is ANSI 4, PC 4 red is ANSI 1.
constexpr std::array<int, 8> kAnsiOfPc = {0, 4, 2, 6, 1, 5, 3, 7};

std::string ansi_cup(int col, int row) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
}

void fill_right(TerminalCaps& c, auto right_of) {
  for (int n = 1; n <= 80; ++n) c.right[n] = right_of(n);
}

// A parameterized string of terminfo, with its parameters.
std::string param(const std::string& fmt, int a, int b = 0);

}  // namespace

const std::string& TerminalCaps::cup(int col, int row) const {
  std::string& made = cups_[static_cast<size_t>((row - 1) * 80 + (col - 1))];
  if (made.empty()) made = cup_format.empty() ? ansi_cup(col, row) : param(cup_format, row - 1, col - 1);
  return made;
}

TerminalCaps TerminalCaps::ansi(ColourDepth colours, const TerminalCharset& charset) {
  TerminalCaps c;
  c.name = "ansi";
  c.colours = colours;
  c.sgr0 = "\x1b[0m";
  c.bold = "\x1b[1m";
  c.blink = "\x1b[5m";
  c.reverse = "\x1b[7m";
  fill_right(c, [](int n) { return n == 1 ? std::string("\x1b[C") : "\x1b[" + std::to_string(n) + "C"; });
  c.home = "\x1b[H";
  c.newline = "\r\n";
  c.clear = "\x1b[2J";
  c.civis = "\x1b[?25l";
  c.cnorm = "\x1b[?25h";
  c.bel = "\a";
  c.enter = "\x1b[?1049h\x1b[?7l\x1b[?25l";
  c.leave = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";
  c.smacs = "\x1b(0";
  c.rmacs = "\x1b(B";
  c.resizes = true;
  c.reports_clicks = true;
  c.glyphs = glyphs_for(charset, "aaffggjjkkllmmnnooqqttuuvvwwxx~~00++,,--..``");
  return c;
}

namespace {

// A string capability, its padding ("$<5>") left out: no terminal of today
// needs the delays. Empty where the terminal has none.
std::string cap(const char* name) {
  const char* s = tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return "";
  std::string out;
  for (const char* p = s; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    out += *p;
  }
  return out;
}

bool flag(const char* name) { return tigetflag(name) > 0; }

std::string param(const std::string& fmt, int a, int b) {
  if (fmt.empty()) return "";
  const char* s = tiparm(fmt.c_str(), a, b);
  return s != nullptr ? std::string(s) : std::string();
}

// Whether terminfo has an entry of that name at all, in the places that
// ncurses reads.
bool in_terminfo(const std::string& name) {
  if (name.find('/') != std::string::npos) return false;
  std::vector<std::string> dirs;
  if (const char* t = std::getenv("TERMINFO")) dirs.emplace_back(t);
  if (const char* h = std::getenv("HOME")) dirs.push_back(std::string(h) + "/.terminfo");
  if (const char* list = std::getenv("TERMINFO_DIRS")) {
    std::string_view rest(list);
    for (size_t colon; !rest.empty(); rest.remove_prefix(colon == std::string_view::npos ? rest.size() : colon + 1)) {
      colon = rest.find(':');
      dirs.emplace_back(rest.substr(0, colon));
    }
  }
  for (const char* d : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) dirs.emplace_back(d);
  for (const std::string& d : dirs) {
    if (!d.empty() && access((d + "/" + name[0] + "/" + name).c_str(), R_OK) == 0) return true;
  }
  return false;
}

// Whether name can name a terminfo entry at all: a file name of its tree,
// printable ASCII without blanks or a slash. ncurses takes no longer one and
// then says that it has no database, which sends the user the wrong way.
bool terminal_name(const std::string& name) {
  constexpr size_t kLongestName = 255;  // a file name, as the entry is stored
  if (name.size() > kLongestName) return false;
  return std::all_of(name.begin(), name.end(), [](char ch) { return ch > ' ' && ch < 0x7F && ch != '/'; });
}

// A TERM that is no name, as the refusal shows it: its first characters,
// each byte that is no printable ASCII as '?'.
std::string shown_term(const std::string& name) {
  constexpr size_t kShown = 10;
  std::string out;
  for (size_t i = 0; i < name.size() && i < kShown; ++i) out += name[i] > ' ' && name[i] < 0x7F ? name[i] : '?';
  return name.size() > kShown ? out + "..." : out;
}

// Each refusal is one line that says what is missing and how to set TERM,
// short enough for an 80-column terminal after the program's name.
constexpr char kTryTerm[] = "; задайте export TERM=xterm-256color";

ColourDepth depth_of(int colors, bool rgb, bool direct_colour, bool has_setaf) {
  if (!has_setaf || colors < 8) return ColourDepth::kNone;
  if (rgb || colors >= (1 << 24) || direct_colour) return ColourDepth::kDirect;
  return colors >= 16 ? ColourDepth::kSixteen : ColourDepth::kEight;
}

// Whether the terminal's attribute strings are the ANSI ones, so that a
// change can go as one combined sequence.
bool ansi_strings(const TerminalCaps& c, const std::string& setaf, const std::string& setab) {
  auto either = [](const std::string& s, const char* want) { return s.empty() || s == want; };
  bool reset = c.sgr0.find("\x1b[m") != std::string::npos || c.sgr0.find("\x1b[0m") != std::string::npos;
  bool colours = c.colours == ColourDepth::kNone ||
                 (param(setaf, 1) == "\x1b[31m" && param(setab, 1) == "\x1b[41m" &&
                  (c.colours != ColourDepth::kSixteen || param(setaf, 9) == "\x1b[91m"));
  return reset && colours && either(c.bold, "\x1b[1m") && either(c.blink, "\x1b[5m") &&
         either(c.reverse, "\x1b[7m");
}

void read_colours(TerminalCaps& c, const std::string& setaf, const std::string& setab) {
  for (int pc = 0; pc < 16; ++pc) {
    int ansi = kAnsiOfPc[pc & 7];
    if (c.colours == ColourDepth::kEight) c.fg[pc] = (pc >= 8 ? c.bold : "") + param(setaf, ansi);
    else if (c.colours != ColourDepth::kNone) c.fg[pc] = param(setaf, pc >= 8 ? ansi + 8 : ansi);
  }
  for (int pc = 0; pc < 8; ++pc) {
    if (c.colours != ColourDepth::kNone) c.bg[pc] = param(setab, kAnsiOfPc[pc]);
  }
}

void read_keys(TerminalCaps& c) {
  const std::pair<const char*, uint8_t> named[] = {
      {"kcuu1", kUp}, {"kcud1", kDown}, {"kcub1", kLeft}, {"kcuf1", kRight}, {"khome", kHome},
      {"kend", kEnd}, {"kpp", kPgUp}, {"knp", kPgDn}, {"kich1", kIns}, {"kdch1", kDel},
  };
  auto add = [&c](const std::string& s, std::vector<uint8_t> pc) {
    // Only escape sequences: a key string of one plain byte would take a letter.
    if (s.size() >= 2 && s[0] == '\x1b') c.keys.push_back({s, std::move(pc)});
  };
  for (const auto& [name, scan] : named) add(cap(name), {0, scan});
  for (int f = 1; f <= 10; ++f) add(cap(("kf" + std::to_string(f)).c_str()), {0, static_cast<uint8_t>(kF1 + f - 1)});
  add(cap("kent"), {kKeyEnter});
}

void read_motion(TerminalCaps& c) {
  const std::string cup_fmt = cap("cup"), cuf = cap("cuf"), cuf1 = cap("cuf1");
  c.cup_format = cup_fmt;
  fill_right(c, [&](int n) { return n == 1 && !cuf1.empty() ? cuf1 : param(cuf, n); });
  c.home = cap("home");
  if (cap("cr") == "\r" && cap("cud1") == "\n") c.newline = "\r\n";
}

// The whole sequences that take the screen and give it back. Without an
// alternate screen the screen is cleared on leaving, so that the shell does
// not start under the workbench's last picture.
void read_screen_modes(TerminalCaps& c) {
  const std::string smcup = cap("smcup"), rmcup = cap("rmcup"), rmam = cap("rmam"), smam = cap("smam");
  c.enter = smcup + (c.smacs.empty() ? "" : cap("enacs")) + rmam + c.civis;
  c.leave = c.sgr0 + (c.sgr0_ends_line_drawing ? "" : c.rmacs) + smam + c.cnorm;
  c.leave += rmcup.empty() ? c.clear : rmcup;
  c.skip_last_cell = flag("am") && !flag("xenl") && rmam.empty();
}

}  // namespace

std::optional<TerminalCaps> terminfo_caps(const std::optional<std::string>& term, const TerminalCharset& charset,
                                          bool direct_colour, std::string& why, bool locking_shifts) {
  if (!term || term->empty()) {
    why = std::string("TERM не задан") + kTryTerm;
    return std::nullopt;
  }
  if (!terminal_name(*term)) {
    why = "TERM=" + shown_term(*term) + " — не имя терминала" + kTryTerm;
    return std::nullopt;
  }
  const std::string cannot_move = "TERM=" + *term + " не ставит курсор" + kTryTerm;
  int err = 0;
  if (setupterm(term->c_str(), -1, &err) != 0) {
    // terminfo refuses a generic type such as dumb as it refuses an unknown one.
    if (err == 1 || in_terminfo(*term)) why = cannot_move;
    else if (err < 0) why = "нет базы terminfo (пакет ncurses-base)" + std::string(kTryTerm);
    else why = "TERM=" + *term + " нет в terminfo" + kTryTerm;
    return std::nullopt;
  }
  TerminalCaps c;
  c.name = *term;
  if (cap("cup").empty()) {
    why = cannot_move;
    del_curterm(cur_term);
    return std::nullopt;
  }
  const std::string setaf = cap("setaf"), setab = cap("setab");
  c.colours = depth_of(tigetnum("colors"), flag("RGB"), direct_colour, !setaf.empty() && !setab.empty());
  c.sgr0 = cap("sgr0");
  c.bold = cap("bold");
  c.blink = cap("blink");
  c.reverse = cap("rev");
  c.ansi_sgr = ansi_strings(c, setaf, setab);
  read_colours(c, setaf, setab);
  read_motion(c);
  c.clear = cap("clear");
  c.clear_homes = true;  // terminfo's clear homes the cursor
  c.civis = cap("civis");
  c.cnorm = cap("cnorm");
  c.bel = cap("bel");
  c.smacs = cap("smacs");
  c.rmacs = cap("rmacs");
  if (!locking_shifts && c.smacs.find('\x0e') != std::string::npos) c.smacs = c.rmacs = "";
  c.sgr0_ends_line_drawing = !c.rmacs.empty() && c.sgr0.find(c.rmacs) != std::string::npos;
  read_screen_modes(c);
  // Multiplexers cannot resize their pane; xterm and its kin can.
  c.resizes = (c.name.rfind("xterm", 0) == 0 || flag("XT")) && c.name.rfind("screen", 0) != 0 &&
              c.name.rfind("tmux", 0) != 0;
  // xterm's mouse (kmous "ESC [ M" or "ESC [ <"), which its kin, tmux and
  // screen share; the SGR form of the reports is asked for with it.
  const std::string mouse = cap("kmous");
  c.reports_clicks = mouse == "\x1b[M" || mouse == "\x1b[<";
  const std::string acsc = c.smacs.empty() ? std::string() : cap("acsc");
  c.glyphs = glyphs_for(charset, acsc);
  read_keys(c);
  del_curterm(cur_term);
  return c;
}

}  // namespace qv::platform
