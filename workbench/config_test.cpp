// config.tps and color.qv as the programs read them.
#include "workbench/config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace qv::workbench {
namespace {

namespace fs = std::filesystem;

std::string six_lines(std::string_view eol) {
  std::string s;
  for (std::string_view line : {"QV-5 test", "/q/prog", "/q/models", "/q/tp", "/q/bgi", "/q/work"})
    s += std::string(line) + std::string(eol);
  return s;
}

TEST(Config, ReadsTheFiveDirectoriesWhateverTheLineEnds) {
  for (std::string bytes : {six_lines("\r\n"), six_lines("\n"), six_lines("\r\r\n"),
                            std::string("\r\n/q/prog\n/q/mo\rdels\r\n/q/tp\n/q/bgi\n/q/work")}) {
    SCOPED_TRACE(bytes);
    Config c;
    ASSERT_TRUE(parse_config(bytes, c));
    EXPECT_EQ(c.PAT1, "/q/prog");
    EXPECT_EQ(c.PAT2, "/q/models");
    EXPECT_EQ(c.PAT3, "/q/tp");
    EXPECT_EQ(c.PAT4, "/q/bgi");
    EXPECT_EQ(c.PAT5, "/q/work");
  }
}

TEST(Config, KeepsBlanksAndCutsLongLines) {
  std::string long_dir = "/" + std::string(300, 'd');
  Config c;
  ASSERT_TRUE(parse_config("x\n/p \n" + long_dir + "\n/t\n/g\n/w\n", c));
  EXPECT_EQ(c.PAT1, "/p ");
  EXPECT_EQ(c.PAT2, long_dir.substr(0, 255));
}

TEST(Config, FewerThanSixLinesFail) {
  for (std::string bytes : {std::string(), std::string("\r\n"), std::string("a\r\nb\r\nc\r\nd\r\ne\r\n"),
                            std::string("a\nb\nc\nd\ne")}) {
    SCOPED_TRACE(bytes);
    Config c;
    EXPECT_FALSE(parse_config(bytes, c));
  }
  Config c;
  EXPECT_TRUE(parse_config("a\nb\nc\nd\ne\n\n", c)) << "an empty sixth line is still a line";
  EXPECT_EQ(c.PAT5, "");
}

TEST(Config, DisplaySettingsOfLinesSevenAndEight) {
  struct Case {
    std::string tail;
    int16_t grmod, grdr;
    long double kky, kkx;
  } cases[] = {
      {"20 998\r\n998\r\n", 2, 0, 0.998L, 0.998L},
      {"31750\n500", 3, 1, 0.75L, 0.5L},
      {"", 0, 0, 0, 0},          // lines 7 and 8 missing
      {"\xff", 207, 0, 0, 0},    // garbled: some number, no failure
      {"!?x-y\nzz", -15, 15, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.tail);
    Config c;
    ASSERT_TRUE(parse_config(six_lines("\r\n") + k.tail, c));
    EXPECT_EQ(c.GRMOD, k.grmod);
    EXPECT_EQ(c.GRDR, k.grdr);
    EXPECT_NEAR(static_cast<double>(c.KKY), static_cast<double>(k.kky), 1e-12);
    EXPECT_NEAR(static_cast<double>(c.KKX), static_cast<double>(k.kkx), 1e-12);
  }
}

TEST(Config, OpensTheFileOrFails) {
  fs::path dir = fs::temp_directory_path() / ("qv_config_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  Config c;
  EXPECT_FALSE((TEST)(c, (dir / "config.tps").string()));
  std::ofstream(dir / "config.tps", std::ios::binary) << six_lines("\r\n") << "20 998\r\n998\r\n";
  EXPECT_TRUE((TEST)(c, (dir / "config.tps").string()));
  EXPECT_EQ(c.PAT5, "/q/work");
  fs::remove_all(dir);
}

std::array<int16_t, 9> fields(const graph::COLOR_WINDOW& c) {
  return {c.BK, c.GR, c.FR, c.G1, c.G2, c.G3, c.LL, c.LP, c.TX};
}

TEST(Colors, LettersBecomeColourNumbers) {
  graph::GraphColors c = read_colors("abcdefghi and a comment\r\npppppppppp\r\nbbbbbbbbb\nabcdefghi\r\n");
  EXPECT_EQ(fields(c.COLOR1), (std::array<int16_t, 9>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(fields(c.COLOR2), (std::array<int16_t, 9>{15, 15, 15, 15, 15, 15, 15, 15, 15}));
  EXPECT_EQ(fields(c.COLOR3), (std::array<int16_t, 9>{1, 1, 1, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(fields(c.COLOR4), (std::array<int16_t, 9>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(Colors, AShortLineTakesItsLineEndAndTheNextLine) {
  // "abc" CR LF, then four characters of the next line; the rest of that line
  // is skipped, so the third file line fills COLOR2.
  graph::GraphColors c = read_colors("abc\r\ndefgXX\r\nppppppppp\r\nccccccccc\r\nddddddddd\r\n");
  EXPECT_EQ(fields(c.COLOR1), (std::array<int16_t, 9>{0, 1, 2, '\r' - 'a', '\n' - 'a', 3, 4, 5, 6}));
  EXPECT_EQ(c.COLOR2.BK, 15);
  EXPECT_EQ(c.COLOR3.BK, 2);
  EXPECT_EQ(c.COLOR4.BK, 3);
}

TEST(Colors, MissingOrShortFileGivesTheShippedLines) {
  graph::GraphColors shipped = load_colors(QV_SOURCE_DIR "/install/color.qv");
  graph::GraphColors missing = load_colors("/nonexistent\\color.qv");
  EXPECT_EQ(fields(missing.COLOR1), fields(shipped.COLOR1));
  EXPECT_EQ(fields(missing.COLOR2), fields(shipped.COLOR2));
  EXPECT_EQ(fields(missing.COLOR3), fields(shipped.COLOR3));
  EXPECT_EQ(fields(missing.COLOR4), fields(shipped.COLOR4));
  EXPECT_NE(fields(shipped.COLOR1), fields(shipped.COLOR2));

  graph::GraphColors two = read_colors("ppppppppp\r\nbbbbbbbbb\r\nccc");
  EXPECT_EQ(two.COLOR1.BK, 15);
  EXPECT_EQ(two.COLOR2.BK, 1);
  EXPECT_EQ(fields(two.COLOR3), fields(shipped.COLOR3));
  EXPECT_EQ(fields(two.COLOR4), fields(shipped.COLOR4));
}

}  // namespace
}  // namespace qv::workbench
