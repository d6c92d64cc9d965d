// The terminal as the graphics surface: asking it what it draws and how large
// its cells are, sending the changed cells of the picture, and reading its
// mouse reports and F12.
#include "platform/graphics/sixel/sixel_backend.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/core/cp866.h"
#include "platform/graphics/png/png_writer.h"
#include "platform/graphics/view_rect.h"

namespace qv::platform {

namespace {

// An answer over ssh takes a round trip; a terminal that stays silent this
// long is taken to have none.
constexpr int kAnswerMs = 500;
constexpr auto kFrame = std::chrono::milliseconds(40);
// The text area in pixels and one cell in pixels (each where the terminal
// allows the report), whether the mouse can report pixels, the terminal's
// name and version (XTVERSION), then the device attributes: terminals answer
// in order, and every terminal answers the last, so it closes the lot.
constexpr std::string_view kQuestions = "\x1b[14t\x1b[16t\x1b[?1016$p\x1b[>0q\x1b[c";
constexpr std::string_view kMouseCells = "\x1b[?1000h\x1b[?1002h\x1b[?1006h";
constexpr std::string_view kMousePixels = "\x1b[?1016h";
constexpr std::string_view kMouseOff = "\x1b[?1016l\x1b[?1006l\x1b[?1002l\x1b[?1000l";
// The picture's black around it, and no text cursor over it.
constexpr std::string_view kClear = "\x1b[?25l\x1b[0;40m\x1b[2J";
// xterm draws an image over the one beneath, as a VT340 does; this is how it
// names itself (XTVERSION). Other terminals that answer sixel graphics
// replace a cell's picture, or are not known not to.
constexpr std::string_view kCompositingTerminal = "XTerm(";
constexpr std::string_view kF12 = "\x1b[24~";
// A cell size for a terminal that reports none: the PC's own text cell.
constexpr int kGuessCellW = 8, kGuessCellH = 16;

}  // namespace

SixelSettings SixelSettings::from_environment(bool ask) {
  SixelSettings s;
  s.ask = ask;
  const char* cells = std::getenv(kSixelCellsSetting);
  if (cells && std::strcmp(cells, "whole") == 0) s.cells = SixelCells::kWholeCells;
  if (cells && std::strcmp(cells, "changed") == 0) s.cells = SixelCells::kChangedPixels;
  // Both set TERM to their own names (tmux to screen's by default); only their
  // own variables tell them apart, and those do not pass through ssh.
  const char* term = std::getenv("TERM");
  const std::string_view t = term ? term : "";
  if (std::getenv("TMUX") || t.rfind("tmux", 0) == 0) s.multiplexer = "tmux";
  else if (std::getenv("STY") || t.rfind("screen", 0) == 0) s.multiplexer = "screen";
  auto set = [](const char* name) { return std::getenv(name) && *std::getenv(name); };
  s.display_named = set("DISPLAY") || set("WAYLAND_DISPLAY");
  return s;
}

struct SixelBackend::State {
  TerminalPort& term;
  Keyboard& keys;
  std::string screenshot_dir;
  SixelSettings settings;

  // What the terminal said.
  bool answered_once = false, silent = false;
  bool da_seen = false, sixel = false;
  std::string version;  // its name and version, where it gave them
  int area_w = 0, area_h = 0, cell_w = 0, cell_h = 0;
  bool pixel_mouse = false;
  bool in_multiplexer = false;  // the last open failed for a multiplexer in the way

  bool open = false;
  int width = 0, height = 0;
  SixelGeometry geo;
  SixelCells cells = SixelCells::kWholeCells;
  const Framebuffer* fb = nullptr;
  Framebuffer shown;  // what the terminal shows now (empty: nothing yet)
  bool dirty = false;
  bool lost = false;    // the terminal lost the picture: to be fitted and sent again whole
  unsigned losses = 0;  // the terminal's count when the picture was last sent whole
  std::chrono::steady_clock::time_point last_sent{};

  int tx = 0, ty = 0;  // the pointer in terminal pixels of the text area
  int buttons = 0;
  std::string last_shot;

  State(TerminalPort& t, Keyboard& k, std::string dir, SixelSettings st)
      : term(t), keys(k), screenshot_dir(std::move(dir)), settings(std::move(st)) {}

  ViewRect view() const {
    return ViewRect{(geo.col0 - 1) * geo.cell_w, (geo.row0 - 1) * geo.cell_h, geo.width, geo.height};
  }

