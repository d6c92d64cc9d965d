// The terminal as the graphics surface: asking it what it draws and how large
// its cells are, sending the changed cells of the picture, and reading its
// mouse reports and F12.
#include "platform/graphics/sixel/sixel_backend.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "platform/graphics/png/png_writer.h"
#include "platform/graphics/view_rect.h"

namespace qv::platform {

namespace {

// An answer over ssh takes a round trip; a terminal that stays silent this
// long is taken to have none.
constexpr int kAnswerMs = 500;
constexpr auto kFrame = std::chrono::milliseconds(40);
// The text area in pixels and one cell in pixels (each where the terminal
// allows the report), whether the mouse can report pixels, then the device
// attributes: terminals answer in order, so the last answer closes the lot.
constexpr std::string_view kQuestions = "\x1b[14t\x1b[16t\x1b[?1016$p\x1b[c";
constexpr std::string_view kMouseCells = "\x1b[?1000h\x1b[?1002h\x1b[?1006h";
constexpr std::string_view kMousePixels = "\x1b[?1016h";
constexpr std::string_view kMouseOff = "\x1b[?1016l\x1b[?1006l\x1b[?1002l\x1b[?1000l";
// The picture's black around it, and no text cursor over it.
constexpr std::string_view kClear = "\x1b[?25l\x1b[0;40m\x1b[2J";
constexpr std::string_view kF12 = "\x1b[24~";
// A cell size for a terminal that reports none: the PC's own text cell.
constexpr int kGuessCellW = 8, kGuessCellH = 16;

}  // namespace

struct SixelBackend::State {
  TerminalPort& term;
  Keyboard& keys;
  std::string screenshot_dir;
  bool ask;

  // What the terminal said.
  bool answered_once = false, silent = false;
  bool da_seen = false, sixel = false;
  int area_w = 0, area_h = 0, cell_w = 0, cell_h = 0;
  bool pixel_mouse = false;

  bool open = false;
  int width = 0, height = 0;
  SixelGeometry geo;
  const Framebuffer* fb = nullptr;
  Framebuffer shown;  // what the terminal shows now (empty: nothing yet)
  bool dirty = false;
  std::chrono::steady_clock::time_point last_sent{};

  int tx = 0, ty = 0;  // the pointer in terminal pixels of the text area
  int buttons = 0;
  std::string last_shot;

  State(TerminalPort& t, Keyboard& k, std::string dir, bool a)
      : term(t), keys(k), screenshot_dir(std::move(dir)), ask(a) {}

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
      (kind == 4 ? area_w : cell_w) = w;
      (kind == 4 ? area_h : cell_h) = h;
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
    area_w = area_h = cell_w = cell_h = 0;
    term.set_report_handler([this](std::string_view seq) { on_report(seq); });
    // A terminal that was silent once is not waited for again.
    const bool answered = term.exchange(kQuestions, [this] { return da_seen; }, silent ? 0 : kAnswerMs);
    if (answered) answered_once = true;
    else if (!answered_once) silent = true;
    if (!ask || (answered && sixel)) return true;
    term.set_report_handler(nullptr);
    why = answered ? "терминал не показывает sixel-графику, а графического дисплея нет"
                   : "терминал не ответил на запрос графики, а графического дисплея нет";
    return false;
  }

  SixelGeometry fit() {
    int cols = 0, rows = 0, px_w = 0, px_h = 0;
    term.size(cols, rows, px_w, px_h);
    cols = std::max(cols, 1);
    rows = std::max(rows, 2);
    int cw = kGuessCellW, ch = kGuessCellH;
    if (cell_w > 0 && cell_h > 0) cw = cell_w, ch = cell_h;
    else if (area_w > 0 && area_h > 0) cw = area_w / cols, ch = area_h / rows;
    else if (px_w > 0 && px_h > 0) cw = px_w / cols, ch = px_h / rows;
    return fit_picture(cols, rows, cw, ch);
  }

  void present() {
    if (!open || !fb) return;
    const bool same = shown.width == fb->width && shown.height == fb->height;
    std::string bytes = sixel_update(same ? &shown : nullptr, *fb, geo);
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
  }
};

SixelBackend::SixelBackend(TerminalPort& terminal, Keyboard& keys, std::string screenshot_dir, bool ask)
    : s_(std::make_unique<State>(terminal, keys, std::move(screenshot_dir), ask)) {}

SixelBackend::~SixelBackend() { close(); }

bool SixelBackend::open(int width, int height, std::string& why) {
  State& s = *s_;
  close();
  if (!s.ask_terminal(why)) return false;
  s.width = width;
  s.height = height;
  s.geo = s.fit();
  s.shown = Framebuffer{};
  s.buttons = 0;
  s.open = true;
  s.term.show_text(false);
  std::string start(kClear);
  start += kMouseCells;
  if (s.pixel_mouse) start += kMousePixels;
  s.term.send(start);
  s.keys.attach(this);
  return true;
}

void SixelBackend::close() {
  State& s = *s_;
  if (!s.open) return;
  s.open = false;
  s.keys.detach(this);
  s.term.set_report_handler(nullptr);
  std::string end(kMouseOff);
  end += "\x1b[0m\x1b[2J";
  s.term.send(end);
  s.fb = nullptr;
  s.term.show_text(true);
}

void SixelBackend::changed(const Framebuffer& fb) {
  s_->fb = &fb;
  s_->dirty = true;
}

void SixelBackend::poll(std::deque<uint8_t>&, int timeout_ms) {
  State& s = *s_;
  if (s.dirty && (timeout_ms > 0 || std::chrono::steady_clock::now() - s.last_sent >= kFrame)) s.present();
}

void SixelBackend::present_now() { s_->present(); }

void SixelBackend::set_screenshot_dir(std::string dir) { s_->screenshot_dir = std::move(dir); }
const std::string& SixelBackend::last_screenshot() const { return s_->last_shot; }
const SixelGeometry& SixelBackend::geometry() const { return s_->geo; }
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
