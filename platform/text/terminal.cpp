// The terminal under the text screen: the raw mode that every way out of the
// program undoes, its size, and the loop that reads keys and presents frames.
#include "platform/text/terminal.h"

#include "platform/core/cp866.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace qv::platform {

// ---------------------------------------------------------------------------
// The terminal itself

namespace {

// What a signal handler needs to put the terminal back: plain data, set up
// before the handlers are installed.
struct RestoreState {
  bool open = false;                 // a Terminal exists
  volatile sig_atomic_t active = 0;  // the terminal is in our mode now
  volatile sig_atomic_t resized = 0;
  volatile sig_atomic_t stopped = 0;    // given back to the shell for a stop signal
  volatile sig_atomic_t continued = 0;  // to be taken back, the program going on
  int fd = -1;
  termios saved{};
  int saved_stderr = -1;  // standard error while it is kept off the screen
  // What gives the screen back, kept where a signal handler can write it:
  // two copies, so that a new one is made while a handler may be writing out
  // the one in use. Made at the start for the terminal's own sequence, however
  // long its terminfo entry has it, and kept to the end of the process.
  std::array<char*, 2> leave{};
  std::array<size_t, 2> leave_len{};
  size_t leave_capacity = 0;
  volatile sig_atomic_t leave_in_use = 0;
};
RestoreState g_restore;
ChildStopper g_child_stopper = nullptr;

// Every signal whose default ends the program, as far as anyone sends them to
// a terminal program (kill -QUIT, a CPU or file size limit, a stray USR1);
// SIGTRAP and the profiling timers are left to debuggers and profilers.
constexpr std::array<int, 16> kFatalSignals = {SIGINT,  SIGTERM, SIGHUP,  SIGSEGV, SIGABRT, SIGBUS,
                                               SIGFPE,  SIGILL,  SIGQUIT, SIGSYS,  SIGXCPU, SIGXFSZ,
                                               SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE};
std::array<struct sigaction, kFatalSignals.size()> g_old_actions{};
struct sigaction g_old_winch{};
struct sigaction g_old_stop{};
struct sigaction g_old_continue{};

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
  const int k = g_restore.leave_in_use;
  if (g_restore.leave[k] != nullptr) {
    // A write to a terminal may be cut short by a signal or a full buffer.
    for (size_t done = 0; done < g_restore.leave_len[k];) {
      const ssize_t n = ::write(g_restore.fd, g_restore.leave[k] + done, g_restore.leave_len[k] - done);
      if (n > 0) done += static_cast<size_t>(n);
      else if (n < 0 && errno == EINTR) continue;
      else break;
    }
  }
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

// SIGTSTP (kill -TSTP: the keys send none in raw mode). Stopped as by
// default, but with the terminal as the shell gave it, so that the shell is
// usable meanwhile; Terminal::present takes it back once the program goes on.
// While a full-screen child has the terminal the program goes on instead: the
// shell would take the terminal from under the child, which would stop at
// its next key and never be given it back in a mode it can use.
void on_stop_signal(int sig) {
  if (g_restore.open && !g_restore.active) return;
  int saved_errno = errno;
  if (g_restore.active) {
    restore_terminal();
    g_restore.stopped = 1;
  }
  struct sigaction by_default {};
  by_default.sa_handler = SIG_DFL;
  sigemptyset(&by_default.sa_mask);
  struct sigaction ours {};
  sigaction(sig, &by_default, &ours);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, sig);
  raise(sig);  // pending while the handler runs; stops the program once unblocked
  sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  sigaction(sig, &ours, nullptr);
  // A stop the kernel dropped (the program's group is orphaned, as in a
  // session of its own) comes back here at once, with no SIGCONT: the
  // terminal given up for it is taken back all the same.
  if (g_restore.stopped) g_restore.continued = 1;
  errno = saved_errno;
}

