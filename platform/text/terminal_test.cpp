// The terminal: its bytes as PC keys, the text screen as its bytes, and the
// terminal put back on every way out (tried on a pseudo-terminal).
#include "platform/text/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/cp866.h"

namespace qv::platform {
namespace {

// Checks a key decoder, a screen renderer and a terminal built from both kinds of work, mostly by
// comparing exact bytes. The decoder and renderer tests need no device: bytes go in, and a key
// queue or an escape string comes out. The terminal tests create a Pty, open a Terminal on a
// duplicate of its slave descriptor, type into the master and drain what comes back. The Pty keeps
// its own slave open, so the line mode can still be read once the Terminal is gone. Tests of
// process endings fork a child while the parent keeps draining.
std::vector<int> keys_of(const std::deque<uint8_t>& q) { return {q.begin(), q.end()}; }

// ---------------------------------------------------------------------------
// Keys

TEST(TerminalKeyDecoder, SequencesBecomePcKeys) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<int> keys;
  };
  const std::vector<Case> cases = {
      {"arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {0, 72, 0, 80, 0, 77, 0, 75}},
      {"arrows in application mode", "\x1bOA\x1bOB\x1bOC\x1bOD", {0, 72, 0, 80, 0, 77, 0, 75}},
      {"arrows with a modifier", "\x1b[1;5A", {0, 72}},
      {"home and end", "\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~", {0, 71, 0, 79, 0, 71, 0, 79, 0, 71, 0, 79, 0, 71, 0, 79}},
      {"page keys, insert, delete", "\x1b[5~\x1b[6~\x1b[2~\x1b[3~", {0, 73, 0, 81, 0, 82, 0, 83}},
      {"F1-F4 as SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {0, 59, 0, 60, 0, 61, 0, 62}},
      {"F1-F10 as CSI n ~", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
       {0, 59, 0, 60, 0, 61, 0, 62, 0, 63, 0, 64, 0, 65, 0, 66, 0, 67, 0, 68}},
      {"F1 of the Linux console", "\x1b[[A\x1b[[E", {0, 59, 0, 63}},
      {"enter as CR or LF", "\r\n", {13, 13}},
      {"backspace as DEL or BS", "\x7f\x08", {8, 8}},
      {"tab and Ctrl+C", "\t\x03", {9, 3}},
      {"printable ASCII", "aZ 9~", {'a', 'Z', ' ', '9', '~'}},
      {"Cyrillic as code page 866", "Пр ёЁя", {0x8F, 0xE0, ' ', 0xF1, 0xF0, 0xEF}},
      {"unknown sequences dropped whole", "\x1b[99~x\x1b[<0;3;4My\x1b[?1;2cz\x1bOZw", {'x', 'y', 'z', 'w'}},
      {"characters outside the code page dropped", "a€b→c", {'a', 'b', 'c'}},
      {"broken UTF-8 dropped", "a\xD0z\x80\xFF", {'a', 'z'}},
      {"Esc before another sequence", "\x1b\x1b[A", {27, 0, 72}},
      {"Esc and Enter, Esc and Esc", "\x1b\r\x1b\x1b[A", {27, 13, 27, 0, 72}},
      // st and rxvt-unicode send Alt+key as Esc and the key in one write.
      {"Alt with letters, either case", "\x1bq\x1bX\x1bm", {0, 16, 0, 45, 0, 50}},
      {"Alt with digits and signs", "\x1b" "1\x1b" "0\x1b=\x1b;\x1b`\x1b\\\x1b/\x1b ", {0, 120, 0, 129, 0, 131, 0, 39, 0, 41, 0, 43, 0, 53, 0, 57}},
      {"Alt with shifted signs", "\x1b!\x1b:\x1b?", {0, 120, 0, 39, 0, 53}},
      {"Alt with Cyrillic letters, by their keys", "\x1bй\x1bЯ\x1bё\x1bю", {0, 16, 0, 44, 0, 41, 0, 52}},
      {"Alt with a character of no key dropped", "\x1b°a", {'a'}},
      // A terminal's name (XTVERSION) is a control string: Esc, P and a
      // parameter byte, no Alt+P. Alt+P alone stays Alt+P.
      {"a control string that comes late", "\x1bP>|XTerm(379)\x1b\\x", {'x'}},
      {"Alt with P", "\x1bP\x1bp", {0, 25, 0, 25}},
      {"NUL dropped", std::string("a\0b", 3), {'a', 'b'}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    TerminalKeyDecoder d;
    std::deque<uint8_t> out;
    d.feed(tc.bytes, out);
    EXPECT_FALSE(d.pending());
    EXPECT_EQ(keys_of(out), tc.keys);
  }
}

TEST(TerminalKeyDecoder, SequencesSplitAcrossReadsWaitForTheirRest) {
  // "€" yields no key at all, being outside the code page, so for it the pending checks carry the
  // test: the decoder must still wait for its three bytes before dropping them.
  const std::vector<std::string> whole = {"\x1b[A", "\x1b[21~", "\x1bOP", "Ж", "€", "\x1b[1;5C"};
  for (const auto& seq : whole) {
    // The cut runs from 1 to size - 1, so neither part is empty: the two-byte "Ж" has one cut, the
    // six-byte Ctrl+Right sequence has five.
    for (size_t cut = 1; cut < seq.size(); ++cut) {
      TerminalKeyDecoder once, split;
      std::deque<uint8_t> a, b;
      once.feed(seq, a);
      split.feed(seq.substr(0, cut), b);
      EXPECT_TRUE(split.pending()) << "cut " << cut << " of " << cp866_to_utf8(seq);
      // Nothing may come out early. An Esc cut off right after its first byte would otherwise be
      // delivered as key 27 and the rest as stray characters.
      EXPECT_TRUE(b.empty());
      split.feed(seq.substr(cut), b);
      EXPECT_EQ(keys_of(b), keys_of(a)) << "cut " << cut;
      EXPECT_FALSE(split.pending());
    }
  }
}

// Esc typed alone reaches the program in a read of its own: the letter typed
// after it is a key of its own, however soon it follows.
TEST(TerminalKeyDecoder, EscAloneInItsReadThenALetterAreTwoKeys) {
  const std::vector<std::pair<std::string, std::vector<int>>> after = {
      {"q", {27, 'q'}}, {"Ж", {27, 0x86}}, {"\x1bq", {27, 0, 16}}, {"[A", {0, 72}}};
  for (const auto& [next, keys] : after) {
    SCOPED_TRACE(next);
    TerminalKeyDecoder d;
    std::deque<uint8_t> out;
    d.feed("\x1b", out);
    d.feed(next, out);
    EXPECT_EQ(keys_of(out), keys);
    EXPECT_FALSE(d.pending());
  }
  // Alt with a letter cut between two reads is still one key.
  TerminalKeyDecoder d;
  std::deque<uint8_t> out;
  d.feed("\x1b\xD0", out);
  d.feed("\xB6", out);
  EXPECT_EQ(keys_of(out), (std::vector<int>{0, 39}));
}

// The decoder cannot tell a lone Esc from the start of a sequence by itself; the caller decides by
// calling timeout() once no more bytes have come.
TEST(TerminalKeyDecoder, LoneEscIsTakenOnTimeoutAndCutSequencesAreDropped) {
  TerminalKeyDecoder d;
  std::deque<uint8_t> out;
  d.feed("\x1b", out);
  EXPECT_TRUE(out.empty());
  d.timeout(out);
  EXPECT_EQ(keys_of(out), (std::vector<int>{27}));
  out.clear();
  // Two unfinished inputs follow, an open CSI and the first byte of a two-byte character. If
  // timeout() left either state behind, the "x" fed last would be consumed as its continuation
  // instead of arriving as a key.
  d.feed("\x1b[1", out);
  d.timeout(out);
  d.feed("\xD0", out);
  d.timeout(out);
  d.feed("x", out);
  EXPECT_EQ(keys_of(out), (std::vector<int>{'x'}));
}

// With a handler set, sequences that are no known key are passed on whole, Esc included; the first
// test shows similar ones dropped when no handler is set.
TEST(TerminalKeyDecoder, ReportsGoToTheirHandlerAndKeysAroundThemStayKeys) {
  TerminalKeyDecoder d;
  std::vector<std::string> reports;
  // Each view is copied into a string at once, so the comparison after the feeding does not depend
  // on how long the viewed bytes live.
  d.on_report = [&reports](std::string_view seq) { reports.emplace_back(seq); };
  const std::vector<std::string> sequences = {
      "\x1b[?63;1;2;4;6;9;15;16;22;28c",  // device attributes
      "\x1b[6;20;10t",                    // one cell in pixels
      "\x1b[?1016;2$y",                   // a mode report
      "\x1b[<0;181;201M", "\x1b[<0;181;201m",  // mouse pressed and released
      "\x1b[24~",                         // F12, which the programs do not know
  };
  std::deque<uint8_t> out;
  // The input is "a", then each sequence followed by "b". The expected keys are therefore one "a"
  // and as many "b" as there are sequences, which shows that no report eats a neighbouring key.
  std::string all = "a";
  for (const std::string& seq : sequences) all += seq + "b";
  // Byte by byte too: a report split across reads arrives whole.
  for (char c : all) d.feed(std::string_view(&c, 1), out);
  EXPECT_EQ(reports, sequences);
  std::vector<int> keys{'a'};
  for (size_t i = 0; i < sequences.size(); ++i) keys.push_back('b');
  EXPECT_EQ(keys_of(out), keys);
  reports.clear();
  out.clear();
  d.feed("\x1b[A\x1b[21~", out);
  EXPECT_TRUE(reports.empty()) << "keys the programs know are no reports";
  EXPECT_EQ(keys_of(out), (std::vector<int>{0, 72, 0, 68}));
}

// A reply comes in pieces over ssh: while one is awaited it is gathered whole
// however it is cut, up to kilobytes; a device-attributes reply of 37 bytes
// once lost its tail as keys when cut after byte 32.
TEST(TerminalKeyDecoder, AnAwaitedReplyIsGatheredWholeWhereverItIsCut) {
  const std::vector<std::string> replies = {
      "\x1b[?64;1;2;4;6;9;15;16;17;18;21;22;28c",
      "\x1b[4;" + std::string(2000, '1') + ";800t",
      "\x1bP>|XTerm(379)\x1b\\",
  };
  for (const std::string& reply : replies) {
    for (size_t cut = 1; cut < reply.size(); cut += reply.size() > 100 ? 97 : 1) {
      SCOPED_TRACE(testing::Message() << reply.size() << "-byte reply cut at " << cut);
      TerminalKeyDecoder d;
      std::vector<std::string> reports;
      d.on_report = [&reports](std::string_view seq) { reports.emplace_back(seq); };
      d.await_reply(true);
      std::deque<uint8_t> out;
      d.feed(reply.substr(0, cut), out);
      d.feed(reply.substr(cut) + "k", out);
      EXPECT_EQ(reports, std::vector<std::string>{reply});
      EXPECT_EQ(keys_of(out), (std::vector<int>{'k'}));
    }
  }
}

// Past its bound a sequence is no key and no report: it is dropped whole, up
// to its end, and what follows it is read as before. One that never ends ends
// at the escape delay's timeout.
TEST(TerminalKeyDecoder, ASequenceBeyondItsBoundIsDroppedUpToItsEnd) {
  struct Case {
    const char* name;
    bool awaited;
    std::vector<std::string> reads;
    std::vector<int> keys;
    size_t reports;
  };
  const std::string params(5000, '7');
  const std::vector<Case> cases = {
      {"a 37-byte reply not awaited", false, {"\x1b[?64;1;2;4;6;9;15;16;17;18;21", ";22;28cq"}, {'q'}, 0},
      {"a control sequence of 5000 parameters", false, {"\x1b[" + params + "Hq"}, {'q'}, 0},
      {"the same awaited", true, {"\x1b[" + params.substr(0, 3000), params.substr(3000) + ";1Hq"}, {'q'}, 0},
      {"a control string of 5000 bytes", true, {"\x1bP>|" + params, "\x1b\\q"}, {'q'}, 0},
      {"a reply of 4000 bytes awaited", true, {"\x1b[4;" + params.substr(0, 4000) + ";1tq"}, {'q'}, 1},
      {"a key after a long one", false, {"\x1b[" + params + "~\x1b[A"}, {0, 72}, 0},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    TerminalKeyDecoder d;
    size_t reports = 0;
    d.on_report = [&reports](std::string_view) { ++reports; };
    d.await_reply(tc.awaited);
    std::deque<uint8_t> out;
    for (const std::string& r : tc.reads) d.feed(r, out);
    EXPECT_EQ(keys_of(out), tc.keys);
    EXPECT_EQ(reports, tc.reports);
    EXPECT_FALSE(d.pending());
  }
  // Never ended: the delay's timeout ends it, and what comes then is keys.
  TerminalKeyDecoder d;
  std::deque<uint8_t> out;
  d.feed("\x1b[" + params, out);
  EXPECT_TRUE(d.pending());
  d.timeout(out);
  EXPECT_FALSE(d.pending());
  d.feed("5x", out);
  EXPECT_EQ(keys_of(out), (std::vector<int>{'5', 'x'}));
}

// ---------------------------------------------------------------------------
// Screen

std::string spaces(int n) { return std::string(static_cast<size_t>(n), ' '); }

// The argument false selects the 16-colour codes; true selects 24-bit colours, as the next test
// shows.
TEST(TerminalRenderer, FirstFrameSendsEveryCellInPcColours) {
  TextScreen screen;
  screen.at(1, 1) = Cell{'H', 0x1E};            // yellow on blue
  screen.at(2, 1) = Cell{'i', 0x1E};
  screen.at(3, 2) = Cell{0x86, 0x84};           // "Ж", red, blinking
  TerminalRenderer r(false);
  // Attributes are sent as differences after the first reset. 0x1E becomes 93 on 44, and the
  // blanks after "Hi" change both colours back. "Ж" with 0x84 needs only blink and red, 5;31,
  // since the background is already black; the blanks after it switch blink off with 25 and return
  // to 37.
  std::string expected = "\x1b[0m\x1b[2J\x1b[H\x1b[0;93;44mHi\x1b[37;40m" + spaces(78) + "\r\n  \x1b[5;31mЖ\x1b[25;37m" +
                         spaces(77);
  for (int row = 3; row <= 25; ++row) expected += "\r\n" + spaces(80);
  expected += "\x1b[?25l";
  EXPECT_EQ(r.render(screen, 1, 1, false), expected);
}

TEST(TerminalRenderer, EveryPcColourMapsToItsTerminalColour) {
  // PC order: black, blue, green, cyan, red, magenta, brown, light grey, then bright.
  const int ansi_fg[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
  // Eight backgrounds only, because the top bit of the attribute byte means blinking.
  const int ansi_bg[8] = {40, 44, 42, 46, 41, 45, 43, 47};
  const char* vga[16] = {"0;0;0", "0;0;170", "0;170;0", "0;170;170", "170;0;0", "170;0;170", "170;85;0",
                         "170;170;170", "85;85;85", "85;85;255", "85;255;85", "85;255;255", "255;85;85",
                         "255;85;255", "255;255;85", "255;255;255"};
  for (int fg = 0; fg < 16; ++fg) {
    // The background is never the same number as the foreground, and over the 16 rounds each of
    // the eight backgrounds is used twice. For example fg 4 goes with bg 7, attribute 0x74, and
    // must give 0;31;47.
    int bg = (fg + 3) % 8;
    TextScreen screen;
    for (auto& cell : screen.cells) cell.attr = static_cast<uint8_t>(fg | bg << 4);
    TerminalRenderer basic(false), direct(true);
    std::string b = basic.render(screen, 1, 1, false);
    std::string d = direct.render(screen, 1, 1, false);
    EXPECT_NE(b.find("\x1b[0;" + std::to_string(ansi_fg[fg]) + ";" + std::to_string(ansi_bg[bg]) + "m"),
              std::string::npos)
        << "fg " << fg;
    EXPECT_NE(d.find(std::string("\x1b[0;38;2;") + vga[fg] + ";48;2;" + vga[bg] + "m"), std::string::npos)
        << "fg " << fg;
  }
}

TEST(TerminalRenderer, LaterFramesSendOnlyWhatChanged) {
  struct Case {
    const char* name;
    std::function<void(TextScreen&)> change;
    std::string bytes;
  };
  // The expected bytes also fix the cheapest way to move. Between columns 10 and 12 the unchanged
  // blank is simply sent again; from 10 to 30 the cursor stands at 11 after the "a", so 19 steps
  // forward are sent. An attribute change sends the cell's character again too.
  const std::vector<Case> cases = {
      {"nothing", [](TextScreen&) {}, ""},
      {"one character", [](TextScreen& s) { s.at(40, 12).ch = 'X'; }, "\x1b[12;40HX"},
      {"one attribute", [](TextScreen& s) { s.at(40, 12).attr = 0x17; }, "\x1b[12;40H\x1b[44m "},
      {"two cells one apart", [](TextScreen& s) { s.at(10, 5).ch = 'a', s.at(12, 5).ch = 'b'; }, "\x1b[5;10Ha b"},
      {"two cells far apart", [](TextScreen& s) { s.at(10, 5).ch = 'a', s.at(30, 5).ch = 'b'; }, "\x1b[5;10Ha\x1b[19Cb"},
      {"a box glyph", [](TextScreen& s) { s.at(1, 25).ch = 0xC9; }, "\x1b[25;1H╔"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    TextScreen screen;
    TerminalRenderer r(false);
    // The first frame is the base for the differences and is not looked at here.
    r.render(screen, 1, 1, false);
    tc.change(screen);
    EXPECT_EQ(r.render(screen, 1, 1, false), tc.bytes);
    // A second call with nothing changed must return nothing, which shows that render() remembers
    // what it has sent.
    EXPECT_EQ(r.render(screen, 1, 1, false), "");
  }
}

TEST(TerminalRenderer, CursorIsShownMovedAndHiddenOnlyWhenThatChanges) {
  TextScreen screen;
  TerminalRenderer r(true);
  std::string first = r.render(screen, 5, 7, true);
  // The last 12 bytes are two sequences of six: the move, with the row before the column, and then
  // showing the cursor.
  EXPECT_EQ(first.substr(first.size() - 12), "\x1b[7;5H\x1b[?25h");
  EXPECT_EQ(r.render(screen, 5, 7, true), "");
  EXPECT_EQ(r.render(screen, 6, 7, true), " ");  // one blank again is shorter than a move
  EXPECT_EQ(r.render(screen, 20, 3, true), "\x1b[3;20H");
  EXPECT_EQ(r.render(screen, 20, 3, false), "\x1b[?25l");
  EXPECT_EQ(r.render(screen, 20, 3, false), "");
  r.invalidate();
  // After invalidate() the whole screen goes out again: 80 x 25 cells at one byte or more each,
  // plus the attributes.
  EXPECT_GT(r.render(screen, 20, 3, false).size(), 2000u);
}

// ---------------------------------------------------------------------------
// The terminal on a pseudo-terminal

struct Pty {
  // The value -1 marks a descriptor that was not opened, so the destructor leaves it alone if
  // openpty fails.
  int master = -1, slave = -1;
  Pty(unsigned short cols, unsigned short rows) {
    winsize ws{};
    ws.ws_col = cols;
    ws.ws_row = rows;
    // An EXPECT because the fatal ASSERT macros return from the function and cannot be used in a
    // constructor.
    EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
  }
  ~Pty() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  // A second descriptor of the terminal side for a Terminal to own.
  int terminal_fd() const { return dup(slave); }
  // The mode belongs to the terminal and not to a descriptor, so this one sees what a Terminal, or
  // a child process, has set through another.
  termios mode() const {
    termios t{};
    tcgetattr(slave, &t);
    return t;
  }
  // What the program sent, read until it has been quiet for a while.
  std::string drain(int quiet_ms = 100) const {
    std::string got;
    char buf[4096];
    pollfd p{master, POLLIN, 0};
    // The quiet time starts again after each chunk, so a steady stream is read to its end, and a
    // call lasts at least quiet_ms unless a read fails.
    while (::poll(&p, 1, quiet_ms) > 0) {
      ssize_t n = read(master, buf, sizeof buf);
      // Without this exit a hang-up would make poll() return at once again and again.
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
  void type(std::string_view bytes) const { ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
};

bool echoes(const termios& t) { return (t.c_lflag & ECHO) && (t.c_lflag & ICANON); }
// The size check comes first because the subtraction is unsigned and would wrap for a string
// shorter than the tail.
bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A UTF-8 xterm, whatever the environment of the test run says.
TerminalSettings settings_of(const char* term, const char* codeset = "UTF-8") {
  TerminalSettings s;
  // A null name leaves the default of the settings in place, which is how the refusal test gets
  // its "unset" case.
  if (term != nullptr) s.term = term;
  s.codeset = codeset;
  return s;
}
const TerminalSettings kXterm = settings_of("xterm-256color");
// What xterm-256color's terminfo gives the screen back with: attributes off,
// wrapping and the cursor on, the normal screen.
const std::string kLeave = "\x1b(B\x1b[m\x1b[?7h\x1b[?12l\x1b[?25h\x1b[?1049l\x1b[23;0;0t";

TEST(Terminal, RefusesATerminalSmallerThan80By24) {
  TextScreen screen;
  Crt crt(screen);
  struct Case {
    unsigned short cols, rows;
    const char* has;
  };
  for (const auto& c : {Case{79, 25, "79 x 25"}, Case{120, 23, "120 x 23"}, Case{79, 24, "79 x 24"}}) {
    Pty pty(c.cols, c.rows);
    std::string why;
    // screen cannot grow when asked.
    EXPECT_EQ(Terminal::open_fd(crt, pty.terminal_fd(), settings_of("screen"), why), nullptr);
    EXPECT_EQ(pty.drain(20), "") << "nothing is sent to a terminal that is refused";
    EXPECT_EQ(why, std::string("QV-5 нужен терминал не меньше 80 x 24 (столбцов x строк), у этого ") + c.has + ".");
    EXPECT_TRUE(echoes(pty.mode()));
  }
}

TEST(Terminal, ClicksAreReportedOnlyWhileAskedAndNeverWhileAChildHasTheTerminal) {
  TextScreen screen;
  Crt crt(screen);
  Pty pty(80, 25);
  std::string why;
  auto term = Terminal::open_fd(crt, pty.terminal_fd(), kXterm, why);
  ASSERT_NE(term, nullptr) << why;
  std::vector<std::string> reports;
  term->set_report_handler([&reports](std::string_view r) { reports.emplace_back(r); });
  pty.drain();
  const std::string on = "\x1b[?1000h\x1b[?1006h", off = "\x1b[?1006l\x1b[?1000l";

  term->report_clicks(true);
  EXPECT_EQ(pty.drain(), on);
  // A left press and its release, the middle button, Shift+left, a drag, a
  // press past the screen, and a report that is no mouse's.
  pty.type("\x1b[<0;12;6M\x1b[<0;12;6m\x1b[<1;3;3M\x1b[<4;5;5M\x1b[<32;7;7M\x1b[<0;81;1Mq\x1b[?1016;2$y");
  std::deque<uint8_t> keys;
  term->poll(keys, 500);
  EXPECT_EQ(keys_of(keys), (std::vector<int>{'q'}));
  std::deque<Click> clicks;
  term->take_clicks(clicks);
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].col, 12);
  EXPECT_EQ(clicks[0].row, 6);
  EXPECT_EQ(reports, (std::vector<std::string>{"\x1b[?1016;2$y"}));

  term->suspend();
  const std::string given = pty.drain();
  EXPECT_NE(given.find(off), std::string::npos) << "a child gets the terminal without click reports";
  EXPECT_TRUE(ends_with(given, kLeave));
  term->resume();
  EXPECT_NE(pty.drain().find(on), std::string::npos) << "and the program gets them back";

  term->report_clicks(false);
  EXPECT_EQ(pty.drain(), off);
  reports.clear();
  pty.type("\x1b[<0;12;6M");
  term->poll(keys, 500);
  clicks.clear();
  term->take_clicks(clicks);
  EXPECT_TRUE(clicks.empty());
  EXPECT_EQ(reports, (std::vector<std::string>{"\x1b[<0;12;6M"})) << "reports that are no clicks go on as before";
  term.reset();
  EXPECT_NE(pty.drain().find(off), std::string::npos);
}

TEST(Terminal, ClicksOnA24RowTerminalCountFromTheRowItShowsFirst) {
  for (const char* type : {"screen", "vt220"}) {
    SCOPED_TRACE(type);
    TextScreen screen;
    Crt crt(screen);
    Pty pty(80, 24);
    std::string why;
    auto term = Terminal::open_fd(crt, pty.terminal_fd(), settings_of(type), why);
    ASSERT_NE(term, nullptr) << why;
    pty.drain();
    term->report_clicks(true);
    const bool reports = std::string(type) == "screen";
    EXPECT_EQ(pty.drain().empty(), !reports) << "only a terminal with xterm's mouse is asked";
    pty.type("\x1b[<0;1;5M");
    std::deque<uint8_t> keys;
    term->poll(keys, 200);
    std::deque<Click> clicks;
    term->take_clicks(clicks);
    if (!reports) continue;
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].row, 6);
  }
}

// Every terminal opens at 80 x 24, and Debian's xterm does not grow when
// asked: the screen is shown without its first row, the main screen's header.
TEST(Terminal, AnEightyByTwentyFourThatCannotGrowShowsAllButTheFirstRow) {
  TextScreen screen;
  Crt crt(screen);
  crt.GOTOXYABS(1, 1);
  crt.write("HEADER");
  crt.GOTOXYABS(1, 2);
  crt.write("SECOND");
  crt.GOTOXYABS(1, 25);
  crt.write("BOTTOM");
  Pty pty(80, 24);
  std::string why;
  auto term = Terminal::open_fd(crt, pty.terminal_fd(), settings_of("screen"), why);
  ASSERT_NE(term, nullptr) << why;
  // A whole frame goes down the rows with CR LF: a text's row is the count of
  // them before it, from the terminal's first row.
  auto row_of = [](const std::string& frame, const char* text) {
    size_t at = frame.find(text), row = 1;
    if (at == std::string::npos) return size_t{0};
    for (size_t p = frame.find("\r\n"); p < at; p = frame.find("\r\n", p + 2)) ++row;
    return row;
  };
  std::string first = pty.drain();
  EXPECT_EQ(row_of(first, "HEADER"), 0u) << "the first row is left out";
  EXPECT_EQ(row_of(first, "SECOND"), 1u);
  EXPECT_EQ(row_of(first, "BOTTOM"), 24u);

  std::deque<uint8_t> keys;
  crt.GOTOXYABS(10, 12);
  crt.write("x");
  crt.GOTOXYABS(10, 1);
  crt.write("y");
  term->poll(keys, 0);
  std::string later = pty.drain();
  EXPECT_NE(later.find("\x1b[11;10Hx"), std::string::npos) << "row 12 on the terminal's 11th: " << later;
  EXPECT_EQ(later.find('y'), std::string::npos) << "nothing of the first row";
  EXPECT_TRUE(ends_with(later, "\x1b[?25l")) << "the cursor in the first row is hidden: " << later;

  // Grown to 25 rows, the whole screen.
  winsize ws{};
  ws.ws_col = 80;
  ws.ws_row = 25;
  ioctl(pty.master, TIOCSWINSZ, &ws);
  raise(SIGWINCH);
  term->poll(keys, 0);
  std::string whole = pty.drain();
  EXPECT_EQ(row_of(whole, "HEADER"), 1u) << whole;
  EXPECT_EQ(row_of(whole, "BOTTOM"), 25u);
}

TEST(Terminal, RawWhileOpenRestoredWhenClosedAndKeysDecoded) {
  TextScreen screen;
  Crt crt(screen);
  Pty pty(80, 25);
  std::string why;
  auto term = Terminal::open_fd(crt, pty.terminal_fd(), kXterm, why);
  ASSERT_NE(term, nullptr) << why;
  EXPECT_FALSE(echoes(pty.mode()));
  // With ISIG off, Ctrl+C comes in as byte 3 instead of raising SIGINT; the typed \x03 below
  // relies on this.
  EXPECT_FALSE(pty.mode().c_lflag & ISIG);
  std::string shown = pty.drain();
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(shown.rfind("\x1b[?1049h", 0), 0u) << "the alternate screen first";
  EXPECT_GT(shown.size(), 2000u);

  std::deque<uint8_t> keys;
  pty.type("\x1b[Aq\x03");
  term->poll(keys, 500);
  EXPECT_EQ(keys_of(keys), (std::vector<int>{0, 72, 'q', 3}));
  keys.clear();
  pty.type("\x1b");
  // The lone Esc has to come out within this one call, so the wait must be longer than the
  // decoder's delay for the rest of a sequence.
  term->poll(keys, 500);
  EXPECT_EQ(keys_of(keys), (std::vector<int>{27}));

  crt.write("ok\x07");
  keys.clear();
  // Crt::write puts its text in the cell grid, so a poll comes before the bytes are looked for.
  // The BEL takes no cell: it goes through the on_bell callback.
  term->poll(keys, 0);
  std::string sent = pty.drain();
  EXPECT_NE(sent.find("ok"), std::string::npos);
  EXPECT_NE(sent.find('\a'), std::string::npos) << "BEL rings the terminal's bell";

  term->suspend();
  EXPECT_TRUE(echoes(pty.mode()));
  EXPECT_TRUE(ends_with(pty.drain(), kLeave));
  // What stood on the terminal before suspend() cannot be relied on, so resume() has to send a
  // full frame and not just differences.
  term->resume();
  EXPECT_FALSE(echoes(pty.mode()));
  EXPECT_GT(pty.drain().size(), 2000u) << "the whole screen again after the child";

  term.reset();
  EXPECT_TRUE(echoes(pty.mode()));
  EXPECT_TRUE(ends_with(pty.drain(), kLeave));
}

TEST(Terminal, ATerminalThatCannotShowTheScreenIsRefusedBeforeAnythingIsSent) {
  TextScreen screen;
  Crt crt(screen);
  // The cast gives the braced list a single element type; a bare nullptr would stop its deduction.
  for (const char* term : {"dumb", static_cast<const char*>(nullptr), "no-such-terminal"}) {
    SCOPED_TRACE(term ? term : "unset");
    Pty pty(80, 25);
    std::string why;
    EXPECT_EQ(Terminal::open_fd(crt, pty.terminal_fd(), settings_of(term), why), nullptr);
    EXPECT_NE(why.find("export TERM="), std::string::npos) << why;
    EXPECT_EQ(pty.drain(20), "");
    EXPECT_TRUE(echoes(pty.mode()));
  }
}

// The far end of the pseudo-terminal plays an xterm that takes the window
// operation: asked for a size, it takes it.
TEST(Terminal, AnXtermOf80By24IsAskedFor25RowsAndTheProgramGoesOn) {
  TextScreen screen;
  Crt crt(screen);
  Pty pty(80, 24);
  std::string asked;
  // The answer must come while open_fd is still running, hence a second thread for the far end.
  std::thread xterm([&] {
    // Gives up after 100 quiet spells of 10 ms, about a second, so the join below cannot hang if
    // no request is sent.
    for (int i = 0; i < 100 && asked.find('t') == std::string::npos; ++i) asked += pty.drain(10);
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 25;
    ioctl(pty.master, TIOCSWINSZ, &ws);
  });
  std::string why;
  auto term = Terminal::open_fd(crt, pty.terminal_fd(), kXterm, why);
  // The thread writes to asked without a lock, so it must have ended before the string is read.
  xterm.join();
  EXPECT_EQ(asked, "\x1b[8;25;80t");
  ASSERT_NE(term, nullptr) << why;
  EXPECT_GT(pty.drain().size(), 2000u);
}

TEST(Terminal, AShrunkTerminalShowsANoticeUntilItIsBigEnoughAgain) {
  TextScreen screen;
  Crt crt(screen);
  Pty pty(80, 25);
  std::string why;
  auto term = Terminal::open_fd(crt, pty.terminal_fd(), kXterm, why);
  ASSERT_NE(term, nullptr) << why;
  pty.drain();
  auto resize = [&](unsigned short cols, unsigned short rows) {
    winsize ws{};
    ws.ws_col = cols;
    ws.ws_row = rows;
    ioctl(pty.master, TIOCSWINSZ, &ws);
    raise(SIGWINCH);  // the test is not the terminal's foreground process
  };
  resize(40, 20);
  std::deque<uint8_t> keys;
  term->poll(keys, 0);
  std::string notice = pty.drain();
  // The short form, in the 40 columns there are.
  EXPECT_TRUE(ends_with(notice, "\x1b[?25lQV-5: нужно 80 x 24")) << notice;
  EXPECT_EQ(notice.find("\n"), std::string::npos);
  resize(60, 20);
  term->poll(keys, 0);
  EXPECT_TRUE(ends_with(pty.drain(), "QV-5: увеличьте терминал до 80 x 24 (сейчас 60 x 20)")) << "the whole where it fits";
  crt.write("changed");
  pty.type("q");
  term->poll(keys, 200);
  EXPECT_TRUE(keys.empty()) << "keys typed at the notice act on nothing";
  EXPECT_EQ(pty.drain(20), "") << "nothing of the screen while it does not fit";

  resize(80, 25);
  term->poll(keys, 0);
  std::string whole = pty.drain();
  EXPECT_GT(whole.size(), 2000u);
  EXPECT_NE(whole.find("changed"), std::string::npos);
  pty.type("q");
  term->poll(keys, 500);
  EXPECT_EQ(keys_of(keys), (std::vector<int>{'q'}));
}

TEST(Terminal, EscDelayLetsASequenceCutByASlowLinkArriveWhole) {
  TextScreen screen;
  Crt crt(screen);
  Pty pty(80, 25);
  TerminalSettings slow = kXterm;
  // Well above the 60 ms gap that the link thread leaves inside the sequence, and well below the
  // 1000 ms given to poll().
  slow.escape_delay_ms = 400;
  std::string why;
  auto term = Terminal::open_fd(crt, pty.terminal_fd(), slow, why);
  ASSERT_NE(term, nullptr) << why;
  std::thread link([&] {
    pty.type("\x1b");
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    pty.type("[6~");
  });
  std::deque<uint8_t> keys;
  term->poll(keys, 1000);
  link.join();
  EXPECT_EQ(keys_of(keys), (std::vector<int>{0, 81}));
  // A lone Esc is still taken once the delay has passed.
  keys.clear();
  pty.type("\x1b");
  term->poll(keys, 1000);
  EXPECT_EQ(keys_of(keys), (std::vector<int>{27}));
}

TEST(Terminal, AKoi8rTerminalGetsAndTypesKoi8r) {
  TextScreen screen;
  Crt crt(screen);
  crt.write(to_cp866("Жук"));
  // With an empty header the top edge is not interrupted, so its corner and first line glyph stand
  // side by side for the search below.
  crt.FRAMEWINDOW(1, 3, 10, 6, 0x0E, 0x0E, "");
  Pty pty(80, 25);
  std::string why;
  auto term = Terminal::open_fd(crt, pty.terminal_fd(), settings_of("xterm", "KOI8-R"), why);
  ASSERT_NE(term, nullptr) << why;
  std::string shown = pty.drain();
  EXPECT_NE(shown.find("\xF6\xD5\xCB"), std::string::npos) << "Жук in KOI8-R";
  EXPECT_NE(shown.find("\xA2\xA0"), std::string::npos) << "╒═ in KOI8-R";
  // 0xD0 leads "Ж" and "к" in UTF-8. In KOI8-R it would be "п", which is not on this screen, so
  // its absence is a sound sign.
  EXPECT_EQ(shown.find("\xD0"), std::string::npos) << "no UTF-8";
  std::deque<uint8_t> keys;
  // Read as UTF-8 this byte would open a four-byte character and give no key, so the result
  // depends on the codeset being used for input as well.
  pty.type("\xF0");
  term->poll(keys, 500);
  EXPECT_EQ(keys_of(keys), (std::vector<int>{0x8F})) << "П typed in KOI8-R";
}

// The mouse modes that a picture in the terminal turns on, and what undoes them.
const std::string kMouseOn = "\x1b[?1000h\x1b[?1002h\x1b[?1006h\x1b[?1016h";
const std::string kMouseOff = "\x1b[?1016l\x1b[?1006l\x1b[?1002l\x1b[?1000l";

// Runs `body` in a child that has opened the terminal on pty as settings say
// (with the mouse modes on, when asked), then collects what the child sent
// until it ended; its wait status in status.
std::string run_child_on(Pty& pty, const TerminalSettings& settings, bool mouse, const std::function<void()>& body,
                         int& status) {
  pid_t pid = fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    TextScreen screen;
    Crt crt(screen);
    std::string why;
    auto term = Terminal::open_fd(crt, dup(pty.slave), settings, why);
    if (!term) _exit(99);
    if (mouse) term->set_modes(kMouseOn, kMouseOff);
    body();
    _exit(98);
  }
  std::string sent;
  while (waitpid(pid, &status, WNOHANG) == 0) sent += pty.drain(20);
  sent += pty.drain(20);
  return sent;
}

// Every way a program can end leaves the terminal as it was found, the mouse
// reports of a picture off too: run in a child process that opens the
// terminal and then ends that way.
TEST(Terminal, RestoredOnEveryWayOut) {
  struct Way {
    const char* name;
    std::function<void()> end;
    int signal;  // 0: a normal exit with code 1
  };
  const std::vector<Way> ways = {
      {"exit(1) from deep inside", [] { std::exit(1); }, 0},
      {"SIGINT", [] { raise(SIGINT); }, SIGINT},
      {"SIGTERM", [] { raise(SIGTERM); }, SIGTERM},
      {"SIGHUP", [] { raise(SIGHUP); }, SIGHUP},
      {"a crash", [] { raise(SIGSEGV); }, SIGSEGV},
      {"abort", [] { std::abort(); }, SIGABRT},
      {"a bus error", [] { raise(SIGBUS); }, SIGBUS},
      {"a floating-point trap", [] { raise(SIGFPE); }, SIGFPE},
      {"an illegal instruction", [] { raise(SIGILL); }, SIGILL},
  };
  for (bool mouse : {false, true}) {
    for (const auto& way : ways) {
      SCOPED_TRACE(testing::Message() << way.name << (mouse ? ", mouse reports on" : ""));
      Pty pty(100, 30);
      int status = 0;
      const std::string sent = run_child_on(pty, kXterm, mouse, way.end, status);
      if (way.signal) {
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), way.signal);
      } else {
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
      }
      EXPECT_TRUE(echoes(pty.mode()));
      EXPECT_TRUE(pty.mode().c_lflag & ISIG);
      EXPECT_TRUE(ends_with(sent, (mouse ? kMouseOff : "") + kLeave)) << "sent " << sent.size() << " bytes";
    }
  }
}

// A terminfo entry may give the screen back with a long sequence: a signal
// sends all of it, as closing does.
TEST(Terminal, ALongLeaveSequenceOfTheEntryIsSentWholeOnASignal) {
  char dir[] = "/tmp/qv_terminfo_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string source = std::string(dir) + "/long.src";
  std::string rmcup = "\x1b[?1049l";
  std::string rmcup_source = "\\E[?1049l";
  for (int i = 0; i < 900; ++i) rmcup += "\x1b[0m", rmcup_source += "\\E[0m";
  {
    FILE* f = fopen(source.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fprintf(f, "qv-long-rmcup|xterm with a long rmcup,\n\trmcup=%s,\n\tuse=xterm-256color,\n", rmcup_source.c_str());
    fclose(f);
  }
  const std::string tic = "tic -x -o '" + std::string(dir) + "' '" + source + "' 2>/dev/null";
  if (std::system(tic.c_str()) != 0) {
    std::filesystem::remove_all(dir);
    GTEST_SKIP() << "tic, which compiles terminfo entries, is not at hand";
  }
  ASSERT_GT(rmcup.size(), 3600u);
  const char* had = std::getenv("TERMINFO");
  const std::string terminfo_before = had ? had : "";
  setenv("TERMINFO", dir, 1);
  for (int sig : {SIGTERM, SIGHUP, SIGSEGV}) {
    SCOPED_TRACE(strsignal(sig));
    Pty pty(80, 25);
    int status = 0;
    const std::string sent = run_child_on(pty, settings_of("qv-long-rmcup"), true, [sig] { raise(sig); }, status);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
    EXPECT_TRUE(ends_with(sent, rmcup)) << "sent " << sent.size() << " bytes";
    EXPECT_NE(sent.find(kMouseOff), std::string::npos);
  }
  if (had) setenv("TERMINFO", terminfo_before.c_str(), 1);
  else unsetenv("TERMINFO");
  std::filesystem::remove_all(dir);
}

// Stopped (SIGTSTP), the terminal goes back to the shell, the mouse reports
// off; going on (SIGCONT), it is taken back with them on, and whatever it
// showed counts as lost, so that a picture goes again.
TEST(Terminal, AStopGivesTheModesBackAndGoingOnTakesThemAgain) {
  Pty pty(80, 25);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A group of its own below this one, as a shell's job is: the kernel
    // drops a stop signal to a group that no process outside it in its session
    // looks after, as the test's own is when a script without job control runs it.
    setpgid(0, 0);
    TextScreen screen;
    Crt crt(screen);
    std::string why;
    auto term = Terminal::open_fd(crt, dup(pty.slave), kXterm, why);
    if (!term) _exit(99);
    term->set_modes(kMouseOn, kMouseOff);
    const unsigned before = term->losses();
    raise(SIGTSTP);
    std::deque<uint8_t> keys;
    term->poll(keys, 0);
    const char lost = term->losses() != before ? 'L' : 'k';
    if (write(fds[1], &lost, 1) != 1) _exit(97);
    term.reset();
    _exit(0);
  }
  close(fds[1]);
  int status = 0;
  std::string sent;
  while (waitpid(pid, &status, WNOHANG | WUNTRACED) == 0) sent += pty.drain(20);
  sent += pty.drain(20);
  ASSERT_TRUE(WIFSTOPPED(status)) << "status " << status;
  EXPECT_TRUE(ends_with(sent, kMouseOff + kLeave)) << "stopped with the reports on";
  EXPECT_TRUE(echoes(pty.mode()));
  kill(pid, SIGCONT);
  sent.clear();
  char lost = 0;
  EXPECT_EQ(read(fds[0], &lost, 1), 1);
  EXPECT_EQ(lost, 'L') << "a stop loses what the terminal showed";
  while (waitpid(pid, &status, WNOHANG) == 0) sent += pty.drain(20);
  sent += pty.drain(20);
  close(fds[0]);
  const size_t on = sent.find(kMouseOn);
  EXPECT_NE(on, std::string::npos) << "the reports on again once it goes on";
  EXPECT_LT(sent.find("\x1b[?1049h"), on) << "after the screen is taken";
  EXPECT_TRUE(ends_with(sent, kMouseOff + kLeave));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// In a session of its own (started by setsid, or by a server) the kernel
// drops the stop that SIGTSTP would be: the program goes on at once, and takes
// back the terminal it gave up for the stop, the reports on again.
TEST(Terminal, AStopThatTheKernelDropsTakesTheTerminalBackAtOnce) {
  Pty pty(80, 25);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setsid();
    TextScreen screen;
    Crt crt(screen);
    std::string why;
    auto term = Terminal::open_fd(crt, dup(pty.slave), kXterm, why);
    if (!term) _exit(99);
    term->set_modes(kMouseOn, kMouseOff);
    const unsigned before = term->losses();
    raise(SIGTSTP);
    std::deque<uint8_t> keys;
    term->poll(keys, 0);
    if (echoes(pty.mode())) _exit(3);
    if (term->losses() == before) _exit(4);
    term.reset();
    _exit(0);
  }
  int status = 0;
  std::string sent;
  while (waitpid(pid, &status, WNOHANG | WUNTRACED) == 0) sent += pty.drain(20);
  sent += pty.drain(20);
  if (WIFSTOPPED(status)) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_NE(WEXITSTATUS(status), 3) << "left with the terminal in the shell's mode";
  EXPECT_NE(WEXITSTATUS(status), 4) << "what the terminal showed is not sent again";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const size_t given_back = sent.find(kMouseOff + kLeave);
  ASSERT_NE(given_back, std::string::npos) << "the stop gave the terminal back";
  EXPECT_NE(sent.find(kMouseOn, given_back), std::string::npos) << "and took it again with the reports on";
}

// A reply awaited over a slow link comes in two reads, cut anywhere: the
// exchange gets it whole, and nothing of it is left as keys.
TEST(Terminal, AnAnswerCutInTwoReadsReachesTheExchangeWhole) {
  // Cut after its 33rd or 36th byte, its first read once went past the 32
  // bytes the decoder kept and was lost.
  const std::string da1 = "\x1b[?64;1;2;4;6;9;15;16;17;18;21;22;28c";
  for (size_t cut : {size_t{33}, size_t{36}, size_t{1}, size_t{20}}) {
    SCOPED_TRACE(testing::Message() << "cut at " << cut);
    TextScreen screen;
    Crt crt(screen);
    Pty pty(80, 25);
    std::string why;
    auto term = Terminal::open_fd(crt, pty.terminal_fd(), kXterm, why);
    ASSERT_NE(term, nullptr) << why;
    pty.drain();
    std::string got;
    term->set_report_handler([&got](std::string_view seq) { got = seq; });
    std::thread link([&] {
      pty.drain(50);  // the question
      pty.type(da1.substr(0, cut));
      std::this_thread::sleep_for(std::chrono::milliseconds(80));
      pty.type(da1.substr(cut));
    });
    const bool answered = term->exchange("\x1b[c", [&got] { return !got.empty(); }, 2000);
    link.join();
    EXPECT_TRUE(answered);
    EXPECT_EQ(got, da1);
    std::deque<uint8_t> keys;
    term->poll(keys, 100);
    EXPECT_TRUE(keys.empty()) << keys.size() << " keys from the answer";
    term->set_report_handler(nullptr);
  }
}

// A child with its standard error on STDERR_FD writes "NOISE" to it while the
// terminal is open and "AFTER" once it is closed; returns what reached the
// terminal.
std::string noise_around_an_open_terminal(Pty& pty, int stderr_fd) {
  pid_t pid = fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    // Done before the terminal is opened, so that the Terminal finds standard error already in
    // place when it starts.
    dup2(stderr_fd, STDERR_FILENO);
    TextScreen screen;
    Crt crt(screen);
    std::string why;
    auto term = Terminal::open_fd(crt, dup(pty.slave), kXterm, why);
    if (!term) _exit(99);
    ssize_t n = write(STDERR_FILENO, "NOISE\n", 6);
    // Closing comes between the two writes, so "AFTER" tests that standard error works again.
    term.reset();
    n = write(STDERR_FILENO, "AFTER\n", 6);
    (void)n;
    // Leaves without running the test framework's remaining code in the child.
    _exit(0);
  }
  std::string sent;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) sent += pty.drain(20);
  sent += pty.drain(20);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  return sent;
}

