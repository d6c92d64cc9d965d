// The terminal the program was started from (/dev/tty): shows the text screen,
// turns its bytes into PC keys, and is left as it was found on every way out.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/keyboard.h"
#include "platform/text/terminal_caps.h"
#include "platform/text/terminal_port.h"
#include "platform/text/text_screen.h"

namespace qv::platform {

// Turns terminal bytes into PC key bytes. Keeps an incomplete escape sequence
// until more bytes arrive or it times out (a lone Esc). An Esc that comes with
// a printable key in one read is Alt with that key: 0 and the key's Alt scan
// code, as on a PC.
class TerminalKeyDecoder {
 public:
  // The longest sequence taken as a key or a report; while a reply is awaited,
  // the longest reply gathered whole (over ssh a reply comes in pieces).
  // Anything longer is dropped up to its end.
  static constexpr size_t kLongestSequence = 32, kLongestReply = 4096;

  // UTF-8 and the sequences of the common terminals.
  TerminalKeyDecoder() = default;
  // Also the key strings of this terminal's terminfo, and typed letters in its charset.
  TerminalKeyDecoder(const TerminalCaps& caps, const TerminalCharset& charset);
  // Feeds bytes; appends complete PC keys to out.
  void feed(std::string_view bytes, std::deque<uint8_t>& out);
  // Called when no byte arrived for a short while: a pending lone Esc becomes
  // key 27; any other sequence left incomplete ends there.
  void timeout(std::deque<uint8_t>& out);
  bool pending() const { return !pending_.empty() || skipping_ != Skip::kNothing; }
  // While true, sequences are gathered up to kLongestReply bytes.
  void await_reply(bool awaited) { awaited_ = awaited; }
  // Receives each escape sequence that is no key (the terminal's reports,
  // mouse reports, keys such as F12); without it they are dropped.
  std::function<void(std::string_view)> on_report;

 private:
  // The rest of a sequence too long to keep, dropped as it comes.
  enum class Skip { kNothing, kControl, kString };

  // esc_came_alone: an Esc at the start of p ended the read it came in.
  size_t decode_one(std::string_view p, std::deque<uint8_t>& out, bool esc_came_alone);
  // A typed character (no Esc) at the start of p, as decode_one.
  size_t decode_typed(std::string_view p, std::deque<uint8_t>& out) const;
  // Esc and a printable key after it: Alt+that key, as decode_one; npos when
  // what follows the Esc is no printable key.
  size_t decode_alt(std::string_view p, std::deque<uint8_t>& out) const;
  // A terminfo key string at the start of p: its length, or 0 (none), or
  // npos when p is the start of one that has not come whole yet.
  size_t match_key_string(std::string_view p, std::deque<uint8_t>& out) const;
  // Drops what belongs to the sequence being skipped at the start of p: the
  // bytes it took, or npos when all of p is still to be told.
  size_t skip_rest(std::string_view p);

  std::string pending_;
  bool esc_ended_read_ = false;  // pending_ is an Esc that came last in its read
  std::vector<TerminalKey> keys_;
  // The code page 866 byte of each typed byte 0x80-0xFF; none: UTF-8.
  std::optional<std::array<uint8_t, 128>> typed_;
  bool awaited_ = false;
  Skip skipping_ = Skip::kNothing;
};

// Turns the text screen into terminal bytes: only the cells that changed since
// the last frame sent, in the VGA palette (direct colour when the terminal takes
// it, else the 16 terminal colours in PC order, 8 and bold where it has 8,
// reverse video for a coloured background where it has none), blinking as the
// terminal blinks, each glyph in the terminal's charset or line-drawing set.
class TerminalRenderer {
 public:
  explicit TerminalRenderer(TerminalCaps caps) : caps_(std::move(caps)) {}
  // An xterm-like UTF-8 terminal, in direct colour or in the 16 colours.
  explicit TerminalRenderer(bool direct_colour)
      : TerminalRenderer(TerminalCaps::ansi(direct_colour ? ColourDepth::kDirect : ColourDepth::kSixteen)) {}
  // The bytes that bring the terminal from the last frame to this one.
  std::string render(const TextScreen& screen, int cursor_col, int cursor_row, bool cursor_visible);
  // Forgets what the terminal shows, so that the next render sends every cell.
  void invalidate() { valid_ = false; }
  // Shows the text screen from row `top` on, from the terminal's first row: 2
  // on a terminal of 24 rows, which leaves out the header row.
  void show_from_row(int top) {
    if (top != top_) valid_ = false;
    top_ = top;
  }
  const TerminalCaps& caps() const { return caps_; }
  // The text screen's row shown on the terminal's first row.
  int top() const { return top_; }

 private:
  void move_to(std::string& out, const TextScreen& screen, int col, int row);
  bool reprint_is_shorter(const TextScreen& screen, int row, int col, size_t move_bytes) const;
  void set_attr(std::string& out, uint8_t attr);
  void set_sgr(std::string& out, uint8_t attr);
  void set_attr_strings(std::string& out, uint8_t attr);
  void put_glyph(std::string& out, uint8_t ch);

