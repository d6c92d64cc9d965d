// The terminal's charset, its glyph stand-ins and its terminfo capabilities,
// and the renderer and key decoder on the capability sets students have.
#include "platform/text/terminal_caps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/cp866.h"
#include "platform/text/terminal.h"

namespace qv::platform {
namespace {

// ---------------------------------------------------------------------------
// Charset

TEST(TerminalCharset, GlyphsAreWrittenInTheLocalesCharset) {
  struct Case {
    const char* codeset;
    const char* glyph;                 // UTF-8 of a code page 866 glyph
    // Without a value the entry in shown must have none either, so a blank or a question mark in
    // its place fails the case.
    std::optional<std::string> bytes;  // as the charset has it
  };
  const std::vector<Case> cases = {
      {"UTF-8", "Ж", "Ж"},
      {"UTF-8", "╔", "╔"},
      {"ANSI_X3.4-1968", "Ж", "Ж"},  // the C locale on a UTF-8 terminal, as before
      {"KOI8-R", "Ж", "\xF6"},
      {"KOI8-R", "ё", "\xA3"},
      {"KOI8-R", "╔", "\xA5"},
      {"KOI8-R", "│", "\x81"},
      {"KOI8-R", "☺", std::nullopt},
      {"CP1251", "Ж", "\xC6"},
      {"CP1251", "№", "\xB9"},
      {"CP1251", "╔", std::nullopt},
      {"CP1251", "→", std::nullopt},  // a picture of a control code
      {"IBM866", "Ж", "\x86"},
      {"IBM866", "╔", "\xC9"},
      {"IBM866", "☺", std::nullopt},  // code 1 would be a control there
      {"NO-SUCH-CHARSET", "Ж", std::nullopt},
      {"NO-SUCH-CHARSET", "A", "A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.codeset) + " " + c.glyph);
    TerminalCharset cs = TerminalCharset::from_codeset(c.codeset);
    // The table is indexed by code page 866 bytes, so the readable UTF-8 glyph is first turned
    // into its byte: "Ж" becomes 0x86, and for KOI8-R shown[0x86] must hold F6.
    std::string pc = to_cp866(c.glyph);
    // One glyph must give exactly one byte, as only pc[0] is used below. A failed assertion leaves
    // the whole test, so the later cases do not run either.
    ASSERT_EQ(pc.size(), 1u);
    // The cast matters: where char is signed, a byte from 0x80 up is negative and would become a
    // huge index.
    EXPECT_EQ(cs.shown[static_cast<uint8_t>(pc[0])], c.bytes);
  }
}

TEST(TerminalCharset, TypedLettersOfAnEightBitCharsetBecomeCodePage866) {
  struct Case {
    const char* codeset;
    std::string typed;  // "Привет ёЁ" in that charset
  };
  const std::vector<Case> cases = {
      {"KOI8-R", "\xF0\xD2\xC9\xD7\xC5\xD4 \xA3\xB3"},
      {"CP1251", "\xCF\xF0\xE8\xE2\xE5\xF2 \xB8\xA8"},
      {"IBM866", "\x8F\xE0\xA8\xA2\xA5\xE2 \xF1\xF0"},
  };
  const std::string want = to_cp866("Привет ёЁ");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codeset);
    TerminalCharset cs = TerminalCharset::from_codeset(c.codeset);
    // The decoder takes over the typed table only when this is false; otherwise it would read
    // these bytes as UTF-8.
    EXPECT_FALSE(cs.utf8);
    TerminalKeyDecoder d(TerminalCaps::ansi(ColourDepth::kSixteen, cs), cs);
    std::deque<uint8_t> out;
    // The cursor key behind the letters shows that an escape sequence is still recognised next to
    // 8-bit text. In KOI8-R the first byte, 0xF0, is looked up as typed[0x70] and gives 0x8F,
    // while the space goes through as plain ASCII.
    d.feed(c.typed + "\x1b[A", out);
    std::string got(out.begin(), out.end());
    // The length is given because the key's first byte is 0, which would end a plain C string
    // before the scan code 0x48 of the Up key.
    EXPECT_EQ(got, want + std::string("\0\x48", 2));
  }
  // A character that code page 866 lacks (KOI8-R's copyright sign) is dropped.
  TerminalCharset koi = TerminalCharset::from_codeset("KOI8-R");
  TerminalKeyDecoder d(TerminalCaps::ansi(ColourDepth::kSixteen, koi), koi);
  std::deque<uint8_t> out;
  // 0xBF is looked up as typed[0x3F]. The 0 found there puts nothing out, but the byte still
  // counts as used, so decoding goes on with the z.
  d.feed("a\xBFz", out);
  EXPECT_EQ(std::string(out.begin(), out.end()), "az");
}

TEST(TerminalGlyphs, FramesTheCharsetLacksComeFromTheLineDrawingSetOrAscii) {
  // Pairs of a VT100 letter and the byte this terminal wants for it. Here both halves are the
  // same, so the letters expected below are the VT100 ones.
  const std::string acsc = "``aaffggjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~00";
  TerminalCharset cp1251 = TerminalCharset::from_codeset("CP1251");
  auto with_acs = glyphs_for(cp1251, acsc);
  auto plain = glyphs_for(cp1251, "");
  struct Case {
    const char* glyph;
    const char* acs;
    const char* ascii;
  };
  // The VT100 set has single lines only, so double and mixed frames share the letter of the single
  // shape: "╔" and "╒" both become l, "╟" becomes t like any joint open to the right.
  const std::vector<Case> cases = {
      {"╔", "l", "+"}, {"╗", "k", "+"}, {"╚", "m", "+"}, {"╝", "j", "+"}, {"═", "q", "-"}, {"║", "x", "|"},
      {"╒", "l", "+"}, {"╛", "j", "+"}, {"│", "x", "|"}, {"┼", "n", "+"}, {"╟", "t", "+"}, {"╡", "u", "+"},
      {"╧", "v", "+"}, {"╥", "w", "+"}, {"█", "0", "#"}, {"▒", "a", "#"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.glyph);
    auto b = static_cast<uint8_t>(to_cp866(c.glyph)[0]);
    EXPECT_EQ(with_acs[b].bytes, c.acs);
    EXPECT_TRUE(with_acs[b].line_drawing);
    EXPECT_EQ(plain[b].bytes, c.ascii);
    EXPECT_FALSE(plain[b].line_drawing);
  }
  // Every box glyph of the code page has a stand-in of its own shape.
  for (int b = 0xB3; b <= 0xDA; ++b) EXPECT_NE(plain[b].bytes, "?") << b;
  // A letter that the charset has keeps its own byte even though line-drawing pairs are given: the
  // charset is asked first.
  auto zhe = static_cast<uint8_t>(to_cp866("Ж")[0]);
  EXPECT_EQ(with_acs[zhe].bytes, "\xC6");
  EXPECT_FALSE(with_acs[zhe].line_drawing);
}

// ---------------------------------------------------------------------------
// terminfo

TEST(TerminfoCaps, TheTerminalsOfALab) {
  struct Case {
    const char* term;
    ColourDepth colours;
    bool alternate_screen;
  };
  const std::vector<Case> cases = {
      {"xterm-256color", ColourDepth::kSixteen, true}, {"xterm", ColourDepth::kEight, true},
      {"screen", ColourDepth::kEight, true},           {"tmux-256color", ColourDepth::kSixteen, true},
      {"linux", ColourDepth::kEight, false},           {"vt100", ColourDepth::kNone, false},
  };
  TerminalCharset utf8 = TerminalCharset::utf8_charset();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term);
    std::string why;
    auto caps = terminfo_caps(std::string(c.term), utf8, false, why);
    ASSERT_TRUE(caps) << why;
    EXPECT_EQ(caps->colours, c.colours);
    EXPECT_TRUE(caps->ansi_sgr);
    EXPECT_EQ(caps->enter.find("\x1b[?1049h") != std::string::npos, c.alternate_screen);
    EXPECT_EQ(caps->leave.find("\x1b[?1049l") != std::string::npos, c.alternate_screen);
    EXPECT_EQ(caps->cup(1, 1), "\x1b[1;1H") << "padding such as vt100's $<5> is left out";
    EXPECT_EQ(caps->cup(80, 25), "\x1b[25;80H");
    EXPECT_EQ(caps->bel, "\a");
  }
  std::string why;
  auto linux_console = terminfo_caps(std::string("linux"), utf8, false, why);
  ASSERT_TRUE(linux_console);
  EXPECT_NE(linux_console->leave.find(linux_console->clear), std::string::npos)
      << "without an alternate screen the screen is cleared on leaving";
  auto vt100 = terminfo_caps(std::string("vt100"), utf8, false, why);
  ASSERT_TRUE(vt100);
  EXPECT_EQ(vt100->civis, "") << "a vt100 cannot hide its cursor";
  EXPECT_FALSE(vt100->resizes);
  EXPECT_TRUE(terminfo_caps(std::string("xterm"), utf8, false, why)->resizes);
  EXPECT_FALSE(terminfo_caps(std::string("screen"), utf8, false, why)->resizes);
}