// A library's complaint on standard error while the screen is the program's
// must not scroll it away; what the program says after giving the terminal
// back reaches the user.
TEST(Terminal, StandardErrorStaysOffTheScreenWhileItIsOpen) {
  Pty pty(80, 25);
  const std::string sent = noise_around_an_open_terminal(pty, pty.slave);
  EXPECT_EQ(sent.find("NOISE"), std::string::npos);
  EXPECT_NE(sent.find("AFTER"), std::string::npos);
}

// Standard error sent to a file (a test's log, a user's 2> file) is no
// screen to keep clean: every line written while the screen is open stays
// there, in its place, and nothing is sent to the terminal.
TEST(Terminal, AStandardErrorThatIsNoTerminalKeepsEveryLine) {
  Pty pty(80, 25);
  // An array and not a pointer to a literal, because mkstemp writes the final name into it.
  char path[] = "/tmp/qv_stderr_XXXXXX";
  const int log = mkstemp(path);
  ASSERT_GE(log, 0);
  // The child's copy of this descriptor shares its file offset, so "NOISE" is added after these 7
  // bytes and does not overwrite them.
  ASSERT_EQ(write(log, "BEFORE\n", 7), 7);
  const std::string sent = noise_around_an_open_terminal(pty, log);
  std::string logged(64, '\0');
  // pread leaves the shared offset alone. A failure, -1, becomes an empty string, and 64 bytes
  // leave room beyond the 19 expected, so extra output would show.
  logged.resize(static_cast<size_t>(std::max<ssize_t>(pread(log, logged.data(), logged.size(), 0), 0)));
  close(log);
  unlink(path);
  EXPECT_EQ(logged, "BEFORE\nNOISE\nAFTER\n");
  EXPECT_EQ(sent.find("NOISE"), std::string::npos);
}

}  // namespace
}  // namespace qv::platform
