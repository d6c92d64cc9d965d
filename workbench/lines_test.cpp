// The command lines of QV_5 as the interpreter reads them back: for an
// installation with plain short paths exactly the historic lines, and for one
// 200 characters deep or with blanks, quotes and Cyrillic letters in its path
// the same commands naming the same files, none cut.
#include "workbench/lines.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/exec/interpreter.h"

namespace qv::workbench {
namespace {

using platform::Command;
using platform::Redirection;
using Kind = Command::Kind;

// Five directories below dir, joined with backslashes although dir itself has slashes, so the
// lines carry both separators as "/q\work" does.
Config installation(const std::string& dir) {
  Config c;
  c.PAT1 = dir + "\\prog";
  c.PAT2 = dir + "\\models";
  c.PAT3 = dir + "\\tp";
  c.PAT4 = dir + "\\bgi";
  c.PAT5 = dir + "\\work";
  return c;
}

// parse_line gives its file names with slashes, so the expected paths are converted before the
// comparison.
std::string slashed(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

// Compared byte for byte, so the double blanks after "tpc", before one of the "> nul" and in the
// model copy count as well. A line that gained quotes for these plain paths would fail too.
TEST(Lines, APlainInstallationGetsTheHistoricLines) {
  const Config c = installation("/q");
  EXPECT_EQ(erase_model_line(c), "erase /q\\work\\signal.*  > nul");
  EXPECT_EQ(frame_copy_line(c), "copy /q\\models\\signal.pas /q\\work\\signal.pas > nul");
  EXPECT_EQ(colours_copy_line(c), "copy /q\\prog\\color.qv /q\\work\\tp.dat > nul");
  EXPECT_EQ(demo_copy_line(c), "copy /q\\models\\demo.* /q\\work\\signal.* > nul");
  EXPECT_EQ(help_line(c), "/q\\prog\\look /q\\prog\\help.ctx");
  EXPECT_EQ(edit_line(c), "ne /q\\work\\signal.inc");
  EXPECT_EQ(compile_line(c), "/q\\tp\\tpc  /q\\work\\signal.pas > /q\\work\\tp.dat");
  EXPECT_EQ(model_run_line(c, "  1 "), "/q\\work\\signal  1 /q\\work");
  EXPECT_EQ(model_copy_line(c, "am_tone"), "copy /q\\models\\am_tone.*  /q\\work\\signal.* ");
  EXPECT_EQ(mouse_line(c), "/q\\prog\\Mouse_qv");
}

TEST(Lines, EveryLineNamesItsFilesWholeWhateverThePathHolds) {
  // 1 + 60 + 1 + 60 + 1 + 77 = 200 characters before any file name is added; the check below
  // guards that sum.
  const std::string deep = "/" + std::string(60, 'd') + "/" + std::string(60, 'e') + "/" + std::string(77, 'f');
  ASSERT_EQ(deep.size(), 200u);
  // The third directory holds blanks, a quote, ">" and Cyrillic letters at once; the fourth has
  // ">" without a blank, which must cause quoting by itself, or the interpreter would take the
  // rest as a redirection.
  for (const std::string& dir : {deep, std::string("/home/s/my lab/qv5"), std::string("/home/s/лаб \"2\" > x/qv5"),
                                 std::string("/home/s/a>b/qv5")}) {
    const Config c = installation(dir);
    // PAT4 is left out because none of the lines names the graphics directory.
    const std::string P = slashed(c.PAT1), M = slashed(c.PAT2), T = slashed(c.PAT3), W = slashed(c.PAT5);
    const Redirection nul{"nul", false};
    struct Case {
      std::string line;
      Command expected;
    };
    // The expected commands are written out by hand and not taken from the builders, so a path
    // split, cut or left in quotes shows as a difference. The blanks around "1" and "20" separate
    // words and must be gone from the parsed arguments.
    const std::vector<Case> cases = {
        {erase_model_line(c), {Kind::erase, "", {W + "/signal.*"}, nul}},
        {frame_copy_line(c), {Kind::copy, "", {M + "/signal.pas", W + "/signal.pas"}, nul}},
        {colours_copy_line(c), {Kind::copy, "", {P + "/color.qv", W + "/tp.dat"}, nul}},
        {demo_copy_line(c), {Kind::copy, "", {M + "/demo.*", W + "/signal.*"}, nul}},
        {help_line(c), {Kind::program, P + "/look", {P + "/help.ctx"}, std::nullopt}},
        {edit_line(c), {Kind::program, "ne", {W + "/signal.inc"}, std::nullopt}},
        {compile_line(c), {Kind::program, T + "/tpc", {W + "/signal.pas"}, Redirection{W + "/tp.dat", false}}},
        {model_run_line(c, "  1 "), {Kind::program, W + "/signal", {"1", W}, std::nullopt}},
        {model_run_line(c, " 20 "), {Kind::program, W + "/signal", {"20", W}, std::nullopt}},
        {model_copy_line(c, "am_tone") + " > nul", {Kind::copy, "", {M + "/am_tone.*", W + "/signal.*"}, nul}},
        {mouse_line(c) + " > nul", {Kind::program, P + "/Mouse_qv", {}, nul}},
    };
    // The whole command is compared, its kind, program, arguments and redirection, so a ">" from a
    // path that was taken for a redirection cannot slip through.
    for (const Case& k : cases) EXPECT_EQ(platform::parse_line(k.line), k.expected) << k.line;
  }
}

}  // namespace
}  // namespace qv::workbench