TEST(TerminfoCaps, FramesInASCIIWhereLockingShiftsAreNotFollowed) {
  // A CP1251 terminal has no frame characters: the line-drawing set stands
  // in, unless it is reached by SO (screen, tmux, linux, vt100) under a
  // translator such as luit that does not follow SO.
  struct Case {
    const char* term;
    bool locking_shifts;
    const char* corner;
    bool line_drawing;
  };
  const std::vector<Case> cases = {
      {"xterm", false, "l", true},  // ESC ( 0, which luit follows
      {"screen", true, "l", true},    {"screen", false, "+", false},
      {"vt100", false, "+", false},   {"linux", false, "+", false},
  };
  const auto corner = static_cast<uint8_t>(to_cp866("╔")[0]);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.term) + (c.locking_shifts ? " with SO" : " without SO"));
    std::string why;
    // The charset has to be one without frames. In UTF-8 the corner would be sent as itself, and
    // the shift setting would make no difference to it.
    auto caps = terminfo_caps(std::string(c.term), TerminalCharset::from_codeset("CP1251"), false, why,
                              c.locking_shifts);
    ASSERT_TRUE(caps) << why;
    EXPECT_EQ(caps->glyphs[corner].bytes, c.corner);
    EXPECT_EQ(caps->glyphs[corner].line_drawing, c.line_drawing);
    if (!c.line_drawing) {
      // 0x0E is SO, and "ESC ) 0" loads the line-drawing set into the slot that SO selects. With
      // the corners in ASCII, taking the screen must send neither.
      EXPECT_EQ(caps->enter.find('\x0e'), std::string::npos);
      EXPECT_EQ(caps->enter.find("\x1b)0"), std::string::npos) << "no set is designated that is never used";
    }
  }
}

