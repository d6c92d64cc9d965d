// READLN: echo, rubbing out, the keys it ignores and the length of a line.
#include "platform/text/line_input.h"

#include <gtest/gtest.h>

#include "platform/core/cp866.h"
#include "platform/testing/fakes.h"

namespace qv::platform {
namespace {

struct LineInput : ::testing::Test {
  TextScreen screen;
  Crt crt{screen};
  testing::ScriptedKeys script;
  Keyboard keys;
  void SetUp() override {
    keys.attach(&script);
    crt.TEXTBACKGROUND(1);
    crt.TEXTCOLOR(14);
    crt.GOTOXY(20, 20);
    crt.write(" Um = ");
  }
  // The prompt's six characters fill columns 20 to 25, so typing starts at column 26, which is
  // offset 25 in the row's text.
  std::string field() const { return screen.row_text(20).substr(25, 10); }
};

TEST_F(LineInput, EchoesAtTheCursorAndEndsWithEnterOnTheNextLine) {
  script.text("-2.5e1").ch(13);
  EXPECT_EQ(READLN(crt, keys), "-2.5e1");
  EXPECT_EQ(field(), "-2.5e1    ");
  // Background 1 is the high half of the attribute and colour 14 the low half, giving 0x1E.
  EXPECT_EQ(screen.at(26, 20).attr, 0x1E);
  EXPECT_EQ(crt.WHEREX(), 1);
  EXPECT_EQ(crt.WHEREY(), 21);
}

TEST_F(LineInput, BackspaceRubsOutTypedCharactersButNeverThePrompt) {
  // The line goes 12, 1, 13, 1, empty; the last Backspace finds nothing to remove and must leave
  // the prompt's space alone, then 7 is typed.
  script.text("12").ch(8).text("3").ch(8).ch(8).ch(8).text("7").ch(13);
  EXPECT_EQ(READLN(crt, keys), "7");
  EXPECT_EQ(screen.row_text(20).substr(19, 6), " Um = ");
  EXPECT_EQ(field(), "7         ");
}

TEST_F(LineInput, ExtendedAndControlKeysAreIgnored) {
  script.text("a").ext(kLeft).ext(kDel).ch(27).ch(9).ch(3).text(to_cp866("ж")).ch(13);
  EXPECT_EQ(READLN(crt, keys), "a" + to_cp866("ж"));
  EXPECT_EQ(cp866_to_utf8(field().substr(0, 3)), "aж ");
}

TEST_F(LineInput, TakesAtMost255Characters) {
  crt.WINDOW(1, 1, 80, 25);
  // The line fills at 255 and the other 45 are dropped; Backspace leaves 254, y makes it 255 again
  // and z no longer fits.
  script.text(std::string(300, 'x')).ch(8).text("yz").ch(13);
  std::string line = READLN(crt, keys);
  EXPECT_EQ(line, std::string(254, 'x') + "y");
}

TEST_F(LineInput, ShowsTheCursorWhileTypingAndRestoresItAfter) {
  crt.set_cursor_visible(false);
  bool shown_while_typing = false;
  // The callback runs when READLN asks for the key after 1, so it sees the cursor in the middle of
  // the input.
  script.text("1").then([&] { shown_while_typing = crt.cursor_visible(); }).ch(13);
  READLN(crt, keys);
  EXPECT_TRUE(shown_while_typing);
  EXPECT_FALSE(crt.cursor_visible());
}

}  // namespace
}  // namespace qv::platform
