// Terminal modes read from a program's output and replayed for a new browser.
#include "web/server/terminal_modes.h"

#include <gtest/gtest.h>

namespace qv::web {
namespace {

struct Case {
  const char* output;
  const char* replay;
};

const Case kCases[] = {
    {"", ""},
    {"plain text\r\n", ""},
    {"\x1b[?1049h\x1b[?25l", "\x1b[?1049h\x1b[?25l"},
    // The screen modes come first, whatever order they were set in.
    {"\x1b[?1000h\x1b[?1006;1016h\x1b[?1049h", "\x1b[?1049h\x1b[?1000h\x1b[?1006h\x1b[?1016h"},
    {"\x1b[?1000h\x1b[?1000l", "\x1b[?1000l"},
    {"\x1b[?1h\x1b=", "\x1b[?1h\x1b="},
    {"\x1b=\x1b>", ""},
    // Not modes: ANSI modes, other CSIs, a picture that holds "[?9h" as data, a title.
    {"\x1b[4h\x1b[2J\x1b[?25$p", ""},
    {"\x1bPq#0;2;0;0;0\x1b[?9h\x1b\\\x1b]0;\x1b[?7l\x07", ""},
    {"\x1b[?25l\x1b" "c", ""},
    {"\x1b[?::;25h", "\x1b[?25h"},
};

TEST(TerminalModes, ReplaysWhatWasSet) {
  for (const Case& c : kCases) {
    TerminalModes m;
    m.feed(c.output);
    EXPECT_EQ(m.replay(), c.replay) << testing::PrintToString(std::string(c.output));
  }
}

TEST(TerminalModes, SequencesSplitAnywhereReadTheSame) {
  for (const Case& c : kCases) {
    const std::string out = c.output;
    for (size_t cut = 0; cut <= out.size(); ++cut) {
      TerminalModes m;
      m.feed(out.substr(0, cut));
      m.feed(out.substr(cut));
      EXPECT_EQ(m.replay(), c.replay) << testing::PrintToString(out) << " cut at " << cut;
    }
  }
}

TEST(TerminalModes, AnEndlessStreamOfModesStaysBounded) {
  TerminalModes m;
  for (int i = 1; i <= 10000; ++i) m.feed("\x1b[?" + std::to_string(i) + "h");
  m.feed("\x1b[?1h");  // one already known still changes
  EXPECT_LT(m.replay().size(), 64u * 10u);
  EXPECT_NE(m.replay().find("\x1b[?1h"), std::string::npos);
}

}  // namespace
}  // namespace qv::web
