// The set-up phase: the Um text, the menu's effect on the settings, the menu
// as drawn, the amplitude prompt and the wait for the blank.
#include "editor/setup.h"

#include <gtest/gtest.h>

#include <cmath>

#include "editor/test_harness.h"
#include "platform/core/cp866.h"

namespace qv::editor {
namespace {

using platform::kDown;
using platform::kUp;
using platform::to_cp866;
using testing::Harness;
using testing::ScratchInstall;

struct UmCase {
  const char* text;
  int I;
  long double value;  // when I = 0
};

TEST(ConvertUm, AcceptsPascalNumbersAndPointsAtTheFirstBadCharacter) {
  const UmCase cases[] = {
      {" 3.5", 0, 3.5L}, {"-2", 0, -2.0L}, {"1e2", 0, 100.0L}, {"+.5", 0, 0.5L}, {"5.", 0, 5.0L},
      {"   -1.25E-2", 0, -0.0125L}, {"0", 0, 0.0L}, {"2E+3", 0, 2000.0L},
      {"3.5 ", 4, 0}, {"", 1, 0}, {"   ", 4, 0}, {"abc", 1, 0}, {"1e", 3, 0}, {"1e+", 4, 0},
      {"--1", 2, 0}, {"1.2.3", 4, 0}, {"3,5", 2, 0}, {"-", 2, 0}, {"1e99999", 7, 0},
  };
  for (const UmCase& c : cases) {
    long double um = 42;
    EXPECT_EQ(convert_um(c.text, um), c.I) << '"' << c.text << '"';
    if (c.I == 0) {
      EXPECT_EQ(um, c.value) << '"' << c.text << '"';
    } else {
      EXPECT_EQ(um, 42) << "a refused text must leave Um alone: \"" << c.text << '"';
    }
  }
}

TEST(ConvertUm, ReadsDecimalsToTheNearestExtended) {
  long double um = 0;
  ASSERT_EQ(convert_um("0.1", um), 0);
  EXPECT_EQ(um, 0.1L);  // the literal 0.1L is the nearest extended to one tenth
  ASSERT_EQ(convert_um("1e-4000", um), 0);
  EXPECT_GT(um, 0);
}

TEST(SetupCodes, EveryCodeSetsItsOwnSettingAndOthersNothing) {
  Editor ed;
  EXPECT_FALSE(apply_setup_code(kCodeKeyboard, ed));
  EXPECT_FALSE(ed.MOUSE_MODE);
  apply_setup_code(kCodeMouse, ed);
  EXPECT_TRUE(ed.MOUSE_MODE);
  apply_setup_code(kCodeTimeAuto, ed);
  EXPECT_FALSE(ed.TIME_B);
  apply_setup_code(kCodeTimeUser, ed);
  EXPECT_TRUE(ed.TIME_B);
  const std::pair<int32_t, long double> ta[] = {{8, 1}, {9, 2}, {10, 5}, {11, 10}, {12, 20}};
  for (auto [code, value] : ta) {
    apply_setup_code(code, ed);
    EXPECT_EQ(ed.TA, value) << "code " << code;
  }
  for (int32_t code : {0, 1, 4, 7, 14, -1, 1000}) {
    Editor before = ed;
    EXPECT_FALSE(apply_setup_code(code, ed)) << code;
    EXPECT_EQ(ed.MOUSE_MODE, before.MOUSE_MODE);
    EXPECT_EQ(ed.TIME_B, before.TIME_B);
    EXPECT_EQ(ed.TA, before.TA);
  }
  EXPECT_TRUE(apply_setup_code(kCodeStart, ed));
}

class Setup : public ::testing::Test {
 protected:
  void SetUp() override { install.write_config(); }
  // Runs the set-up to its end; false if it stopped waiting for more keys.
  bool run() {
    try {
      return run_setup(h.services, ed);
    } catch (const platform::testing::ScriptEnded&) {
      return false;
    }
  }
  ScratchInstall install;
  Harness h;
  Editor ed;
};

TEST_F(Setup, StartAtOnceKeepsMouseUserTimeAndOneMillisecond) {
  h.keys.text(to_cp866("Н")).text("5\r").ch(' ');
  ASSERT_TRUE(run());
  EXPECT_TRUE(ed.MOUSE_MODE);
  EXPECT_TRUE(ed.TIME_B);
  EXPECT_EQ(ed.TA, 1);
  EXPECT_EQ(ed.UM, 5);
  EXPECT_EQ(ed.config.PAT1, install.prog());
  EXPECT_EQ(ed.config.PAT5, install.work());
  EXPECT_TRUE(h.keys.empty());
}

// Esc leaves a submenu (or, at the top, returns a heading's code, which changes
// nothing): either way the main box comes back with the highlights kept.
TEST_F(Setup, TheLastChoiceOfTaWins) {
  h.keys.ch('T').ext(kDown).ext(kDown).ext(kDown).ext(kDown).ch('\r');  // 20 ms
  h.keys.ch(27).ch('\r').ext(kUp).ext(kUp).ext(kUp).ch('\r');            // 2 ms
  h.keys.ch(27).text(to_cp866("Н")).text("1\r").ch(' ');
  ASSERT_TRUE(run());
  EXPECT_EQ(ed.TA, 2);
}

TEST_F(Setup, KeyboardAndAutomaticTimeFromTheirBoxes) {
  h.keys.ch('\r').ch('\r');                     // cursor box, keyboard
  h.keys.ch(27).ext(kDown).ch('\r').ch('\r');   // time box, automatic
  h.keys.ch(27).text(to_cp866("Н")).text("1\r").ch(' ');
  ASSERT_TRUE(run());
  EXPECT_FALSE(ed.MOUSE_MODE);
  EXPECT_FALSE(ed.TIME_B);
}

TEST_F(Setup, EscOnTheMainBoxActsOnItsHighlightedItem) {
  // On a heading Esc changes nothing and the menu returns; on the start item it starts.
  h.keys.ch(27).ext(kDown).ext(kDown).ext(kDown).ch(27).text("1\r").ch(' ');
  ASSERT_TRUE(run());
  EXPECT_TRUE(ed.MOUSE_MODE);
  EXPECT_EQ(ed.TA, 1);
}

TEST_F(Setup, TheMenuShowsItsBoxesColoursAndHelp) {
  platform::TextScreen main_box, cursor_box;
  h.keys.then([&] { main_box = h.screen; }).ch('\r').then([&] { cursor_box = h.screen; });
  h.keys.ch(27).ch(27);  // back to the top, then Esc on a heading
  run();
  // The main box's upper left corner, its first item with the select letter.
  EXPECT_EQ(main_box.at(10, 5).ch, 0xC9);
  EXPECT_EQ(main_box.at(10, 5).attr, 0x0E);
  EXPECT_NE(main_box.row_utf8(6).find("Режим управления курсором"), std::string::npos);
  EXPECT_NE(main_box.row_utf8(9).find("Начало работы"), std::string::npos);
  EXPECT_NE(main_box.row_utf8(25).find("Клавиатура  -  мышь"), std::string::npos);
  // The cursor box at (14, 7), the keyboard item highlighted with its help.
  EXPECT_EQ(cursor_box.at(14, 7).ch, 0xC9);
  EXPECT_NE(cursor_box.row_utf8(8).find("Клаиатура "), std::string::npos);
  EXPECT_NE(cursor_box.row_utf8(9).find("Мышь"), std::string::npos);
  EXPECT_NE(cursor_box.row_utf8(25).find("Курсор управляется от клавиатуры"), std::string::npos);
}

TEST_F(Setup, BadAmplitudesAreBlankedAndAskedAgain) {
  platform::TextScreen after_bad;
  h.keys.text(to_cp866("Н")).text("3.5 \r").then([&] { after_bad = h.screen; });
  h.keys.text("\r").text(" 0.25\r").ch('x').ch('\r').ext(kDown).ch(' ');
  ASSERT_TRUE(run());
  EXPECT_EQ(ed.UM, 0.25L);
  EXPECT_TRUE(h.keys.empty());
  EXPECT_EQ(h.screen.row_utf8(11), std::string(4, ' ') + "Введите Um  - абсолютную величину максимального значения сигнала");
  // After a refused text the field is blanked anew: blocks in blue on blue.
  EXPECT_EQ(after_bad.row_utf8(20).substr(19, 6), " Um = ");
  for (int col = 26; col <= 52; ++col) {
    EXPECT_EQ(after_bad.at(col, 20).ch, 219) << col;
    EXPECT_EQ(after_bad.at(col, 20).attr, 0x11) << col;
  }
  // The accepted value in the 23-character exponent form, in yellow on blue.
  EXPECT_EQ(h.screen.row_text(20).substr(19, 29), " Um =  2.50000000000000E-0001");
  EXPECT_EQ(h.screen.at(27, 20).attr, 0x1E);
  EXPECT_EQ(h.screen.at(49, 20).ch, 219);
  EXPECT_EQ(h.screen.row_utf8(23), std::string(24, ' ') + "  Для продолжения нажмите пробел");
}

TEST_F(Setup, AMissingConfigurationIsReported) {
  std::filesystem::remove(install.dir() / "config.tps");
  EXPECT_FALSE(run_setup(h.services, ed));
}

}  // namespace
}  // namespace qv::editor