// SIGCONT after any stop, SIGSTOP included: the shell may have set its own
// mode and drawn on the screen meanwhile.
void on_continue(int) {
  if (g_restore.active || g_restore.stopped) g_restore.continued = 1;
}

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
  struct sigaction stop {};
  stop.sa_handler = on_stop_signal;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTSTP, nullptr, &g_old_stop);
  if (g_old_stop.sa_handler != SIG_IGN) sigaction(SIGTSTP, &stop, nullptr);
  struct sigaction go_on {};
  go_on.sa_handler = on_continue;
  sigemptyset(&go_on.sa_mask);
  go_on.sa_flags = SA_RESTART;
  sigaction(SIGCONT, &go_on, &g_old_continue);
}

void uninstall_handlers() {
  for (size_t i = 0; i < kFatalSignals.size(); ++i) sigaction(kFatalSignals[i], &g_old_actions[i], nullptr);
  sigaction(SIGWINCH, &g_old_winch, nullptr);
  sigaction(SIGTSTP, &g_old_stop, nullptr);
  sigaction(SIGCONT, &g_old_continue, nullptr);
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

// NCURSES_NO_UTF8_ACS set to a number other than 0, as luit sets it for its
// program: SO and SI are not to be relied on for line drawing.
bool shifts_disowned() {
  const char* v = std::getenv("NCURSES_NO_UTF8_ACS");
  return v != nullptr && std::strtol(v, nullptr, 10) != 0;
}

// ESCDELAY as ncurses reads it, in milliseconds; anything else keeps the default.
int escape_delay() {
  const char* v = std::getenv("ESCDELAY");
  if (v == nullptr || *v == '\0') return TerminalSettings::kDefaultEscapeDelayMs;
  char* end = nullptr;
  long ms = std::strtol(v, &end, 10);
  if (*end != '\0' || ms < 0 || ms > 10000) return TerminalSettings::kDefaultEscapeDelayMs;
  return static_cast<int>(ms);
}

struct Size {
  int cols = 0, rows = 0;
  bool fits() const { return cols >= TextScreen::kCols && rows >= TextScreen::kRows; }
  // The first row of the text screen that a terminal of this size shows: 1
  // where the whole screen fits; 2 where one row is missing, as on the 80 x 24
  // that every terminal opens with, which leaves out the header row, the
  // least the screen can lose; 0 where it is smaller still.
  int first_row_shown() const {
    if (cols < TextScreen::kCols) return 0;
    return rows >= TextScreen::kRows ? 1 : rows == TextScreen::kRows - 1 ? 2 : 0;
  }
  bool known() const { return cols > 0 || rows > 0; }
};

Size size_of(int fd) {
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) < 0) return {};
  return {ws.ws_col, ws.ws_row};
}

long long now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Asks a terminal that takes the xterm window operation for 80 x 25 at least
// and waits a while for it to grow; returns the size it has then.
Size ask_to_grow(int fd, Size size) {
  std::string ask = "\x1b[8;" + std::to_string(std::max(size.rows, TextScreen::kRows)) + ";" +
                    std::to_string(std::max(size.cols, TextScreen::kCols)) + "t";
  if (::write(fd, ask.data(), ask.size()) != static_cast<ssize_t>(ask.size())) return size;
  constexpr long long kWaitMs = 1000;
  for (long long end = now_ms() + kWaitMs; now_ms() < end && !size.fits();) {
    timespec pause{0, 20 * 1000000};
    nanosleep(&pause, nullptr);
    size = size_of(fd);
  }
  return size;
}

std::string size_text(Size size) { return std::to_string(size.cols) + " x " + std::to_string(size.rows); }

std::string too_small_text(Size size) {
  return "QV-5 нужен терминал не меньше 80 x 24 (столбцов x строк), у этого " + size_text(size) + ".";
}

// A code page 866 text as the terminal shows it, in its charset.
std::string glyph_bytes(const TerminalCaps& caps, std::string_view cp866) {
  std::string shown;
  for (char c : cp866) shown += caps.glyphs[static_cast<uint8_t>(c)].bytes;
  return shown;
}