TEST(TerminfoCaps, DirectColourWhereTheEnvironmentSaysSoAndColoursExist) {
  TerminalCharset utf8 = TerminalCharset::utf8_charset();
  std::string why;
  // The same terminal gives sixteen colours when the flag is false. The flag raises the depth only
  // where there are colours at all, so the vt100 below stays without.
  EXPECT_EQ(terminfo_caps(std::string("xterm-256color"), utf8, true, why)->colours, ColourDepth::kDirect);
  EXPECT_EQ(terminfo_caps(std::string("vt100"), utf8, true, why)->colours, ColourDepth::kNone);
}

TEST(TerminfoCaps, TerminalsThatCannotShowTheScreenAreRefusedWithOneLine) {
  struct Case {
    std::optional<std::string> term;
    const char* says;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "TERM не задан"},
      {std::string(""), "TERM не задан"},
      {std::string("dumb"), "TERM=dumb не ставит курсор"},
      {std::string("no-such-terminal"), "TERM=no-such-terminal нет в terminfo"},
      // ncurses said of these that it had no terminfo database at all.
      {std::string(5000, 'x'), "TERM=xxxxxxxxxx... — не имя терминала"},
      {std::string("xterm\x1b[2J"), "TERM=xterm?[2J — не имя терминала"},
      {std::string("../../tmp/x"), "TERM=../../tmp/... — не имя терминала"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    std::string why;
    EXPECT_FALSE(terminfo_caps(c.term, TerminalCharset::utf8_charset(), false, why));
    EXPECT_NE(why.find(c.says), std::string::npos) << why;
    EXPECT_NE(why.find("export TERM=xterm-256color"), std::string::npos) << why;
    EXPECT_EQ(why.find('\n'), std::string::npos);
    EXPECT_LE(to_cp866(why).size() + 6, 80u) << "one line after \"QV_5: \"";
  }
}

