// The menu kit: how the boxes look, the keys of a choice, highlights kept
// between choices, and the screen put back by ERASEMENU.
#include "platform/text/menu.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/core/cp866.h"
#include "platform/testing/fakes.h"

namespace qv::platform {
namespace {

using testing::ScriptedKeys;

// Columns c1..c2 of a row as UTF-8.
std::string cols(const TextScreen& s, int row, int c1, int c2) {
  // The cut comes before the conversion, while a column is still one byte; in UTF-8 a frame
  // character takes three. Columns 8 to 19 are substr(7, 12).
  return cp866_to_utf8(s.row_text(row).substr(static_cast<size_t>(c1 - 1), static_cast<size_t>(c2 - c1 + 1)));
}

// Each test scripts the keys first and then runs the whole choice in one call. What the screen
// looks like halfway is caught by a then() step in the script, which copies the screen while the
// menu waits for its next key.
struct MenuKit : ::testing::Test {
  TextScreen screen;
  Crt crt{screen};
  ScriptedKeys script;
  Keyboard keys;
  MenuHandle m = NEWMENU();
  uint8_t ending = 0;

  void SetUp() override {
    keys.attach(&script);
    // A visible character in a plain attribute everywhere: a box shows by replacing the dots, a
    // shadow by changing the attribute and leaving the dot.
    for (auto& cell : screen.cells) cell = Cell{'.', 0x07};
  }

  // A small menu of the main program's kind: a top box and one submenu.
  void build() {
    // The longest text has 4 characters and the last position is 3, so with the frame the box
    // takes columns 10 to 15 and rows 3 to 7.
    SUBMENU(*m, 10, 3, 25, VERTICAL, kDoubleFrame, kMenuColors, "");
    MENUITEM(*m, "Help", 1, 1, 1, to_cp866("Справка"));
    MENUITEM(*m, "Ta", 2, 1, 3, to_cp866("Выбор Ta"));
    // Hangs from "Ta", the item added last. It takes columns 14 to 22 and rows 5 to 8, so it
    // covers part of the top box, and closing it must bring that part back.
    SUBMENU(*m, 14, 5, 25, VERTICAL, kDoubleFrame, kMenuColors, "");
    MENUITEM(*m, "1  [ms]", 1, 1, 8, "");
    MENUITEM(*m, "2  [ms]", 2, 1, 9, "");
    // Without this "Quit" would become the third item of the submenu.
    POPSUBLEVEL(*m);
    MENUITEM(*m, "Quit", 3, 1, 7, to_cp866("Выход"));
    RESETMENU(*m);
  }