  void on_report(std::string_view seq) {
    int kind = 0, h = 0, w = 0, mode = 0;
    MouseReport m;
    if (parse_sgr_mouse(seq, m)) {
      on_mouse(m);
    } else if (seq == kF12) {
      if (open) screenshot();
    } else if (parse_size_report(seq, kind, h, w)) {
      // An absurd size is taken at what a real terminal can be.
      (kind == 4 ? area_w : cell_w) = std::min(w, kind == 4 ? kMaxTerminalW : kMaxCellW);
      (kind == 4 ? area_h : cell_h) = std::min(h, kind == 4 ? kMaxTerminalH : kMaxCellH);
    } else if (!terminal_version(seq).empty()) {
      version = terminal_version(seq);
    } else if ((mode = parse_mode_report(seq, 1016)) >= 0) {
      pixel_mouse = mode == 1 || mode == 2 || mode == 3;
    } else if (seq.size() > 3 && seq.substr(0, 3) == "\x1b[?" && seq.back() == 'c') {
      da_seen = true;
      sixel = reports_sixel(seq);
    }
  }

  void on_mouse(const MouseReport& m) {
    if (pixel_mouse) {
      tx = std::max(m.x - 1, 0);
      ty = std::max(m.y - 1, 0);
    } else {
      tx = (m.x - 1) * geo.cell_w + geo.cell_w / 2;
      ty = (m.y - 1) * geo.cell_h + geo.cell_h / 2;
    }
    if (m.button & 64) return;  // the wheel moves no button
    const int low = m.button & 3;
    const int bit = low == 0 ? 1 : low == 2 ? 2 : low == 1 ? 4 : 0;
    if (m.release) buttons &= ~bit;
    else if (!(m.button & 32)) buttons |= bit;
  }

  // Asks the terminal; false when a terminal that had to be asked does not take sixel images.
  bool ask_terminal(std::string& why) {
    da_seen = false;
    version.clear();
    area_w = area_h = cell_w = cell_h = 0;
    in_multiplexer = false;
    term.set_report_handler([this](std::string_view seq) { on_report(seq); });
    // A terminal that was silent once is not waited for again.
    const bool answered = term.exchange(kQuestions, [this] { return da_seen; }, silent ? 0 : kAnswerMs);
    if (answered) answered_once = true;
    else if (!answered_once) silent = true;
    if (!settings.ask || (answered && sixel)) return true;
    term.set_report_handler(nullptr);
    // tmux answers for itself, and names itself.
    const std::string multiplexer = version.rfind("tmux", 0) == 0 ? "tmux" : settings.multiplexer;
    if (!multiplexer.empty()) {
      in_multiplexer = true;
      why = "нет графического дисплея, а " + multiplexer + " не пропускает картинки";
    } else {
      why = answered ? "терминал не показывает sixel-графику, а графического дисплея нет"
                     : "терминал не ответил на запрос графики, а графического дисплея нет";
    }
    return false;
  }

  SixelCells chosen_cells() const {
    if (settings.cells) return *settings.cells;
    return version.rfind(kCompositingTerminal, 0) == 0 ? SixelCells::kChangedPixels : SixelCells::kWholeCells;
  }

  // The picture's place for the terminal's size now. The window size's
  // pixels are outside input as much as the terminal's replies are.
  SixelGeometry fit() {
    int cols = 0, rows = 0, px_w = 0, px_h = 0;
    term.size(cols, rows, px_w, px_h);
    cols = std::max(cols, 1);
    rows = std::max(rows, 2);
    int cw = kGuessCellW, ch = kGuessCellH;
    if (cell_w > 0 && cell_h > 0) cw = cell_w, ch = cell_h;
    else if (area_w > 0 && area_h > 0) cw = area_w / cols, ch = area_h / rows;
    else if (px_w > 0 && px_h > 0) cw = px_w / cols, ch = px_h / rows;
    return fit_picture(cols, rows, std::clamp(cw, 1, kMaxCellW), std::clamp(ch, 1, kMaxCellH));
  }

  // After the terminal lost what it showed (a change of size, a stop), the
  // picture goes again whole, fitted anew; none while the terminal shows its
  // notice instead.
  void note_losses() {
    if (!open || term.losses() == losses) return;
    losses = term.losses();
    shown = Framebuffer{};
    lost = dirty = true;
  }

  void present() {
    if (!open || !fb || !term.fits()) return;
    const bool same = shown.width == fb->width && shown.height == fb->height;
    std::string bytes;
    if (lost) {
      geo = fit();
      bytes = kClear;
      lost = false;
    }
    bytes += sixel_update(same ? &shown : nullptr, *fb, geo, cells);
    shown = *fb;
    dirty = false;
    last_sent = std::chrono::steady_clock::now();
    if (!bytes.empty()) term.send(bytes);
  }