// The line shown while the terminal is too small, in its charset, cut to its
// width: the shortest form where the whole does not fit.
std::string notice_text(Size size, const TerminalCaps& caps) {
  std::string text = to_cp866("QV-5: увеличьте терминал до 80 x 24 (сейчас " + size_text(size) + ")");
  const size_t width = size.cols > 0 ? static_cast<size_t>(size.cols) : text.size();
  if (text.size() > width) text = to_cp866("QV-5: нужно 80 x 24");
  if (text.size() > width) text.resize(width);
  return glyph_bytes(caps, text);
}

// xterm's mouse reports of presses and releases, in the SGR form that
// reaches past column 223.
constexpr std::string_view kClicksOn = "\x1b[?1000h\x1b[?1006h";
constexpr std::string_view kClicksOff = "\x1b[?1006l\x1b[?1000l";

// Room for the terminal's leave sequence and the modes a picture turns on;
// made before the handlers that write it out are installed.
void make_room_to_leave(size_t leave_size) {
  const size_t need = leave_size + TerminalPort::kModesOff;
  if (need <= g_restore.leave_capacity) return;
  for (char*& copy : g_restore.leave) {
    delete[] copy;
    copy = new char[need];
  }
  g_restore.leave_capacity = need;
  g_restore.leave_len = {};
}

// What every way out sends from now on: the modes undone, then the screen
// given back. Written into the copy not in use, which then takes its place.
void keep_leave_bytes(std::string_view modes_off, const std::string& leave) {
  assert(modes_off.size() <= TerminalPort::kModesOff && "the modes to undo must fit the room kept for them");
  assert(modes_off.size() + leave.size() <= g_restore.leave_capacity && "room to leave is made at the start");
  const size_t n = std::min(modes_off.size() + leave.size(), g_restore.leave_capacity);
  const int spare = 1 - g_restore.leave_in_use;
  std::string bytes = std::string(modes_off) + leave;
  std::memcpy(g_restore.leave[static_cast<size_t>(spare)], bytes.data(), n);
  g_restore.leave_len[static_cast<size_t>(spare)] = n;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_restore.leave_in_use = spare;
}

}  // namespace

void set_child_stopper(ChildStopper stopper) { g_child_stopper = stopper; }

void give_terminal_back() { restore_terminal(); }

TerminalSettings TerminalSettings::from_environment() {
  TerminalSettings s;
  if (const char* term = std::getenv("TERM")) s.term = term;
  s.codeset = locale_codeset();
  s.direct_colour = wants_direct_colour();
  s.locking_shifts = !shifts_disowned();
  s.escape_delay_ms = escape_delay();
  return s;
}

std::unique_ptr<Terminal> Terminal::open(Crt& crt, std::string& why) {
  // What the terminal is comes first: a terminal that cannot show the screen
  // is refused before anything is opened or drawn.
  TerminalSettings settings = TerminalSettings::from_environment();
  int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    why = std::string("QV-5 нужен терминал, а /dev/tty не открывается: ") + std::strerror(errno) + ".";
    return nullptr;
  }
  return open_fd(crt, fd, settings, why);
}