  TerminalCaps caps_;
  bool valid_ = false;
  int top_ = 1;  // the first row of the text screen shown
  bool line_drawing_ = false;  // the terminal is in its line-drawing set
  TextScreen shown_{};
  // Where the terminal's cursor stands (0: not known) and its attribute (-1: not known).
  int at_col_ = 0, at_row_ = 0;
  int attr_ = -1;
  bool cursor_shown_ = false;
};

// Ends the child that the program waits for, called by the fatal-signal
// handler with the signal's number before it puts the terminal back; true
// when it ended one (which may have left the terminal in a mode of its own).
// It must be async-signal-safe.
using ChildStopper = bool (*)(int signal_number);
void set_child_stopper(ChildStopper stopper);

// Gives the terminal back as the fatal-signal handler does, with the same
// bytes prepared at open: for a program that ends now. Nothing when no
// terminal is in the program's mode. Async-signal-safe.
void give_terminal_back();

// What the program's environment says of its terminal.
struct TerminalSettings {
  std::optional<std::string> term;  // TERM; none when it is not set
  std::string codeset;              // the locale's charset
  bool direct_colour = false;       // COLORTERM says truecolor or 24bit
  bool locking_shifts = true;       // SO and SI reach the line-drawing set (not under luit)
  // How long a lone Esc waits for the rest of a sequence (ESCDELAY, in ms).
  int escape_delay_ms = kDefaultEscapeDelayMs;
  static constexpr int kDefaultEscapeDelayMs = 25;

  static TerminalSettings from_environment();
};

// The real terminal. Opening it puts it into raw mode (on the alternate screen
// where it has one); closing it, and every exit, crash or fatal signal,
// restores it. A BEL written to the Crt rings its bell unless the program has a
// bell of its own. On a terminal of 80 x 24 that cannot grow the text screen
// is shown without its first row (the main screen's header). A terminal shrunk
// below 80 x 24 shows a one-line notice until it is big enough again, and then
// the whole screen.
class Terminal : public KeyInput, public TerminalPort {
 public:
  // Opens /dev/tty with the environment's settings; null with one line in
  // `why` when there is none, when terminfo does not know it or it cannot move
  // its cursor, or when it is smaller than 80 x 24 and does not grow to 80 x 25
  // when asked (the message says what is needed). One terminal is open at a time.
  static std::unique_ptr<Terminal> open(Crt& crt, std::string& why);
  // The same on a terminal already open (a pseudo-terminal in tests); the
  // Terminal owns fd from here on, and closes it on failure too.
  static std::unique_ptr<Terminal> open_fd(Crt& crt, int fd, const TerminalSettings& settings, std::string& why);
  ~Terminal() override;

  // Sends the changed cells and the cursor.
  void present();
  void poll(std::deque<uint8_t>& out, int timeout_ms) override;

  void send(std::string_view bytes) override;
  bool exchange(std::string_view request, const std::function<bool()>& answered, int timeout_ms) override;
  void set_report_handler(std::function<void(std::string_view)> handler) override;
  void show_text(bool shown) override;
  void size(int& cols, int& rows, int& px_w, int& px_h) override;
  // Left-button presses on the text screen, where the terminal reports them
  // (xterm's SGR mouse mode, on only while asked; a full-screen child that
  // gets the terminal gets it without).
  void report_clicks(bool on) override;
  void take_clicks(std::deque<Click>& out) override;
  std::string in_charset(std::string_view cp866) const override;
  void set_modes(std::string_view on, std::string_view off) override;
  unsigned losses() const override { return losses_; }
  bool fits() const override { return !too_small_; }

  // Hands the terminal to a full-screen child: back to the mode it was found in.
  void suspend();
  // Takes it back after the child and redraws the whole screen.
  void resume();

  // The file descriptor of the terminal, for the child runner.
  int fd() const { return fd_; }
  // false hides the cursor whatever the text screen says; true (the default)
  // shows it where the text screen's cursor is, while the Crt shows it.
  void set_cursor_visible(bool v) { cursor_visible_ = v; }

 private:
  Terminal(Crt& crt, int fd, const TerminalCaps& caps, const TerminalCharset& charset, int escape_delay_ms);
  // After a stop and SIGCONT: the program's mode and screen again, redrawn whole.
  void take_back_after_stop();
  // A mouse report taken as a click while clicks are reported; false for any other report.
  bool take_report_as_click(std::string_view report);
  // The terminal's own modes again after it was given away: the program's, clicks included.
  void enter_modes();
  // exchange's wait: reads the terminal's answers until answered() holds.
  bool await_answer(const std::function<bool()>& answered, int timeout_ms);
  // Reads what the terminal has sent and decodes it; false when it hung up.
  bool read_input(std::deque<uint8_t>& out);
  // After a change of size: whether the screen fits, and the notice if not.
  void check_size();

  Crt& crt_;
  int fd_;
  TerminalRenderer renderer_;
  TerminalKeyDecoder decoder_;
  int escape_delay_ms_;
  bool cursor_visible_ = true;
  bool suspended_ = false;
  bool too_small_ = false;   // the notice is shown instead of the screen
  bool text_shown_ = true;   // false while a picture covers the text screen
  std::deque<uint8_t> held_;  // keys read while waiting for an answer
  bool rings_bell_ = false;  // the Crt's BEL rings this terminal's bell
  bool clicks_ = false;      // clicks are asked for
  std::deque<Click> clicks_waiting_;
  std::function<void(std::string_view)> report_handler_;
  std::string modes_on_, modes_off_;  // set_modes
  unsigned losses_ = 0;
};

}  // namespace qv::platform