TEST(TerminfoCaps, KeyStringsOfTheTerminalAreDecoded) {
  // The FreeBSD console's F1 and Home ("ESC [ M", "ESC [ H") and xterm's
  // application cursor keys come from terminfo.
  std::string why;
  TerminalCharset utf8 = TerminalCharset::utf8_charset();
  auto cons25 = terminfo_caps(std::string("cons25"), utf8, false, why);
  ASSERT_TRUE(cons25) << why;
  TerminalKeyDecoder d(*cons25, utf8);
  std::deque<uint8_t> out;
  // All three keys arrive in one read. "ESC [ M" gives F1 only because the terminal's own strings
  // are tried first: the common sequences have no key for a final M and would put nothing out.
  d.feed("\x1b[M\x1b[H\x1b[A", out);
  EXPECT_EQ(std::vector<int>(out.begin(), out.end()), (std::vector<int>{0, 59, 0, 71, 0, 72}));
  // Cut across two reads, it waits for its rest.
  out.clear();
  // These two bytes begin a longer key string, so match_key_string reports a cut-off match,
  // decode_one uses 0 bytes and feed keeps them for the next call.
  d.feed("\x1b[", out);
  EXPECT_TRUE(d.pending());
  d.feed("M", out);
  EXPECT_EQ(std::vector<int>(out.begin(), out.end()), (std::vector<int>{0, 59}));
}

// ---------------------------------------------------------------------------
// The renderer on these capability sets

// The first frame of a screen blank but for `cells` at row 1, from column 1.
std::string frame_of(const TerminalCaps& caps, const std::vector<Cell>& cells) {
  TextScreen screen;
  // Columns and rows of the screen count from 1, so cell i stands in column i + 1.
  for (size_t i = 0; i < cells.size(); ++i) screen.at(static_cast<int>(i) + 1, 1) = cells[i];
  TerminalRenderer r(caps);
  // A new renderer has no earlier frame to compare with, so it resets, clears and writes the whole
  // grid. With the cursor hidden, the position passed here is not used.
  return r.render(screen, 1, 1, false);
}

std::string cp(const char* utf8) { return to_cp866(utf8); }

TEST(TerminalRenderer, ColoursAsTheTerminalHasThem) {
  struct Case {
    const char* name;
    ColourDepth depth;
    std::string starts;  // the attributes of "A" yellow on blue, "B" brown on blue, "C" light grey on black
  };
  // Traced for 16 colours: 0x1E is foreground 14 on background 1, which gives 90 + 3 = 93 and 40 +
  // 4 = 44. 0x16 keeps the background, so only 33 is sent. Without colours, ending bold takes a
  // reset, and reverse must then be set again.
  const std::vector<Case> cases = {
      {"16 colours", ColourDepth::kSixteen, "\x1b[0;93;44mA\x1b[33mB\x1b[37;40mC"},
      {"8 colours: bright is bold", ColourDepth::kEight, "\x1b[0;1;33;44mA\x1b[22mB\x1b[37;40mC"},
      {"none: a coloured background is reverse video", ColourDepth::kNone, "\x1b[0;1;7mA\x1b[0;7mB\x1b[0mC"},
  };
  // Attributes that look alike without colours (yellow on blue, white on red)
  // send nothing between them: an empty "ESC [ m" would reset.
  EXPECT_EQ(frame_of(TerminalCaps::ansi(ColourDepth::kNone), {{'A', 0x1E}, {'B', 0x4F}}).substr(11, 10),
            "\x1b[0;1;7mAB");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string f = frame_of(TerminalCaps::ansi(c.depth), {{'A', 0x1E}, {'B', 0x16}, {'C', 0x07}});
    // Only the part up to the first C is compared; the blank cells and the hiding of the cursor
    // come after it.
    EXPECT_EQ(f.substr(0, f.find("C") + 1), "\x1b[0m\x1b[2J\x1b[H" + c.starts);
  }
}