std::unique_ptr<Terminal> Terminal::open_fd(Crt& crt, int fd, const TerminalSettings& settings, std::string& why) {
  assert(!g_restore.open && "only one Terminal may be open at a time");
  TerminalCharset charset = TerminalCharset::from_codeset(settings.codeset);
  std::optional<TerminalCaps> caps = terminfo_caps(settings.term, charset, settings.direct_colour, why, settings.locking_shifts);
  if (!caps) {
    ::close(fd);
    return nullptr;
  }
  Size size = size_of(fd);
  if (!size.fits() && caps->resizes && isatty(fd)) size = ask_to_grow(fd, size);
  if (size.first_row_shown() == 0) {
    why = too_small_text(size);
    ::close(fd);
    return nullptr;
  }
  termios saved{};
  if (tcgetattr(fd, &saved) < 0) {
    why = std::string("QV-5 нужен терминал: ") + std::strerror(errno) + ".";
    ::close(fd);
    return nullptr;
  }
  g_restore.open = true;
  g_restore.fd = fd;
  g_restore.saved = saved;
  g_restore.resized = 0;
  g_restore.stopped = 0;
  g_restore.continued = 0;
  // Click reports end with the program however it ends, as its other modes do.
  make_room_to_leave(caps->leave.size() + kClicksOff.size());
  keep_leave_bytes(caps->reports_clicks ? kClicksOff : "", caps->leave);
  install_handlers();
  termios raw = raw_mode(saved);
  tcsetattr(fd, TCSAFLUSH, &raw);
  quiet_stderr();
  g_restore.active = 1;
  std::unique_ptr<Terminal> t(new Terminal(crt, fd, *caps, charset, settings.escape_delay_ms));
  t->renderer_.show_from_row(size.first_row_shown());
  t->send(t->renderer_.caps().enter);
  t->present();
  return t;
}

