// The CRT operations on the cell grid: writes in a window, colours, frames and
// a child's teletype output.
#include "platform/text/text_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/cp866.h"

namespace qv::platform {
namespace {

// The characters of columns c1..c2 of a row.
std::string cols(const TextScreen& s, int row, int c1, int c2) {
  // Columns count from 1 and c2 is included, so columns 3..8 become substr(2, 6). Trailing blanks
  // are kept, so expected texts must spell them out.
  return s.row_text(row).substr(static_cast<size_t>(c1 - 1), static_cast<size_t>(c2 - c1 + 1));
}

// Rows are numbered on the screen, but wherex and wherey count from the window's corner: with the
// window's top at row 2, a cursor on screen row 4 gives wherey 3.
struct WriteCase {
  const char* name;
  int x1, y1, x2, y2;  // the window
  std::string bytes;
  struct Row {
    int row;
    std::string text;  // the window's columns of that row
  };
  std::vector<Row> rows;
  int wherex, wherey;
};

TEST(CrtWrite, ControlCharactersWrapAndScrollInsideTheWindow) {
  // Worked example for the first tab case: the window starts at column 3, so after "ab" the cursor
  // is at 5 and the stop at 3 + 8 = 11. Six blanks are written, c lands on 11, the next stop is
  // 19, and after d the cursor is at 20, which WHEREX reports as 18.
  const std::vector<WriteCase> cases = {
      {"scrolls at the bottom", 3, 2, 8, 4, "a\r\nb\r\nc\r\nd", {{2, "b     "}, {3, "c     "}, {4, "d     "}}, 2, 3},
      {"wraps at the right edge", 5, 1, 8, 3, "abcdef", {{1, "abcd"}, {2, "ef  "}}, 3, 2},
      {"a full bottom row scrolls at once", 5, 1, 8, 2, "abcdwxyz", {{1, "wxyz"}, {2, "    "}}, 1, 2},
      {"tab to the next multiple of 8", 3, 1, 30, 1, "ab\tc\td", {{1, "ab      c       d"}}, 18, 1},
      {"tab on a stop moves a whole stop", 3, 1, 30, 1, "12345678\tx", {{1, "12345678        x"}}, 18, 1},
      {"tab near the edge fills the row and wraps", 1, 1, 10, 2, "123456789\tz", {{1, "123456789 "}, {2, "z"}}, 2, 2},
      {"backspace steps back without rubbing out", 1, 1, 10, 1, "abc\b\bX", {{1, "aXc"}}, 3, 1},
      {"backspace stops at the left edge", 4, 1, 10, 1, "\b\bA", {{1, "A"}}, 2, 1},
      {"carriage return to column 1", 1, 1, 10, 1, "abc\rX", {{1, "Xbc"}}, 2, 1},
      {"line feed keeps the column", 1, 1, 10, 2, "ab\ncd", {{1, "ab  "}, {2, "  cd"}}, 5, 2},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    TextScreen screen;
    Crt crt(screen);
    // WINDOW also puts the cursor in the window's upper left corner, so the bytes start there
    // without a GOTOXY.
    crt.WINDOW(tc.x1, tc.y1, tc.x2, tc.y2);
    crt.write(tc.bytes);
    for (const auto& r : tc.rows) {
      // The text's length sets how many columns are compared; cells to the right of a shorter text
      // go unchecked.
      EXPECT_EQ(cols(screen, r.row, tc.x1, tc.x1 + static_cast<int>(r.text.size()) - 1), r.text)
          << "row " << r.row;
    }
    EXPECT_EQ(crt.WHEREX(), tc.wherex);
    EXPECT_EQ(crt.WHEREY(), tc.wherey);
  }
}

TEST(CrtWrite, ScrollingTouchesOnlyTheWindowAndFillsWithTheCurrentAttribute) {
  TextScreen screen;
  for (auto& cell : screen.cells) cell = Cell{'#', 0x2A};
  Crt crt(screen);
  crt.WINDOW(10, 5, 20, 7);
  crt.TEXTCOLOR(14);
  crt.TEXTBACKGROUND(1);
  // Window row 2 is screen row 6, one above the bottom, so the first line feed just moves down to
  // row 7 and the second one scrolls.
  crt.GOTOXY(1, 2);
  crt.write("\r\n");
  EXPECT_EQ(crt.window_scrolls(), 0) << "a line feed above the bottom row scrolls nothing";
  crt.write("abc\r\n");
  EXPECT_EQ(crt.window_scrolls(), 1);
  EXPECT_EQ(cols(screen, 6, 10, 12), "abc");
  EXPECT_EQ(screen.at(10, 7), (Cell{' ', 0x1E}));
  EXPECT_EQ(screen.at(20, 7), (Cell{' ', 0x1E}));
  // The next four cells lie one step outside the window on its right, left, lower and upper sides.
  EXPECT_EQ(screen.at(9, 7), (Cell{'#', 0x2A}));
  EXPECT_EQ(screen.at(21, 7), (Cell{'#', 0x2A}));
  EXPECT_EQ(screen.at(10, 8), (Cell{'#', 0x2A}));
  EXPECT_EQ(screen.at(10, 4), (Cell{'#', 0x2A}));
  EXPECT_EQ(screen.at(11, 6).attr, 0x1E);
}

TEST(CrtWrite, AtAnAbsolutePositionRightOfTheWindowWrapsIntoTheWindow) {
  TextScreen screen;
  Crt crt(screen);
  crt.WINDOW(61, 2, 80, 24);
  crt.GOTOXYABS(44, 24);
  // Column 44 is left of the window. put() compares the cursor with the right edge alone, so the
  // text stays where it was placed.
  crt.write("12345");
  EXPECT_EQ(cols(screen, 24, 44, 48), "12345");
  crt.GOTOXYABS(79, 10);
  // b fills column 80, the cursor passes the right edge and returns to column 61 one row down,
  // where c goes.
  crt.write("abc");
  EXPECT_EQ(cols(screen, 10, 79, 80), "ab");
  EXPECT_EQ(cols(screen, 11, 61, 61), "c");
}

TEST(CrtColours, ForegroundAboveFifteenBlinksAndBackgroundIsModEight) {
  struct Case {
    int fg, bg;
    uint8_t attr;
  };
  // For 132, the low four bits give colour 4 and the value above 15 sets 0x80; with background 1
  // that makes 0x94. Background 9 keeps its low three bits, 1.
  const std::vector<Case> cases = {
      {14, 1, 0x1E}, {4, 7, 0x74}, {132, 1, 0x94}, {16 + 3, 0, 0x83}, {0, 15, 0x70}, {15, 9, 0x1F},
  };
  for (const auto& c : cases) {
    TextScreen screen;
    Crt crt(screen);
    crt.TEXTBACKGROUND(c.bg);
    crt.TEXTCOLOR(c.fg);
    EXPECT_EQ(crt.text_attr(), c.attr) << "fg " << c.fg << " bg " << c.bg;
    crt.TEXTCOLOR(c.fg & 0x0F);  // a plain colour ends the blinking
    EXPECT_EQ(crt.text_attr() & 0x80, 0);
  }
}

TEST(CrtFrame, HeaderIsCentredAndWindowAndInteriorStayUntouched) {
  TextScreen screen;
  for (auto& cell : screen.cells) cell = Cell{'.', 0x17};
  Crt crt(screen);
  crt.WINDOW(3, 3, 59, 20);
  crt.GOTOXY(4, 5);
  std::string header = " function  signal.inc ";
  crt.FRAMEWINDOW(2, 2, 60, 21, 4, 14, header);

  EXPECT_EQ(screen.row_utf8(2).substr(1), "╒" + std::string("═════════════════") + header +
                                              "══════════════════" + "╕" + std::string(20, '.'));
  std::string top = screen.row_text(2);
  size_t at = top.find(header);
  ASSERT_NE(at, std::string::npos);
  // at is an index from 0: the inner columns 3..59 are indexes 2..58, and 59 is the corner.
  int left = static_cast<int>(at) - 2, right = 59 - static_cast<int>(at + header.size());
  EXPECT_LE(std::abs(left - right), 1);
  EXPECT_EQ(screen.at(static_cast<int>(at) + 1, 2).attr, 14);
  EXPECT_EQ(screen.at(2, 2).attr, 4);
  EXPECT_EQ(cp866_to_utf8(std::string(1, static_cast<char>(screen.at(2, 21).ch))), "╘");
  EXPECT_EQ(cp866_to_utf8(std::string(1, static_cast<char>(screen.at(60, 21).ch))), "╛");
  EXPECT_EQ(cp866_to_utf8(std::string(1, static_cast<char>(screen.at(60, 10).ch))), "│");
  EXPECT_EQ(screen.at(30, 10), (Cell{'.', 0x17}));
  EXPECT_EQ(crt.win_x1(), 3);
  EXPECT_EQ(crt.win_y2(), 20);
  EXPECT_EQ(crt.WHEREX(), 4);
  EXPECT_EQ(crt.WHEREY(), 5);
}

TEST(CrtTeletype, WrapsAtColumn80AndScrollsTheWholeScreenKeepingAttributes) {
  TextScreen screen;
  // Each row gets its own letter and attribute, so a cell shows which row it came from after a
  // scroll.
  for (int r = 1; r <= TextScreen::kRows; ++r)
    for (int c = 1; c <= TextScreen::kCols; ++c)
      screen.at(c, r) = Cell{static_cast<uint8_t>('A' + r - 1), static_cast<uint8_t>(r)};
  Crt crt(screen);
  crt.WINDOW(61, 2, 80, 24);  // the program's window does not bound a child's output
  crt.TEXTCOLOR(15);
  crt.GOTOXYABS(75, 25);
  // 0 to 5 fill columns 75..80; the wrap on the bottom row then scrolls the screen, and 678 starts
  // the new row.
  crt.tty_write("012345678");

  EXPECT_EQ(cols(screen, 24, 75, 80), "012345");
  EXPECT_EQ(screen.at(75, 24).attr, 25);  // moved up with the row it was written into
  EXPECT_EQ(screen.at(1, 1), (Cell{'B', 2}));  // row 1 scrolled away
  EXPECT_EQ(screen.at(1, 23), (Cell{'X', 24}));
  EXPECT_EQ(cols(screen, 25, 1, 4), "678 ");
  EXPECT_EQ(screen.at(1, 25).attr, 25);  // the new row takes the cursor cell's attribute
  EXPECT_EQ(crt.cursor_col(), 4);
  EXPECT_EQ(crt.cursor_row(), 25);

  // The line feed scrolls again. The tab runs from column 3 to 9, c goes there, and two backspaces
  // from column 10 lead to 8, where Z replaces a blank.
  crt.tty_write("\r\nab\tc\b\bZ");
  EXPECT_EQ(cols(screen, 25, 1, 10), "ab     Zc ");
  EXPECT_EQ(screen.at(1, 24), (Cell{'6', 25}));
}

TEST(CrtTeletype, BellRingsAndWritesNothing) {
  TextScreen screen;
  Crt crt(screen);
  int rings = 0;
  crt.on_bell = [&] { ++rings; };
  // The blank after a shows that BEL leaves no character in the cell at the cursor.
  crt.tty_write("a\x07");
  crt.write("\x07");
  EXPECT_EQ(rings, 2);
  EXPECT_EQ(screen.row_text(1).substr(0, 2), "a ");
}

}  // namespace
}  // namespace qv::platform