TEST(TerminalRenderer, TheTerminalsOwnStringsWhereTheyAreNotAnsi) {
  TerminalCaps caps = TerminalCaps::ansi(ColourDepth::kSixteen);
  // This alone makes set_attr send the strings below instead of building an SGR sequence. As
  // readable tags they show the order in which they are sent.
  caps.ansi_sgr = false;
  caps.sgr0 = "<0>";
  caps.blink = "<blink>";
  for (int i = 0; i < 16; ++i) caps.fg[i] = "<f" + std::to_string(i) + ">";
  for (int i = 0; i < 8; ++i) caps.bg[i] = "<b" + std::to_string(i) + ">";
  // B has the attribute of A, so nothing is sent between them. 0x94 is the blink bit 0x80 with
  // background 1 and foreground 4.
  std::string f = frame_of(caps, {{'A', 0x1E}, {'B', 0x1E}, {'C', 0x94}});
  // The first reset belongs to clearing the screen, the second to the first attribute: each new
  // attribute starts from sgr0. The colour strings are picked by PC number, hence f14 and b1
  // without a change to ANSI order.
  EXPECT_EQ(f.substr(0, f.find("C") + 1), "<0>\x1b[2J\x1b[H<0><f14><b1>AB<0><blink><f4><b1>C");
}

TEST(TerminalRenderer, GlyphsInTheCharsetAndFramesInTheLineDrawingSet) {
  TerminalCaps caps = TerminalCaps::ansi(ColourDepth::kSixteen, TerminalCharset::from_codeset("CP1251"));
  std::vector<Cell> cells;
  for (char c : cp("╔═Ж═╗")) cells.push_back({static_cast<uint8_t>(c), 0x07});
  std::string f = frame_of(caps, cells);
  // The attribute comes before the switch of sets, and neighbours in the same set share one
  // switch: "lq" goes out together, the letter needs the charset back, then "qk" follows. The last
  // switch is for the blank cell after the frame.
  const std::string starts = "\x1b[0m\x1b[2J\x1b[H\x1b[0;37;40m\x1b(0lq\x1b(B\xC6\x1b(0qk\x1b(B ";
  EXPECT_EQ(f.substr(0, starts.size()), starts);

  // A later frame that changes a frame glyph switches only for it.
  TextScreen screen;
  for (size_t i = 0; i < cells.size(); ++i) screen.at(static_cast<int>(i) + 1, 1) = cells[i];
  TerminalRenderer r(caps);
  // This first frame is rendered only so that the renderer remembers it; the next calls then send
  // nothing but differences.
  r.render(screen, 1, 1, false);
  screen.at(3, 1).ch = static_cast<uint8_t>(cp("║")[0]);
  // The first frame ended on blanks in the normal charset, so the line-drawing set must be
  // switched on again. The colours are unchanged and send nothing.
  EXPECT_EQ(r.render(screen, 1, 1, false), "\x1b[1;3H\x1b(0x");
  screen.at(40, 10).ch = 'z';
  // The renderer does not switch back at the end of a frame but remembers the set across frames,
  // so the switch comes here, just before the z that needs it.
  EXPECT_EQ(r.render(screen, 1, 1, false), "\x1b[10;40H\x1b(Bz");
}

TEST(TerminalRenderer, TheLowerRightCellIsLeftAloneWhereWritingItWouldScroll) {
  TerminalCaps caps = TerminalCaps::ansi(ColourDepth::kSixteen);
  caps.skip_last_cell = true;
  TextScreen screen;
  screen.at(80, 25).ch = 'Z';
  // The neighbour must still be written, which shows that just the one cell is left out and not
  // the end of the row.
  screen.at(79, 25).ch = 'Y';
  TerminalRenderer r(caps);
  std::string f = r.render(screen, 1, 1, false);
  EXPECT_NE(f.find('Y'), std::string::npos);
  EXPECT_EQ(f.find('Z'), std::string::npos);
}

}  // namespace
}  // namespace qv::platform