Terminal::Terminal(Crt& crt, int fd, const TerminalCaps& caps, const TerminalCharset& charset, int escape_delay_ms)
    : crt_(crt), fd_(fd), renderer_(caps), decoder_(caps, charset), escape_delay_ms_(escape_delay_ms) {
  decoder_.on_report = [this](std::string_view report) {
    if (!take_report_as_click(report) && report_handler_) report_handler_(report);
  };
  if (!crt_.on_bell) {
    crt_.on_bell = [this] {
      if (!suspended_) send(renderer_.caps().bel);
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

void Terminal::take_back_after_stop() {
  if (!g_restore.continued) return;
  g_restore.continued = 0;
  if (suspended_) return;  // a full-screen child has it; resume() takes it back
  if (g_restore.stopped) {
    // Given back at the stop: the mode it has now is the shell's, to be put
    // back at the end.
    g_restore.stopped = 0;
    tcgetattr(fd_, &g_restore.saved);
  }
  termios raw = raw_mode(g_restore.saved);
  tcsetattr(fd_, TCSAFLUSH, &raw);
  quiet_stderr();
  g_restore.active = 1;
  enter_modes();
  check_size();
}

void Terminal::enter_modes() {
  send(renderer_.caps().enter + modes_on_);
  if (clicks_ && renderer_.caps().reports_clicks) send(kClicksOn);
}

void Terminal::report_clicks(bool on) {
  if (on == clicks_) return;
  clicks_ = on;
  if (!on) clicks_waiting_.clear();
  if (renderer_.caps().reports_clicks && !suspended_) send(on ? kClicksOn : kClicksOff);
}

void Terminal::take_clicks(std::deque<Click>& out) {
  out.insert(out.end(), clicks_waiting_.begin(), clicks_waiting_.end());
  clicks_waiting_.clear();
}

// "ESC [ < b ; col ; row M": a press of button b (0: the left one, with no
// Shift, Alt or Ctrl and no motion); "m" ends a release.
bool Terminal::take_report_as_click(std::string_view r) {
  if (!clicks_ || r.size() < 9 || r.substr(0, 3) != "\x1b[<" || (r.back() != 'M' && r.back() != 'm')) return false;
  int field[3] = {0, 0, 0};
  size_t f = 0;
  for (size_t i = 3; i + 1 < r.size(); ++i) {
    if (r[i] == ';') {
      if (++f == 3) return false;
    } else if (r[i] >= '0' && r[i] <= '9' && field[f] < 100000) {
      field[f] = field[f] * 10 + (r[i] - '0');
    } else {
      return false;
    }
  }
  if (f != 2) return false;
  if (r.back() == 'M' && field[0] == 0) {
    const int row = field[2] + renderer_.top() - 1;
    if (field[1] >= 1 && field[1] <= TextScreen::kCols && row >= 1 && row <= TextScreen::kRows)
      clicks_waiting_.push_back(Click{field[1], row});
  }
  return true;
}

// A terminal that changed size may have reflowed what it showed: the next
// frame is sent whole, or the notice while the screen does not fit.
void Terminal::check_size() {
  renderer_.invalidate();
  ++losses_;
  Size size = size_of(fd_);
  // A terminal that cannot tell its size is taken at its word of the start.
  too_small_ = size.known() && size.first_row_shown() == 0;
  if (!too_small_) {
    if (size.known()) renderer_.show_from_row(size.first_row_shown());
    return;
  }
  const TerminalCaps& caps = renderer_.caps();
  send(caps.sgr0 + caps.clear + (caps.clear_homes ? "" : caps.home) + caps.civis + notice_text(size, caps));
}

void Terminal::present() {
  take_back_after_stop();
  if (suspended_) return;
  // Also under a picture: it is fitted to the new size, or gives way to the notice.
  if (g_restore.resized) {
    g_restore.resized = 0;
    check_size();
  }
  if (too_small_ || !text_shown_) return;
  bool visible = cursor_visible_ && crt_.cursor_visible();
  std::string bytes = renderer_.render(crt_.screen(), crt_.cursor_col(), crt_.cursor_row(), visible);
  if (!bytes.empty()) send(bytes);
}

bool Terminal::read_input(std::deque<uint8_t>& out) {
  char buf[4096];
  ssize_t n = ::read(fd_, buf, sizeof buf);
  if (n > 0) {
    // Keys typed at a notice in place of the screen would act on what the
    // user cannot see: they are dropped.
    std::deque<uint8_t> unseen;
    decoder_.feed(std::string_view(buf, static_cast<size_t>(n)), too_small_ ? unseen : out);
    if (too_small_) decoder_.timeout(unseen);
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
    ready = ::poll(&p, 1, escape_delay_ms_);
    if (ready > 0 && (p.revents & POLLIN)) alive = read_input(out);
    else if (ready > 0) alive = false;
    else if (ready == 0) decoder_.timeout(out);
  }
  if (!alive) {
    // The terminal hung up: no key will ever come. End as a hang-up ends a
    // terminal program, with the terminal (what is left of it) restored.
    restore_terminal();
    raise(SIGHUP);
    // Still here: the hang-up is ignored (nohup), and so it is by the child
    // that runs now, a model that may never end; it goes first.
    if (g_child_stopper != nullptr) g_child_stopper(SIGHUP);
    std::exit(1);
  }
}

bool Terminal::exchange(std::string_view request, const std::function<bool()>& answered, int timeout_ms) {
  if (suspended_) return false;
  send(request);
  decoder_.await_reply(true);
  const bool got = await_answer(answered, timeout_ms);
  decoder_.await_reply(false);
  return got;
}

bool Terminal::await_answer(const std::function<bool()>& answered, int timeout_ms) {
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
  report_handler_ = std::move(handler);
}

void Terminal::show_text(bool shown) {
  if (text_shown_ == shown) return;
  text_shown_ = shown;
  if (!shown) return;
  renderer_.invalidate();
  present();
}

std::string Terminal::in_charset(std::string_view cp866) const { return glyph_bytes(renderer_.caps(), cp866); }

void Terminal::set_modes(std::string_view on, std::string_view off) {
  const std::string undo = modes_off_;
  modes_on_ = on;
  modes_off_ = off;
  keep_leave_bytes((renderer_.caps().reports_clicks ? std::string(kClicksOff) : std::string()) + modes_off_,
                   renderer_.caps().leave);
  if (!suspended_ && g_restore.active) send(undo + modes_on_);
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
  enter_modes();
  // The terminal may have changed size while the child had it.
  check_size();
  present();
}

}  // namespace qv::platform