  int32_t choose() { return MENUCHOICE(*m, crt, keys, ending); }
};

TEST_F(MenuKit, BoxesSubmenuShadowAndHelpRowLookAsDrawn) {
  build();
  TextScreen seen, with_sub;  // with "Ta" highlighted; with its submenu open
  // Down moves to "Ta", Enter opens its submenu, the first Esc closes it, and the second leaves
  // from the top with the code of "Ta", 3, though that item has a submenu and Enter would never
  // return its code.
  script.ext(kDown).then([&] { seen = screen; }).ch(13).then([&] { with_sub = screen; }).ch(27).ch(27);
  EXPECT_EQ(choose(), 3);
  EXPECT_EQ(ending, 27);

  // The top box alone, "Ta" highlighted, its help on row 25.
  EXPECT_EQ(cols(seen, 2, 8, 19), "............");
  EXPECT_EQ(cols(seen, 3, 8, 19), "..╔════╗....");
  EXPECT_EQ(cols(seen, 4, 8, 19), "..║Help║....");
  EXPECT_EQ(cols(seen, 5, 8, 19), "..║Ta  ║....");
  EXPECT_EQ(cols(seen, 6, 8, 19), "..║Quit║....");
  EXPECT_EQ(cols(seen, 7, 8, 19), "..╚════╝....");
  EXPECT_EQ(cols(seen, 8, 8, 19), "............");
  EXPECT_EQ(seen.row_utf8(25), "Выбор Ta");
  // The help text is 8 characters long, but the row is coloured over its full width.
  for (int c = 1; c <= 80; ++c) EXPECT_EQ(seen.at(c, 25).attr, kMenuColors.help) << c;

  EXPECT_EQ(seen.at(10, 3).attr, kMenuColors.frame);
  // Column 11 is the first inside the frame, and "Help" is not highlighted, so its select letter
  // shows in a colour of its own.
  EXPECT_EQ(seen.at(11, 4).attr, kMenuColors.hilite);  // the select letter H
  EXPECT_EQ(seen.at(12, 4).attr, kMenuColors.body);
  // "Ta" fills two columns; the highlight runs over all four inside the frame and hides the colour
  // of the select letter.
  for (int c = 11; c <= 14; ++c) EXPECT_EQ(seen.at(c, 5).attr, kMenuColors.select) << "highlight padded, col " << c;
  // Shadow: two columns on the right from the second row, one row below from the third column.
  for (int r = 4; r <= 8; ++r) {
    // The right edge is column 15, so the shadow takes 16 and 17, from one row below the top edge
    // to one row below the bottom edge.
    EXPECT_EQ(seen.at(16, r).attr, kMenuColors.shadow) << r;
    EXPECT_EQ(seen.at(17, r).attr, kMenuColors.shadow) << r;
    EXPECT_EQ(seen.at(18, r).attr, 0x07) << r;
  }
  EXPECT_EQ(seen.at(16, 3).attr, 0x07);
  // Under the box the shadow starts two columns in from the left edge at column 10 and meets the
  // right-hand strip at 16.
  for (int c = 12; c <= 15; ++c) EXPECT_EQ(seen.at(c, 8).attr, kMenuColors.shadow) << c;
  EXPECT_EQ(seen.at(11, 8).attr, 0x07);
  EXPECT_EQ(seen.at(16, 8).ch, '.');  // the shadow keeps the characters

  // The submenu over it, its first item highlighted, no help: a blank help row.
  EXPECT_EQ(cols(with_sub, 5, 8, 26), "..║Ta ╔═══════╗....");
  // The submenu's corner at column 14 hides the last padding cell of "Ta" and, one row down, the
  // "t" of "Quit".
  EXPECT_EQ(cols(with_sub, 6, 8, 26), "..║Qui║1  [ms]║....");
  EXPECT_EQ(cols(with_sub, 7, 8, 26), "..╚═══║2  [ms]║....");
  EXPECT_EQ(cols(with_sub, 8, 8, 26), "......╚═══════╝....");
  // The submenu's items have no help text, so the help of "Ta" must be wiped and not left
  // standing.
  EXPECT_EQ(with_sub.row_utf8(25), "");
  EXPECT_EQ(with_sub.at(1, 25).attr, kMenuColors.help);
  for (int c = 15; c <= 21; ++c) EXPECT_EQ(with_sub.at(c, 6).attr, kMenuColors.select) << c;
  EXPECT_EQ(with_sub.at(15, 7).attr, kMenuColors.hilite);
  EXPECT_EQ(with_sub.at(16, 7).attr, kMenuColors.body);
  EXPECT_EQ(with_sub.at(11, 5).attr, kMenuColors.select);  // its parent item stays highlighted
  // The submenu ends at column 22 and row 8, so its own shadow is columns 23 and 24 from row 6 to
  // 9, and row 9 from column 16.
  EXPECT_EQ(with_sub.at(23, 6).attr, kMenuColors.shadow);
  EXPECT_EQ(with_sub.at(24, 9).attr, kMenuColors.shadow);
  EXPECT_EQ(with_sub.at(16, 9).attr, kMenuColors.shadow);
  EXPECT_EQ(with_sub.at(15, 9).attr, 0x07);
  EXPECT_EQ(with_sub.at(23, 5).attr, 0x07);

  // Esc closed the submenu: the screen is as before it opened.
  EXPECT_EQ(screen.cells, seen.cells);
}

// One run of the menu: the function fills the script, and the choice must end with this code and
// this ending key.
struct KeyCase {
  const char* name;
  std::function<void(ScriptedKeys&)> keys;
  int32_t code;
  uint8_t ending;
};

TEST_F(MenuKit, KeysMoveOpenPickAndLeave) {
  // In the menu of build() the top items give 1, 3 and 7 and the submenu's 8 and 9. Up from the
  // first of three items goes to ((0 - 1) % 3 + 3) % 3 = 2, "Quit", and a third Down goes to (2 +
  // 1) % 3 = 0, "Help".
  const std::vector<KeyCase> cases = {
      {"Enter picks the first item", [](ScriptedKeys& k) { k.ch(13); }, 1, 13},
      {"Down twice", [](ScriptedKeys& k) { k.ext(kDown).ext(kDown).ch(13); }, 7, 13},
      {"Up wraps to the last", [](ScriptedKeys& k) { k.ext(kUp).ch(13); }, 7, 13},
      {"Down wraps to the first", [](ScriptedKeys& k) { k.ext(kDown).ext(kDown).ext(kDown).ch(13); }, 1, 13},
      {"End and Home", [](ScriptedKeys& k) { k.ext(kEnd).ch(13); }, 7, 13},
      {"Home after End", [](ScriptedKeys& k) { k.ext(kEnd).ext(kHome).ch(13); }, 1, 13},
      {"Enter opens the submenu", [](ScriptedKeys& k) { k.ext(kDown).ch(13).ext(kDown).ch(13); }, 9, 13},
      {"Right opens the submenu", [](ScriptedKeys& k) { k.ext(kDown).ext(kRight).ch(13); }, 8, 13},
      {"Right on an item without one does nothing", [](ScriptedKeys& k) { k.ext(kRight).ch(13); }, 1, 13},
      {"Up wraps inside the submenu", [](ScriptedKeys& k) { k.ext(kDown).ch(13).ext(kUp).ch(13); }, 9, 13},
      {"Esc returns to the parent item", [](ScriptedKeys& k) { k.ext(kDown).ch(13).ch(27).ch(13).ch(13); }, 8, 13},
      {"Left closes the submenu", [](ScriptedKeys& k) { k.ext(kDown).ch(13).ext(kLeft).ext(kDown).ch(13); }, 7, 13},
      {"Left at the top does nothing", [](ScriptedKeys& k) { k.ext(kLeft).ch(13); }, 1, 13},
      {"Esc at the top gives the highlighted item", [](ScriptedKeys& k) { k.ext(kEnd).ch(27); }, 7, 27},
      {"Esc out of a submenu, then at the top", [](ScriptedKeys& k) { k.ext(kDown).ch(13).ch(27).ch(27); }, 3, 27},
      {"select letter picks", [](ScriptedKeys& k) { k.ch('Q'); }, 7, 13},
      {"select letters ignore case", [](ScriptedKeys& k) { k.ch('q'); }, 7, 13},
      {"select letter opens a submenu", [](ScriptedKeys& k) { k.ch('t').ch('2'); }, 9, 13},
      {"other keys do nothing", [](ScriptedKeys& k) { k.ch('x').ch(' ').ext(59).ext(kPgDn).ch(8).ch(13); }, 1, 13},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // A fresh menu has its highlights on the first items. The old one's boxes stay on the screen,
    // which does not matter here, as only codes and keys are compared.
    m = NEWMENU();
    build();
    // Assigned in place, since the keyboard was attached to the address of this object.
    script = ScriptedKeys{};
    tc.keys(script);
    EXPECT_EQ(choose(), tc.code);
    EXPECT_EQ(ending, tc.ending);
    // A choice that ended too early could give the right code by chance, but it would leave keys
    // in the script.
    EXPECT_TRUE(script.empty());
  }
}

TEST_F(MenuKit, BarWithBoxesDroppingFromIt) {
  // In a bar the position of an item is its column inside the frame: " Run " at 8 starts at column
  // 1 + 8 = 9. The last item ends at 14 - 1 + 6 = 19, so the bar is 21 columns wide with its
  // frame.
  SUBMENU(*m, 1, 1, 25, HORIZONTAL, kDoubleFrame, kMenuColors, "");
  // Enter on this item drops its box, so code 1 comes back only from Esc on the bar.
  MENUITEM(*m, " File ", 1, 2, 1, "");
  SUBMENU(*m, 2, 3, 25, VERTICAL, kDoubleFrame, kMenuColors, "");
  MENUITEM(*m, "Open", 1, 1, 11, "");
  MENUITEM(*m, "Save", 2, 1, 12, "");
  POPSUBLEVEL(*m);
  MENUITEM(*m, " Run ", 8, 2, 2, "");
  MENUITEM(*m, " Exit ", 14, 2, 3, "");
  TextScreen bar;
  script.then([&] { bar = screen; }).ch(13).ch(13);
  EXPECT_EQ(choose(), 11);
  EXPECT_EQ(cols(bar, 2, 1, 22), "║ File   Run   Exit ║.");
  EXPECT_EQ(bar.at(3, 2).attr, kMenuColors.select);
  // The select letter is the second character of " Run ", hence column 10.
  EXPECT_EQ(bar.at(10, 2).attr, kMenuColors.hilite);

  // In the fourth case Right closes the dropped box and steps to " Run ", which has no box to
  // drop, so the Enter that follows picks it.
  const std::vector<KeyCase> cases = {
      {"Right moves along the bar", [](ScriptedKeys& k) { k.ext(kRight).ch(13); }, 2, 13},
      {"Left wraps round the bar", [](ScriptedKeys& k) { k.ext(kLeft).ch(13); }, 3, 13},
      {"Down drops the box", [](ScriptedKeys& k) { k.ext(kDown).ext(kDown).ch(13); }, 12, 13},
      {"Right in the dropped box goes across", [](ScriptedKeys& k) { k.ext(kDown).ext(kRight).ch(13); }, 2, 13},
      {"Esc in the dropped box returns to the bar", [](ScriptedKeys& k) { k.ch(13).ch(27).ch(27); }, 1, 27},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // The menu is built once for all cases; without the reset each would start from the highlights
    // the one before it left.
    ERASEMENU(*m, crt, true);
    script = ScriptedKeys{};
    tc.keys(script);
    EXPECT_EQ(choose(), tc.code);
    EXPECT_EQ(ending, tc.ending);
  }
}

// Letters are matched by folding code page 866 bytes to capitals, and the three ranges each need a
// case: н is 0xAD over 0x8D, р is 0xE0 over 0x90, ё is 0xF1 over 0xF0.
TEST_F(MenuKit, CyrillicSelectLettersAndTwoItemsSharingOne) {
  SUBMENU(*m, 10, 5, 25, VERTICAL, kDoubleFrame, kMenuColors, "");
  MENUITEM(*m, to_cp866("Режим управления курсором"), 1, 1, 1, "");
  SUBMENU(*m, 14, 7, 25, VERTICAL, kDoubleFrame, kMenuColors, "");
  MENUITEM(*m, to_cp866("Клавиатура "), 1, 1, 2, "");
  MENUITEM(*m, to_cp866("Мышь"), 2, 1, 3, "");
  POPSUBLEVEL(*m);
  // Shares its select letter with the first item, so typing the letter always opens the first
  // item's submenu, and this one needs an arrow and Enter.
  MENUITEM(*m, to_cp866("Режим изменения времени"), 2, 1, 4, "");
  SUBMENU(*m, 14, 8, 25, VERTICAL, kDoubleFrame, kMenuColors, "");
  MENUITEM(*m, to_cp866("Автоматическое изменение времени"), 1, 1, 5, "");
  MENUITEM(*m, to_cp866("Изменение времени пользователем"), 2, 1, 6, "");
  POPSUBLEVEL(*m);
  MENUITEM(*m, to_cp866("Ёлка"), 3, 1, 13, "");
  MENUITEM(*m, to_cp866("Начало работы"), 4, 1, 14, "");

  struct Case {
    const char* name;
    int downs;          // Down arrows before the letters
    std::string typed;  // UTF-8
    int32_t code;
  };
  // In "рк" the first letter opens the top item's submenu and the second picks in it, code 2. In
  // the last case Down and Enter (\r) open the other submenu, where и picks 6.
  const std::vector<Case> cases = {
      {"lower case letter", 0, "н", 14},
      {"upper case letter", 0, "Н", 14},
      {"ё and Ё", 0, "ё", 13},
      {"a shared letter takes the top item", 0, "рк", 2},
      {"whatever is highlighted", 3, "рм", 3},
      {"even on the other item sharing it", 1, "рм", 3},
      {"the other is reached with the arrows", 1, "\rи", 6},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    ERASEMENU(*m, crt, true);
    script = ScriptedKeys{};
    for (int i = 0; i < tc.downs; ++i) script.ext(kDown);
    // Converted first, so that each Cyrillic letter arrives as one key and not as the two bytes it
    // has in UTF-8.
    script.text(to_cp866(tc.typed));
    EXPECT_EQ(choose(), tc.code);
    EXPECT_EQ(ending, 13);
  }
}

TEST_F(MenuKit, HighlightsAreKeptBetweenChoicesUntilReset) {
  build();
  script.ext(kDown).ch(13).ext(kDown).ch(13);
  EXPECT_EQ(choose(), 9);

  // Shown again: the submenu open at the pick is closed, "Ta" still highlighted.
  TextScreen again;
  // Two Enters are enough for 9 again: the first opens the submenu of "Ta", and that box has kept
  // its own highlight on the second item.
  script.then([&] { again = screen; }).ch(13).ch(13);
  EXPECT_EQ(choose(), 9);
  EXPECT_EQ(cols(again, 5, 10, 24), "║Ta  ║.........");
  EXPECT_EQ(again.at(11, 5).attr, kMenuColors.select);

  // Takes the boxes off the screen but leaves the highlights, so the same two Enters still lead to
  // 9.
  ERASEMENU(*m, crt, false);
  script.ch(13).ch(13);
  EXPECT_EQ(choose(), 9);

  ERASEMENU(*m, crt, true);
  script.ch(13);
  EXPECT_EQ(choose(), 1);

  script.ext(kEnd);
  script.ch(13);
  EXPECT_EQ(choose(), 7);
  // Called with the box still on the screen: only the record changes here, and the next choice
  // paints the box again with "Help" highlighted.
  RESETMENU(*m);
  script.ch(13);
  EXPECT_EQ(choose(), 1);
}

TEST_F(MenuKit, EraseRestoresEveryCellTheBoxesShadowsAndHelpCovered) {
  // Neighbouring cells differ in both character and attribute, and a pair comes back only after
  // 1664 cells, so a cell put back in the wrong place is noticed.
  for (int i = 0; i < static_cast<int>(screen.cells.size()); ++i)
    screen.cells[i] = Cell{static_cast<uint8_t>('A' + i % 26), static_cast<uint8_t>(i % 128)};
  TextScreen before = screen;
  build();
  // The pick leaves the submenu open over the top box. What it saved includes cells of that box,
  // so the erase must close it first and the top box after it.
  script.ext(kDown).ch(13).ext(kDown).ch(13);
  EXPECT_EQ(choose(), 9);
  // Makes sure the menu did draw, or the comparison after the erase would prove nothing.
  EXPECT_NE(screen.cells, before.cells);
  ERASEMENU(*m, crt, false);
  EXPECT_EQ(screen.cells, before.cells);

  // Shown again after an erase, over a screen changed meanwhile: the erase
  // gives back the new cells, not the old ones.
  screen.at(12, 5) = Cell{'#', 0x4F};
  before = screen;
  // "Ta" is still highlighted, so Enter opens the submenu and the two Escs close it and leave.
  script.ch(13).ch(27).ch(27);
  choose();
  ERASEMENU(*m, crt, false);
  EXPECT_EQ(screen.cells, before.cells);
  ERASEMENU(*m, crt, false);  // nothing shown: nothing to do
  EXPECT_EQ(screen.cells, before.cells);
}

TEST_F(MenuKit, BoxThatDoesNotFitIsMovedLeftAndUp) {
  // The box needs 9 columns and 5 rows, and the help row leaves it rows up to 24. The column
  // becomes min(75, 80 - 9 + 1) = 72 and the row min(22, 24 - 5 + 1) = 20.
  SUBMENU(*m, 75, 22, 25, VERTICAL, kDoubleFrame, kMenuColors, "");
  MENUITEM(*m, "Hilbert", 1, 1, 24, "");
  MENUITEM(*m, "Fm", 2, 1, 25, "");
  MENUITEM(*m, "Ssb+", 3, 1, 26, "");
  TextScreen seen;
  script.then([&] { seen = screen; }).ch(13);
  EXPECT_EQ(choose(), 24);
  // 7 + 2 columns wide ends at column 80; 3 + 2 rows high ends above the help row.
  EXPECT_EQ(cols(seen, 20, 72, 80), "╔═══════╗");
  EXPECT_EQ(cols(seen, 21, 72, 80), "║Hilbert║");
  EXPECT_EQ(cols(seen, 24, 72, 80), "╚═══════╝");
  EXPECT_EQ(cols(seen, 19, 72, 80), ".........");
}

TEST_F(MenuKit, HeaderIsCentredInTheTopLine) {
  // Six columns lie inside the frame and the header takes two, so it starts at 2 + 1 + (6 - 2) / 2
  // = column 5.
  SUBMENU(*m, 2, 2, 25, VERTICAL, kDoubleFrame, kMenuColors, "Ab");
  MENUITEM(*m, "123456", 1, 1, 1, "");
  TextScreen seen;
  script.then([&] { seen = screen; }).ch(13);
  choose();
  EXPECT_EQ(cols(seen, 2, 2, 9), "╔══Ab══╗");
  EXPECT_EQ(seen.at(5, 2).attr, kMenuColors.header);
}

TEST_F(MenuKit, CursorIsHiddenDuringTheChoiceAndShownAgainAfter) {
  build();
  bool hidden = false;
  // Looked at from inside the script, as the cursor is visible again by the time the choice
  // returns.
  script.then([&] { hidden = !crt.cursor_visible(); }).ch(13);
  // The menu writes cells straight to the screen and not through the Crt, so the cursor should not
  // move.
  int x = crt.cursor_col(), y = crt.cursor_row();
  choose();
  EXPECT_TRUE(hidden);
  EXPECT_TRUE(crt.cursor_visible());
  EXPECT_EQ(crt.cursor_col(), x);
  EXPECT_EQ(crt.cursor_row(), y);
}

// An input that notes what it is asked about clicks.
struct ClickWatch : KeyInput {
  std::vector<bool> asked;
  // Adds no keys, so a choice watched by it has to be ended by the script.
  void poll(std::deque<uint8_t>&, int) override {}
  void report_clicks(bool on) override { asked.push_back(on); }
};

TEST_F(MenuKit, AClickOnAnItemChoosesItAsTheHighlightAndEnterWould) {
  build();
  struct Case {
    const char* name;
    // Takes the whole fixture, because keys go into the script but a click goes into the keyboard.
    std::function<void(MenuKit&)> script;
    int32_t code;
  };
  // The click is pushed by a step of the script, while the menu waits, because one that comes when
  // clicks are not asked for is dropped. The inner function runs after this one has returned, so
  // it holds the column and row by value.
  auto click = [](int col, int row) {
    return [col, row](MenuKit& k) { k.script.then([&k, col, row] { k.keys.push_click({col, row}); }); };
  };
  const std::vector<Case> cases = {
      {"on Quit", click(12, 6), 7},
      {"on the padding right of Ta's text, then on its submenu's second item",
       [](MenuKit& k) {
         // Column 14 is the last padding cell of "Ta", which still belongs to the item and opens
         // the submenu; column 15 in row 7 is then the first cell of "2  [ms]".
         k.script.then([&k] { k.keys.push_click({14, 5}); }).then([&k] { k.keys.push_click({15, 7}); });
       },
       9},
      {"on the top box from the open submenu",
       [](MenuKit& k) { k.script.ext(kDown).ch(13).then([&k] { k.keys.push_click({13, 4}); }); }, 1},
      {"on the frame, the shadow, the help row and far away: nothing, then Enter on the highlight",
       [](MenuKit& k) {
         k.script.then([&k] {
           // The left, right and bottom edges of the frame, the help row and the empty background:
           // no item has a cell there.
           for (Click c : {Click{10, 4}, Click{15, 6}, Click{12, 7}, Click{5, 25}, Click{60, 12}}) k.keys.push_click(c);
         });
         // These keys lead to 9 only from "Help", so they also show that none of the clicks moved
         // the highlight.
         k.script.ext(kDown).ch(13).ext(kDown).ch(13);
       },
       9},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    ERASEMENU(*m, crt, true);
    script = ScriptedKeys{};
    tc.script(*this);
    EXPECT_EQ(choose(), tc.code);
    EXPECT_EQ(ending, 13);
  }
}

TEST_F(MenuKit, AClickPicksTheItemUnderItWhereItsSelectLetterWouldPickAnother) {
  SUBMENU(*m, 10, 3, 25, VERTICAL, kDoubleFrame, kMenuColors, "");
  MENUITEM(*m, "Tone", 1, 1, 1, "");
  MENUITEM(*m, "Tune", 2, 1, 2, "");
  // Row 5 is "Tune", and column 11 is its select letter itself: the place of the click decides,
  // not the letter under it.
  script.then([this] { keys.push_click({11, 5}); });
  EXPECT_EQ(choose(), 2);
  ERASEMENU(*m, crt, true);
  script = ScriptedKeys{};
  script.text("T");
  EXPECT_EQ(choose(), 1);
}

TEST_F(MenuKit, ClicksAreAskedForOnlyWhileTheMenuWaits) {
  build();
  ClickWatch watch;
  keys.attach(&watch);
  script.ch(13);
  EXPECT_EQ(choose(), 1);
  // Asked for once before the wait and called off once after the pick, so what the choice starts
  // runs without clicks.
  EXPECT_EQ(watch.asked, (std::vector<bool>{true, false}));
  // A click that comes after the choice is nobody's.
  keys.push_click({12, 6});
  // The cell belongs to "Quit" and the box is still on the screen, yet the click must not wait
  // there for the next choice.
  EXPECT_FALSE(keys.take_click());
}

}  // namespace
}  // namespace qv::platform
