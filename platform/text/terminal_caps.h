// What one terminal can do, in the form the renderer and the key decoder use:
// its charset, its colours, the byte strings of its capabilities (terminfo).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::platform {

// ---------------------------------------------------------------------------
// Charset

// The charset the terminal shows and types, as the locale names it. Code page
// 866 glyphs that it has are written in it; typed letters of its upper half
// become code page 866 bytes.
struct TerminalCharset {
  std::string name = "UTF-8";
  bool utf8 = true;
  // The glyph of each code page 866 byte in this charset; none where it lacks it.
  std::array<std::optional<std::string>, 256> shown{};
  // The code page 866 byte of a typed byte 0x80 + i; 0 where there is none.
  std::array<uint8_t, 128> typed{};

  static TerminalCharset utf8_charset();
  // Any charset that iconv knows; the C locale's ASCII stays UTF-8 (what a
  // terminal started without a locale shows today), an unknown one is ASCII.
  static TerminalCharset from_codeset(std::string_view codeset);
};

// The locale's charset (LC_ALL, LC_CTYPE, LANG as setlocale reads them); where
// that locale is not installed, the charset its name gives ("ru_RU.KOI8-R").
std::string locale_codeset();

// A UTF-8 text in the locale's charset, for the lines that the programs write
// on standard error before or after their screen; what the charset lacks is "?".
std::string in_locale_charset(std::string_view utf8);

// ---------------------------------------------------------------------------
// Capabilities

enum class ColourDepth { kNone, kEight, kSixteen, kDirect };

// One glyph as the terminal gets it: bytes of its charset, or a character of
// its line-drawing set (sent between smacs and rmacs).
struct TerminalGlyph {
  std::string bytes;
  bool line_drawing = false;
};

// A key string that terminfo names, and the PC key bytes it gives.
struct TerminalKey {
  std::string bytes;
  std::vector<uint8_t> pc;
};

struct TerminalCaps {
  std::string name;  // TERM
  ColourDepth colours = ColourDepth::kSixteen;
  // Attributes as one combined ECMA-48 SGR sequence ("ESC [ 0 ; 93 ; 44 m"),
  // the shortest form, where the terminal's own strings are the ANSI ones.
  bool ansi_sgr = true;
  // The strings of the attributes otherwise; empty where the terminal has none.
  std::string sgr0, bold, blink, reverse;
  std::array<std::string, 16> fg{};
  std::array<std::string, 8> bg{};

  // Cursor motion: the sequence that puts the cursor at a cell (column and
  // row from 1), home, moves to the right by n (right[n], 0 < n <= 80), CR LF
  // to the next line.
  const std::string& cup(int col, int row) const;
  std::string cup_format;  // terminfo's cup string; empty: the ANSI one
  std::string home;
  std::array<std::string, 81> right{};
  std::string newline;
  std::string clear;         // clears the screen
  bool clear_homes = false;  // and leaves the cursor at the upper left

  std::string civis, cnorm, bel;
  std::string enter, leave;  // taking the screen and giving it back
  std::string smacs, rmacs;
  bool sgr0_ends_line_drawing = false;
  // Auto margins without a way to turn them off or a pending wrap: writing the
  // lower right cell would scroll the screen.
  bool skip_last_cell = false;
  // Takes the xterm window operation that resizes it (CSI 8 ; rows ; cols t).
  bool resizes = false;
  // Reports mouse clicks in xterm's way (terminfo's kmous), SGR form included.
  bool reports_clicks = false;
  std::array<TerminalGlyph, 256> glyphs{};
  std::vector<TerminalKey> keys;

  // An xterm-like terminal (ANSI strings, alternate screen) in that charset,
  // for tests and benchmarks.
  static TerminalCaps ansi(ColourDepth colours, const TerminalCharset& charset = TerminalCharset::utf8_charset());

 private:
  // Each cell's sequence, made at its first use: a start would otherwise
  // format all 2000 through terminfo (a quarter of a millisecond) for the few
  // hundred that the screens of a session move to.
  mutable std::vector<std::string> cups_ = std::vector<std::string>(80 * 25);
};

// The caps of terminal type `term` from the terminfo database; null with one
// line in `why` when it is not known or cannot address the cursor.
// `direct_colour`: the environment says the terminal takes 24-bit colour.
// `locking_shifts`: the line-drawing set may be reached by SO and SI; luit,
// which translates between a charset and the terminal, does not follow them
// and says so (NCURSES_NO_UTF8_ACS), and there the frames come in ASCII.
std::optional<TerminalCaps> terminfo_caps(const std::optional<std::string>& term, const TerminalCharset& charset,
                                          bool direct_colour, std::string& why, bool locking_shifts = true);

// How each glyph is sent: in the charset where it has it, else from the
// line-drawing set (acsc pairs, VT100 letter and the terminal's byte), else a
// plain ASCII stand-in.
std::array<TerminalGlyph, 256> glyphs_for(const TerminalCharset& charset, std::string_view acsc);

}  // namespace qv::platform