  void screenshot() {
    if (!fb) return;
    std::string why;
    std::string path = save_screenshot(screenshot_dir, *fb, why);
    if (!path.empty()) last_shot = path;
    say_below_picture(screenshot_line(path, why, kPictureLineWidth));
  }

  // The terminal's last row, which the picture leaves free, holds a line of
  // the program's own (UTF-8) until the picture goes.
  void say_below_picture(const std::string& line) {
    int cols = 0, rows = 0, px_w = 0, px_h = 0;
    term.size(cols, rows, px_w, px_h);
    std::string text = to_cp866(" " + line);
    if (cols > 0 && text.size() > static_cast<size_t>(cols)) text.resize(static_cast<size_t>(cols));
    term.send("\x1b[" + std::to_string(std::max(rows, 1)) + ";1H\x1b[0m" + term.in_charset(text) + "\x1b[K");
  }
};

SixelBackend::SixelBackend(TerminalPort& terminal, Keyboard& keys, std::string screenshot_dir,
                           SixelSettings settings)
    : s_(std::make_unique<State>(terminal, keys, std::move(screenshot_dir), std::move(settings))) {}

SixelBackend::~SixelBackend() { close(); }

bool SixelBackend::open(int width, int height, std::string& why) {
  State& s = *s_;
  close();
  if (!s.ask_terminal(why)) return false;
  s.width = width;
  s.height = height;
  s.geo = s.fit();
  s.cells = s.chosen_cells();
  s.shown = Framebuffer{};
  s.lost = false;
  s.buttons = 0;
  s.open = true;
  s.losses = s.term.losses();
  s.term.show_text(false);
  s.term.send(kClear);
  std::string mouse(kMouseCells);
  if (s.pixel_mouse) mouse += kMousePixels;
  // Every way out turns the mouse reports off again, a signal's too.
  s.term.set_modes(mouse, kMouseOff);
  s.keys.attach(this);
  return true;
}

bool SixelBackend::reason_says_more() const { return s_->in_multiplexer && !s_->settings.display_named; }

void SixelBackend::close() {
  State& s = *s_;
  if (!s.open) return;
  s.open = false;
  s.keys.detach(this);
  s.term.set_report_handler(nullptr);
  s.term.set_modes("", "");
  s.term.send("\x1b[0m\x1b[2J");
  s.fb = nullptr;
  s.term.show_text(true);
}

void SixelBackend::changed(const Framebuffer& fb) {
  s_->fb = &fb;
  s_->dirty = true;
}

void SixelBackend::poll(std::deque<uint8_t>&, int timeout_ms) {
  State& s = *s_;
  s.note_losses();
  if (s.dirty && (timeout_ms > 0 || std::chrono::steady_clock::now() - s.last_sent >= kFrame)) s.present();
}

void SixelBackend::present_now() { s_->present(); }

void SixelBackend::set_screenshot_dir(std::string dir) { s_->screenshot_dir = std::move(dir); }
const std::string& SixelBackend::last_screenshot() const { return s_->last_shot; }
const SixelGeometry& SixelBackend::geometry() const { return s_->geo; }
SixelCells SixelBackend::cells() const { return s_->cells; }
bool SixelBackend::is_open() const { return s_->open; }

bool SixelBackend::INITIALIZEMOUSE() { return s_->open; }

// Cells of 8 x 8 mode pixels, from 1, as the window counts them.
void SixelBackend::MOUSEGOTOXY(int col, int row) {
  State& s = *s_;
  if (!s.open) return;
  const int px = std::clamp((col - 1) * 8 + 4, 0, s.width - 1), py = std::clamp((row - 1) * 8 + 4, 0, s.height - 1);
  pixel_to_window(s.view(), s.width, s.height, px, py, s.tx, s.ty);
}

void SixelBackend::MOUSEWHEREXY(uint8_t& col, uint8_t& row, uint8_t& buttons) {
  State& s = *s_;
  if (!s.open) return;
  // The terminal's reports arrive with its keys; the picture stays fresh while the mouse draws.
  s.keys.pump(0);
  int px = 0, py = 0;
  window_to_pixel(s.view(), s.width, s.height, s.tx, s.ty, px, py);
  col = static_cast<uint8_t>(px / 8 + 1);
  row = static_cast<uint8_t>(py / 8 + 1);
  buttons = static_cast<uint8_t>(s.buttons);
}

}  // namespace qv::platform
