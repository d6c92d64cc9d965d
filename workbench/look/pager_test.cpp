// The help viewer's pager: layout of a text file, paging, a missing file.
#include "workbench/look/pager.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/core/cp866.h"
#include "platform/graphics/graphics_unavailable.h"
#include "platform/graphics/surface_choice.h"
#include "platform/graphics/window_module.h"
#include "platform/testing/fakes.h"

namespace qv::workbench::look {
namespace {

using platform::to_cp866;

TEST(Layout, LineEndsEncodingsTabsAndWrapping) {
  // CR LF must count as one line end; taken as two it would put an empty row after each line.
  EXPECT_EQ(layout_text("a\r\nb\r\n"), layout_text("a\nb\n"));
  EXPECT_EQ(layout_text("a\nb"), (std::vector<std::string>{"a", "b"}));
  // The empty line in the middle keeps its row, while the line end that closes the text adds none.
  EXPECT_EQ(layout_text("a\n\nb\n"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(layout_text("Справка\n"), (std::vector<std::string>{to_cp866("Справка")}));
  // The first of these cp866 bytes cannot start a UTF-8 character, so the text is not taken for
  // UTF-8 and its bytes pass through unchanged.
  EXPECT_EQ(layout_text(to_cp866("Справка") + "\r\n"), (std::vector<std::string>{to_cp866("Справка")}))
      << "a code page 866 file shows as it is";
  // A TAB at the start of a line gives eight blanks, one after two characters gives six.
  EXPECT_EQ(layout_text("\tx\nab\tc\n"), (std::vector<std::string>{"        x", "ab      c"}));
  // The line has 101 characters and its only blank is at index 50. That is past half the width, so
  // the row is cut there and the blank appears in neither row.
  std::vector<std::string> wrapped = layout_text(std::string(50, 'a') + " " + std::string(50, 'b'), 80);
  EXPECT_EQ(wrapped, (std::vector<std::string>{std::string(50, 'a'), std::string(50, 'b')}));
  // With no blank to break at, the rows are cut at the edge: 80, 80 and the 10 that remain.
  std::vector<std::string> hard = layout_text(std::string(170, 'x'), 80);
  EXPECT_EQ(hard, (std::vector<std::string>{std::string(80, 'x'), std::string(80, 'x'), std::string(10, 'x')}));
}

// With 100 rows the last top is 77. PgDn from 10 gives 33, but from 70 it would give 93 and stops
// at 77; PgUp from 5 would give -18 and stops at 0. Ten rows fit on one page, so there End and
// Down leave the top at 0. A key that scroll does not know keeps the top.
TEST(Scroll, KeysMoveWithinTheText) {
  struct Case {
    int top, rows;
    uint8_t key;
    int want;
  } cases[] = {
      {0, 100, platform::kKeyDown, 1},   {0, 100, platform::kKeyUp, 0},
      {10, 100, 128 + platform::kPgDn, 33}, {70, 100, 128 + platform::kPgDn, 77},
      {30, 100, 128 + platform::kPgUp, 7},  {5, 100, 128 + platform::kPgUp, 0},
      {40, 100, 128 + platform::kHome, 0},  {0, 100, 128 + platform::kEnd, 77},
      {0, 10, 128 + platform::kEnd, 0},     {0, 10, platform::kKeyDown, 0},
      {77, 100, platform::kKeyDown, 77},   {3, 100, 'x', 3},
  };
  for (const Case& k : cases) EXPECT_EQ(scroll(k.top, k.rows, k.key), k.want) << k.top << " " << int(k.key);
}

// Everything run_pager needs, with scripted keys in place of a terminal. The order of the members
// matters: crt is built on screen, so screen has to come first.
struct Viewer {
  platform::TextScreen screen;
  platform::Crt crt{screen};
  platform::Keyboard keys;
  platform::testing::ScriptedKeys script;
  Viewer() { keys.attach(&script); }
  std::string row(int r) const { return screen.row_utf8(r); }
};

TEST(Pager, PagesThroughALongTextAndLeavesOnEsc) {
  std::string text;
  for (int i = 1; i <= 100; ++i) text += "line " + std::to_string(i) + "\n";
  Viewer v;
  // The checks are queued among the keys before run_pager starts. Each one looks at the page that
  // the keys before it have led to.
  v.script.then([&] {
    EXPECT_EQ(v.row(2), "line 1");
    EXPECT_EQ(v.row(24), "line 23");
    EXPECT_NE(v.row(1).find("1-23 / 100"), std::string::npos);
  });
  v.script.ext(platform::kPgDn).then([&] { EXPECT_EQ(v.row(2), "line 24"); });
  v.script.ext(platform::kEnd).then([&] {
    EXPECT_EQ(v.row(2), "line 78");
    EXPECT_EQ(v.row(24), "line 100");
  });
  v.script.ext(platform::kUp).then([&] { EXPECT_EQ(v.row(2), "line 77"); });
  v.script.ext(platform::kHome).then([&] { EXPECT_EQ(v.row(2), "line 1"); });
  // Esc is what ends the pager's loop; without it run_pager would go on asking for keys.
  v.script.ch(27);
  EXPECT_EQ(run_pager(v.crt, v.keys, text, "help.ctx"), 0);
}

TEST(Pager, CtrlCLeavesAsEscDoes) {
  Viewer v;
  // A hundred line ends make a hundred empty rows, so PgDn has somewhere to go. The empty script
  // at the end shows that PgDn did not leave the pager and that Ctrl+C was read.
  v.script.ext(platform::kPgDn).ch(platform::kKeyCtrlC);
  EXPECT_EQ(run_pager(v.crt, v.keys, std::string(100, '\n'), "help.ctx"), 0);
  EXPECT_TRUE(v.script.empty());
}

// The help text as shipped: read whole, every character one the text screen
// has (a "?" in its place would be a character code page 866 lacks, such as
// a Greek pi), and no line wider than the screen, so that the indented
// tables of keys stay as written.
TEST(ReadHelp, TheShippedHelpTextShowsEveryCharacterOnItsOwnRow) {
  const std::string path = std::string(QV_SOURCE_DIR) + "/install/help.ctx";
  std::optional<std::string> text = read_help(path);
  ASSERT_TRUE(text.has_value()) << path;
  // The file is read a second time without read_help, so that the comparison shows whether
  // anything was left off its end.
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(*text, bytes) << "the last line has no line end, or the file is beyond the bound";
  const std::vector<std::string> rows = layout_text(*text);
  // Each line of the file ends in one LF, so the number of LFs is the number of rows expected; a
  // line that wraps adds a row and breaks the equality.
  size_t lines = 0, questions = 0;
  for (char c : bytes) {
    lines += c == '\n';
    questions += c == '?';
  }
  EXPECT_EQ(rows.size(), lines) << "a line wraps";
  // The text may hold question marks of its own, so the rows are compared with the file and not
  // with zero: three in the file and four in the rows mean one character was replaced.
  size_t shown_questions = 0;
  for (const std::string& r : rows) shown_questions += static_cast<size_t>(std::count(r.begin(), r.end(), '?'));
  EXPECT_EQ(shown_questions, questions) << "a character has no code page 866 form";
  // The count of question marks would also agree if the UTF-8 bytes had passed through
  // unconverted. Finding these words in cp866 rules that out.
  EXPECT_NE(rows[0].find(to_cp866("рабочее место")), std::string::npos) << "not shown as UTF-8";
}

// The help text says what the programs do without a display, in their own
// words: the very line the bottom row shows, the reason under
// QV_GRAPHICS=none, and each value of QV_GRAPHICS that the programs take
// (a value named there but unknown to them would quietly mean the default).
TEST(ReadHelp, TheShippedHelpTextSaysWhereThePlotsGoWithoutADisplay) {
  const std::optional<std::string> text = read_help(std::string(QV_SOURCE_DIR) + "/install/help.ctx");
  ASSERT_TRUE(text.has_value());
  std::string shown;
  // A phrase is found only when it stands whole within one row, since the LF between rows breaks
  // it otherwise.
  for (const std::string& row : layout_text(*text)) shown += row + "\n";
  const platform::VideoDrivers none = platform::video_drivers(nullptr, nullptr);
  ASSERT_TRUE(none.list.empty());
  EXPECT_NE(shown.find(platform::graphics_unavailable_line(none.missing)), std::string::npos)
      << "the no-display line is not the one the program writes";
  EXPECT_NE(shown.find(to_cp866(platform::kGraphicsOffReason)), std::string::npos);
  EXPECT_NE(shown.find(platform::kGraphicsSetting), std::string::npos);
  const platform::SurfaceSetting by_default = platform::surface_setting(nullptr);
  for (const char* value : {"window", "terminal", "none"}) {
    SCOPED_TRACE(value);
    // The LF and six blanks before the value, and the blank after it, tie it to the start of a
    // table row; a mention in running text does not count.
    EXPECT_NE(shown.find("\n      " + std::string(value) + " "), std::string::npos) << "not in the table of values";
    const platform::SurfaceSetting s = platform::surface_setting(value);
    // One field that differs from the default is enough. A value that gives the default in both
    // could not be told from one the programs do not know.
    EXPECT_TRUE(s.kinds != by_default.kinds || s.ask_terminal != by_default.ask_terminal)
        << "the programs do not know this value";
  }
  for (const char* terminal : {"xterm -ti vt340", "mlterm", "foot", "WezTerm"})
    EXPECT_NE(shown.find(terminal), std::string::npos) << terminal;
  EXPECT_NE(shown.find(to_cp866("Любая клавиша возвращает главный экран")), std::string::npos);
}

TEST(ReadHelp, OnlyARegularFileIsAHelpText) {
  namespace fs = std::filesystem;
  // The process number keeps test programs running at the same time apart; a directory left under
  // the same number is removed first.
  fs::path dir = fs::temp_directory_path() / ("qv_help_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "a_directory");
  fs::create_symlink("/dev/zero", dir / "endless");
  // The stream is a temporary, destroyed at the end of this statement, so the text is written out
  // and the file closed before read_help opens it.
  std::ofstream(dir / "help.ctx", std::ios::binary) << "Справка\r\n";
  EXPECT_EQ(read_help((dir / "a_directory").string()), std::nullopt);
  EXPECT_EQ(read_help((dir / "endless").string()), std::nullopt);
  // The CR LF comes back as it was written: read_help leaves line ends to layout_text.
  EXPECT_EQ(read_help((dir / "help.ctx").string()), "Справка\r\n");
  fs::remove_all(dir);
}

TEST(Pager, AMissingFileSaysSoAndReturnsOnAKey) {
  Viewer v;
  v.script.then([&] {
    bool said = false;
    // The path is short enough to stay on one row, so wrapping cannot split it, and the test does
    // not fix which row that is.
    for (int r = 2; r <= 24; ++r) said = said || v.row(r).find("/q/prog/help.ctx") != std::string::npos;
    EXPECT_TRUE(said);
  });
  // A letter that does nothing while paging is enough to leave the message.
  v.script.text("x");
  EXPECT_EQ(run_pager(v.crt, v.keys, std::nullopt, "/q/prog/help.ctx"), 1);
  EXPECT_TRUE(v.script.empty());
}

}  // namespace
}  // namespace qv::workbench::look
