// The terminal under the text screen: terminal bytes to PC keys, the cell grid
// to terminal bytes, and the raw mode that every way out of the program undoes.
#include "platform/text/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cassert>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/core/cp866.h"
#include "platform/core/vga_palette.h"

namespace qv::platform {

// ---------------------------------------------------------------------------
// Keys

namespace {

void push_ext(std::deque<uint8_t>& out, uint8_t scan) {
  out.push_back(0);
  out.push_back(scan);
}

// The PC key that a final letter names, in "ESC [ ... letter" and in
// "ESC O letter" (the cursor keys in application mode, F1-F4) alike.
uint8_t letter_scan(char final) {
  switch (final) {
    case 'A': return kUp;
    case 'B': return kDown;
    case 'C': return kRight;
    case 'D': return kLeft;
    case 'H': return kHome;
    case 'F': return kEnd;
    case 'P': case 'Q': case 'R': case 'S': return static_cast<uint8_t>(kF1 + (final - 'P'));
    default: return 0;
  }
}

// The PC key of a CSI sequence "ESC [ n ; m final"; 0 when it is none we know.
uint8_t csi_scan(int n, char final) {
  if (final != '~') return letter_scan(final);
  switch (n) {
    case 1: case 7: return kHome;
    case 4: case 8: return kEnd;
    case 2: return kIns;
    case 3: return kDel;
    case 5: return kPgUp;
    case 6: return kPgDn;
    case 11: case 12: case 13: case 14: case 15: return static_cast<uint8_t>(kF1 + n - 11);
    case 17: case 18: case 19: case 20: case 21: return static_cast<uint8_t>(kF1 + 5 + n - 17);
    default: return 0;
  }
}

constexpr size_t kLongestSequence = 32;  // anything longer is no key

using ReportSink = std::function<void(std::string_view)>;

size_t decode_escape(std::string_view p, std::deque<uint8_t>& out, const ReportSink& report) {
  if (p.size() < 2) return 0;
  if (p[1] == 'O') {
    if (p.size() < 3) return 0;
    if (p[2] == 'M') out.push_back(kKeyEnter);  // Enter of the keypad
    else if (uint8_t scan = letter_scan(p[2])) push_ext(out, scan);
    return 3;
  }
  if (p[1] != '[') {
    out.push_back(kKeyEsc);  // Esc, then a key of its own (Alt+key reads as both)
    return 1;
  }
  if (p.size() < 3) return 0;
  if (p[2] == '[') {  // the Linux console's F1-F5: ESC [ [ A .. E
    if (p.size() < 4) return 0;
    if (p[3] >= 'A' && p[3] <= 'E') push_ext(out, static_cast<uint8_t>(kF1 + (p[3] - 'A')));
    return 4;
  }
  // Parameter bytes 0x30-0x3F, intermediate bytes 0x20-0x2F, one final byte.
  size_t i = 2;
  while (i < p.size() && p[i] >= 0x20 && p[i] <= 0x3F) ++i;
  if (i == p.size()) return p.size() >= kLongestSequence ? p.size() : 0;
  if (p[i] < 0x40 || p[i] > 0x7E) return i;  // broken off: drop what came so far
  bool private_marker = p[2] >= 0x3C && p[2] <= 0x3F;  // "<", "=", ">", "?": mouse, reports
  int n = 0;
  for (size_t k = 2; k < i && p[k] >= '0' && p[k] <= '9' && n < 1000; ++k) n = n * 10 + (p[k] - '0');
  uint8_t scan = private_marker ? 0 : csi_scan(n, p[i]);
  if (scan) push_ext(out, scan);
  else if (report) report(p.substr(0, i + 1));
  return i + 1;
}

size_t decode_utf8(std::string_view p, std::deque<uint8_t>& out) {
  auto b0 = static_cast<uint8_t>(p[0]);
  size_t len = b0 >= 0xC2 && b0 <= 0xDF ? 2 : b0 >= 0xE0 && b0 <= 0xEF ? 3 : b0 >= 0xF0 && b0 <= 0xF4 ? 4 : 0;
  if (len == 0) return 1;  // no lead byte: dropped
  for (size_t i = 1; i < len; ++i) {
    if (i >= p.size()) return 0;
    if ((static_cast<uint8_t>(p[i]) & 0xC0) != 0x80) return i;  // cut short: dropped
  }
  char32_t cp = 0;
  if (utf8_decode(p, 0, cp) == len) {
    // Only letters and signs of the upper half: the glyph of a control code
    // (an arrow, a smiley) typed as text must not become that control.
    if (auto byte = cp866_byte(cp); byte && *byte >= 0x80) out.push_back(*byte);
  }
  return len;
}

// Decodes the key at the start of p; returns the bytes it used, or 0 when the
// sequence there is not complete yet.
size_t decode_one(std::string_view p, std::deque<uint8_t>& out, const ReportSink& report) {
  auto b = static_cast<uint8_t>(p[0]);
  if (b == 0x1B) return decode_escape(p, out, report);
  if (b >= 0x80) return decode_utf8(p, out);
  switch (b) {
    case '\r': case '\n': out.push_back(kKeyEnter); break;
    case 127: case 8: out.push_back(8); break;
    case 0: break;  // Ctrl+Space: a 0 would start an extended key
    default: out.push_back(b); break;  // printable ASCII, Tab, Ctrl+C and other controls
  }
  return 1;
}

}  // namespace

void TerminalKeyDecoder::feed(std::string_view bytes, std::deque<uint8_t>& out) {
  pending_.append(bytes);
  std::string_view rest = pending_;
  while (!rest.empty()) {
    size_t n = decode_one(rest, out, on_report);
    if (n == 0) break;
    rest.remove_prefix(n);
  }
  pending_.erase(0, pending_.size() - rest.size());
}

void TerminalKeyDecoder::timeout(std::deque<uint8_t>& out) {
  // A lone Esc waited for bytes that did not come: it was the Esc key. Any
  // other pending start of a sequence is cut off and dropped.
  if (pending_ == "\x1b") out.push_back(kKeyEsc);
  pending_.clear();
}

// ---------------------------------------------------------------------------
// Screen

namespace {

// The PC order of colours against the terminal's: PC 1 blue is ANSI 4, PC 4 red is ANSI 1.
constexpr std::array<int, 8> kAnsiOfPc = {0, 4, 2, 6, 1, 5, 3, 7};

const std::array<std::string, 256>& glyphs() {
  static const std::array<std::string, 256> table = [] {
    std::array<std::string, 256> t;
    for (int b = 0; b < 256; ++b) t[b] = b == 0 ? std::string(" ") : glyph_utf8(static_cast<uint8_t>(b));
    return t;
  }();
  return table;
}

std::string rgb(int base, int colour) {
  const uint32_t c = kVgaPalette[static_cast<size_t>(colour)];
  return std::to_string(base) + ";2;" + std::to_string(c >> 16) + ";" + std::to_string((c >> 8) & 0xFF) + ";" +
         std::to_string(c & 0xFF);
}

int digits(int n) { return n >= 10 ? 2 : 1; }

}  // namespace

// Moves the terminal's cursor: along the row by writing the unchanged cells
// again where that is shorter than a cursor move, down a row with CR LF, else
// by absolute position.
void TerminalRenderer::move_to(std::string& out, const TextScreen& screen, int col, int row) {
  if (at_row_ == row && at_col_ == col) return;
  if (at_row_ == row && at_col_ > 0 && col > at_col_) {
    int gap = col - at_col_;
    size_t reprint = 0;
    bool same_attr = true;
    for (int c = at_col_; c < col && same_attr; ++c) {
      same_attr = screen.at(c, row).attr == attr_;
      reprint += glyphs()[screen.at(c, row).ch].size();
    }
    if (same_attr && reprint <= static_cast<size_t>(3 + (gap > 1 ? digits(gap) : 0))) {
      for (int c = at_col_; c < col; ++c) out += glyphs()[screen.at(c, row).ch];
    } else {
      out += "\x1b[";
      if (gap > 1) out += std::to_string(gap);
      out += 'C';
    }
  } else if (col == 1 && at_row_ > 0 && row == at_row_ + 1) {
    out += "\r\n";
  } else {
    out += "\x1b[";
    if (row != 1 || col != 1) out += std::to_string(row) + ";" + std::to_string(col);
    out += 'H';
  }
  at_col_ = col;
  at_row_ = row;
}

// Sends only the parts of the attribute that change: blink, foreground, background.
void TerminalRenderer::set_attr(std::string& out, uint8_t attr) {
  if (attr_ == attr) return;
  int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  bool blink = (attr & 0x80) != 0;
  int old = attr_ < 0 ? -1 : attr_;
  std::string parts;
  auto add = [&](const std::string& p) {
    if (!parts.empty()) parts += ';';
    parts += p;
  };
  if (old < 0) {
    add("0");
    if (blink) add("5");
  } else if (((old & 0x80) != 0) != blink) {
    add(blink ? "5" : "25");
  }
  if (old < 0 || (old & 0x0F) != fg) {
    add(direct_colour_ ? rgb(38, fg) : std::to_string(fg < 8 ? 30 + kAnsiOfPc[fg] : 90 + kAnsiOfPc[fg - 8]));
  }
  if (old < 0 || ((old >> 4) & 0x07) != bg) add(direct_colour_ ? rgb(48, bg) : std::to_string(40 + kAnsiOfPc[bg]));
  out += "\x1b[" + parts + "m";
  attr_ = attr;
}

std::string TerminalRenderer::render(const TextScreen& screen, int cursor_col, int cursor_row,
                                     bool cursor_visible) {
  std::string out;
  bool full = !valid_;
  if (full) {
    out += "\x1b[0m\x1b[2J";
    at_col_ = at_row_ = 0;
    attr_ = -1;
  }
  for (int row = 1; row <= TextScreen::kRows; ++row) {
    for (int col = 1; col <= TextScreen::kCols; ++col) {
      const Cell& cell = screen.at(col, row);
      if (!full && cell == shown_.at(col, row)) continue;
      move_to(out, screen, col, row);
      set_attr(out, cell.attr);
      out += glyphs()[cell.ch];
      shown_.at(col, row) = cell;
      // After the last column the cursor waits there (or wraps, where the
      // terminal wraps): its column is not known.
      at_col_ = col == TextScreen::kCols ? 0 : col + 1;
    }
  }
  if (cursor_visible) {
    move_to(out, screen, cursor_col, cursor_row);
    if (full || !cursor_shown_) out += "\x1b[?25h";
  } else if (full || cursor_shown_) {
    out += "\x1b[?25l";
  }
  cursor_shown_ = cursor_visible;
  valid_ = true;
  return out;
}

// ---------------------------------------------------------------------------
// The terminal itself

namespace {

// What a signal handler needs to put the terminal back: plain data, set up
// before the handlers are installed.
struct RestoreState {
  bool open = false;                 // a Terminal exists
  volatile sig_atomic_t active = 0;  // the terminal is in our mode now
  volatile sig_atomic_t resized = 0;
  int fd = -1;
  termios saved{};
  int saved_stderr = -1;  // standard error while it is kept off the screen
};
RestoreState g_restore;
ChildStopper g_child_stopper = nullptr;

constexpr char kEnter[] = "\x1b[?1049h\x1b[?7l\x1b[?25l";
constexpr char kLeave[] = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

constexpr std::array<int, 8> kFatalSignals = {SIGINT, SIGTERM, SIGHUP, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
std::array<struct sigaction, kFatalSignals.size()> g_old_actions{};
struct sigaction g_old_winch{};

// Libraries write their complaints to standard error (the sound library
// without a sound card, for one); on the terminal they would scroll the text
// screen away under the program. While the screen is ours, standard error
// goes to the null device when it is a terminal; whatever the program has to
// say on its way out is written after restore_terminal gives it back.
void quiet_stderr() {
  if (g_restore.saved_stderr >= 0 || !isatty(STDERR_FILENO)) return;
  int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_fd < 0) return;
  g_restore.saved_stderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (g_restore.saved_stderr >= 0) dup2(null_fd, STDERR_FILENO);
  ::close(null_fd);
}

// Async-signal-safe: write(2), tcsetattr(3) and dup2(2) only.
void restore_terminal() {
  if (!g_restore.active) return;
  g_restore.active = 0;
  ssize_t ignored = ::write(g_restore.fd, kLeave, sizeof kLeave - 1);
  (void)ignored;
  tcsetattr(g_restore.fd, TCSANOW, &g_restore.saved);
  if (g_restore.saved_stderr >= 0) {
    dup2(g_restore.saved_stderr, STDERR_FILENO);
    ::close(g_restore.saved_stderr);
    g_restore.saved_stderr = -1;
  }
}

// The handler is installed with SA_RESETHAND: the signal raised again here
// takes its default action (end, or end with a core) once the handler returns.
void on_fatal_signal(int sig) {
  int saved_errno = errno;
  // A child left running would keep the terminal in its own mode, or fight
  // the shell for it; once it is gone the terminal is put back even while it
  // was lent out, since the child may have changed it.
  if (g_child_stopper != nullptr && g_child_stopper(sig) && g_restore.open) g_restore.active = 1;
  restore_terminal();
  raise(sig);
  errno = saved_errno;
}

void on_winch(int) { g_restore.resized = 1; }

void install_handlers() {
  static bool at_exit_registered = false;
  if (!at_exit_registered) {
    std::atexit(restore_terminal);
    at_exit_registered = true;
  }
  for (size_t i = 0; i < kFatalSignals.size(); ++i) {
    struct sigaction sa {};
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    sigaction(kFatalSignals[i], nullptr, &g_old_actions[i]);
    // A signal the parent chose to ignore (nohup) stays ignored.
    if (g_old_actions[i].sa_handler == SIG_IGN) continue;
    sigaction(kFatalSignals[i], &sa, nullptr);
  }
  struct sigaction winch {};
  winch.sa_handler = on_winch;
  sigemptyset(&winch.sa_mask);
  winch.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &winch, &g_old_winch);
}

void uninstall_handlers() {
  for (size_t i = 0; i < kFatalSignals.size(); ++i) sigaction(kFatalSignals[i], &g_old_actions[i], nullptr);
  sigaction(SIGWINCH, &g_old_winch, nullptr);
}

// Raw mode as kilo sets it: bytes as typed, no echo, no signals from keys
// (Ctrl+C is a key of the programs), no output processing.
termios raw_mode(termios t) {
  t.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_cflag |= CS8;
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  return t;
}

bool wants_direct_colour() {
  const char* ct = std::getenv("COLORTERM");
  return ct && (std::strcmp(ct, "truecolor") == 0 || std::strcmp(ct, "24bit") == 0);
}

}  // namespace

void set_child_stopper(ChildStopper stopper) { g_child_stopper = stopper; }

std::unique_ptr<Terminal> Terminal::open(Crt& crt, std::string& why) {
  int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    why = std::string("QV-5 needs a terminal, and /dev/tty cannot be opened: ") + std::strerror(errno) + ".";
    return nullptr;
  }
  return open_fd(crt, fd, why);
}

std::unique_ptr<Terminal> Terminal::open_fd(Crt& crt, int fd, std::string& why) {
  assert(!g_restore.open && "only one Terminal may be open at a time");
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) < 0) ws = winsize{};
  if (ws.ws_col < TextScreen::kCols || ws.ws_row < TextScreen::kRows) {
    why = "QV-5 needs a terminal of at least 80 columns and 25 rows; this one has " + std::to_string(ws.ws_col) +
          " x " + std::to_string(ws.ws_row) + ".";
    ::close(fd);
    return nullptr;
  }
  termios saved{};
  if (tcgetattr(fd, &saved) < 0) {
    why = std::string("QV-5 needs a terminal: ") + std::strerror(errno) + ".";
    ::close(fd);
    return nullptr;
  }
  g_restore.open = true;
  g_restore.fd = fd;
  g_restore.saved = saved;
  g_restore.resized = 0;
  install_handlers();
  termios raw = raw_mode(saved);
  tcsetattr(fd, TCSAFLUSH, &raw);
  quiet_stderr();
  g_restore.active = 1;
  std::unique_ptr<Terminal> t(new Terminal(crt, fd, wants_direct_colour()));
  t->send(kEnter);
  t->present();
  return t;
}

Terminal::Terminal(Crt& crt, int fd, bool direct_colour) : crt_(crt), fd_(fd), renderer_(direct_colour) {
  if (!crt_.on_bell) {
    crt_.on_bell = [this] {
      if (!suspended_) send("\a");
    };
    rings_bell_ = true;
  }
}

Terminal::~Terminal() {
  if (rings_bell_) crt_.on_bell = nullptr;
  restore_terminal();
  uninstall_handlers();
  g_restore.fd = -1;
  g_restore.open = false;
  ::close(fd_);
}

void Terminal::send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, 100);
        continue;
      }
      return;  // the terminal is gone; the hang-up ends the program
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void Terminal::present() {
  if (suspended_ || !text_shown_) return;
  if (g_restore.resized) {
    g_restore.resized = 0;
    renderer_.invalidate();  // a terminal that changed size may have reflowed what it showed
  }
  bool visible = cursor_visible_ && crt_.cursor_visible();
  std::string bytes = renderer_.render(crt_.screen(), crt_.cursor_col(), crt_.cursor_row(), visible);
  if (!bytes.empty()) send(bytes);
}

bool Terminal::read_input(std::deque<uint8_t>& out) {
  char buf[4096];
  ssize_t n = ::read(fd_, buf, sizeof buf);
  if (n > 0) {
    decoder_.feed(std::string_view(buf, static_cast<size_t>(n)), out);
    return true;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  return false;
}

void Terminal::poll(std::deque<uint8_t>& out, int timeout_ms) {
  present();
  if (suspended_) return;
  if (!held_.empty()) {
    out.insert(out.end(), held_.begin(), held_.end());
    held_.clear();
    timeout_ms = 0;
  }
  pollfd p{fd_, POLLIN, 0};
  int ready = ::poll(&p, 1, timeout_ms);
  if (ready <= 0) return;
  bool alive = (p.revents & POLLIN) ? read_input(out) : false;
  // A lone Esc is told from the start of a sequence by the pause after it.
  while (alive && decoder_.pending()) {
    ready = ::poll(&p, 1, 25);
    if (ready > 0 && (p.revents & POLLIN)) alive = read_input(out);
    else if (ready > 0) alive = false;
    else decoder_.timeout(out);
  }
  if (!alive) {
    // The terminal hung up: no key will ever come. End as a hang-up ends a
    // terminal program, with the terminal (what is left of it) restored.
    restore_terminal();
    raise(SIGHUP);
    std::exit(1);
  }
}

bool Terminal::exchange(std::string_view request, const std::function<bool()>& answered, int timeout_ms) {
  if (suspended_) return false;
  send(request);
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    if (answered()) return true;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long spent = (now.tv_sec - start.tv_sec) * 1000L + (now.tv_nsec - start.tv_nsec) / 1000000L;
    if (spent >= timeout_ms) return false;
    pollfd p{fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(timeout_ms - spent));
    if (ready > 0 && !((p.revents & POLLIN) && read_input(held_))) return false;
  }
}

void Terminal::set_report_handler(std::function<void(std::string_view)> handler) {
  decoder_.on_report = std::move(handler);
}

void Terminal::show_text(bool shown) {
  if (text_shown_ == shown) return;
  text_shown_ = shown;
  if (!shown) return;
  renderer_.invalidate();
  present();
}

void Terminal::size(int& cols, int& rows, int& px_w, int& px_h) {
  winsize ws{};
  if (ioctl(fd_, TIOCGWINSZ, &ws) < 0) ws = winsize{};
  cols = ws.ws_col;
  rows = ws.ws_row;
  px_w = ws.ws_xpixel;
  px_h = ws.ws_ypixel;
}

void Terminal::suspend() {
  if (suspended_) return;
  restore_terminal();
  suspended_ = true;
}

void Terminal::resume() {
  if (!suspended_) return;
  termios raw = raw_mode(g_restore.saved);
  tcsetattr(fd_, TCSANOW, &raw);
  quiet_stderr();
  g_restore.active = 1;
  suspended_ = false;
  send(kEnter);
  renderer_.invalidate();
  present();
}

}  // namespace qv::platform
