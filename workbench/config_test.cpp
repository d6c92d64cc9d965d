// config.tps and color.qv as the programs read them.
#include "workbench/config.h"

#include <sys/stat.h>
#include <unistd.h>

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
  // Only a line feed ends a line, and carriage returns are dropped wherever they stand: "\r\r\n"
  // adds no empty line, and "/q/mo\rdels" reads as /q/models. The last input also shows that an
  // empty first line counts as a line and that the sixth needs no line end.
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

TEST(Config, KeepsBlanksAndLongLinesWhole) {
  // A line cut at 255 would name another directory.
  std::string long_dir = "/" + std::string(kMaxPath - 1, 'd');
  Config c;
  ASSERT_TRUE(parse_config("x\n/p \n" + long_dir + "\n/t\n/g\n/w\n", c));
  EXPECT_EQ(c.PAT1, "/p ");
  EXPECT_EQ(c.PAT2, long_dir);
  // One slash and 4094 letters make 4095 bytes, exactly kMaxPath, so the limit is inclusive; the
  // next test refuses 4096. The blank that ends "/p " is accepted as part of the name.
  EXPECT_EQ(directory_problem(c), "") << "a path of the longest length the system opens";
}

// Each would make the programs build paths outside the installation: an empty
// sixth line made the start-up erase and write \signal.* at the filesystem root.
TEST(Config, DirectoryLinesThatCannotBeUsedAreNamedWithWhatIsWrong) {
  const std::string ok = "/q/dir";
  struct Case {
    std::array<std::string, 5> dirs;
    // A fragment of the message, not all of it. A long path is quoted only up to 60 bytes: of
    // "rel" and 100 letters, "rel" and 57 letters remain before the dots. Control characters are
    // shown as "?", as in the case with \x1b.
    std::string said;  // "" for a sound configuration
  } cases[] = {
      {{ok, ok, ok, ok, ""}, "строка 6 (рабочий каталог): пустая"},
      {{"", ok, ok, ok, ok}, "строка 2 (каталог программ): пустая"},
      {{ok, ok, ok, ok, "work"}, "строка 6 (рабочий каталог): \"work\" - не абсолютный путь"},
      {{ok, "C:\\QV5\\MODELS", ok, ok, ok}, "строка 3 (библиотека моделей): \"C:\\QV5\\MODELS\" - не"},
      {{ok, ok, " /q/tp", ok, ok}, "строка 4 (каталог компилятора): \" /q/tp\" - не"},
      {{ok, ok, ok, "\x1b[2Jbgi", ok}, "строка 5 (каталог графики): \"?[2Jbgi\" - не"},
      {{ok, ok, ok, ok, "/" + std::string(kMaxPath, 'w')}, "(рабочий каталог): 4096 байт, а путь не "
                                                            "длиннее 4095"},
      {{ok, ok, ok, ok, std::string("/q/work\0/etc", 12)}, "строка 6 (рабочий каталог): в ней символ NUL"},
      {{ok, ok, ok, ok, "rel" + std::string(100, 'x')}, "\"rel" + std::string(57, 'x') + "...\" - не"},
      {{ok, "\\q\\models", ok, ok, "/q/work/"}, ""},
      {{ok, "/q/Модели", ok, ok, "/q/work "}, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.said);
    Config c;
    c.PAT1 = k.dirs[0], c.PAT2 = k.dirs[1], c.PAT3 = k.dirs[2], c.PAT4 = k.dirs[3], c.PAT5 = k.dirs[4];
    std::string problem = directory_problem(c);
    if (k.said.empty()) {
      EXPECT_EQ(problem, "");
      continue;
    }
    EXPECT_NE(problem.find(k.said), std::string::npos) << problem;
    EXPECT_EQ(problem.rfind("config.tps, строка ", 0), 0u) << problem;
    // The explicit length 4 puts the NUL among the characters searched for; built from the literal
    // alone, the set would end before it.
    EXPECT_EQ(problem.find_first_of(std::string("\n\r\x1b\0", 4)), std::string::npos) << "one plain line";
  }
}

// A copy of an installation keeps the original's config.tps: the copy's
// programs would work in the original's work directory.
TEST(Config, AConfigurationIsTheProgramsOwnOnlyWhereItNamesTheProgramsDirectory) {
  // The process id keeps test programs that run at the same time out of each other's directories.
  const fs::path top = fs::temp_directory_path() / ("qv_config_own_" + std::to_string(::getpid()));
  fs::remove_all(top);
  fs::create_directories(top / "lab a" / "prog");
  fs::create_directories(top / "copy" / "prog");
  fs::create_directory_symlink(top / "lab a", top / "link");
  // Stands in for the running program's directory. The cases vary only PAT1, and those that reach
  // this directory by a link, a trailing slash or ".." must pass, so comparing the path strings
  // would not do.
  const std::string running = (top / "lab a" / "prog").string();
  struct Case {
    std::string pat1;
    bool refused;
  };
  const Case cases[] = {
      {running, false},
      {(top / "link" / "prog").string(), false},  // another spelling of the same directory
      {running + "/", false},
      {(top / "lab a" / "prog" / ".." / "prog").string(), false},
      {(top / "copy" / "prog").string(), true},  // copied: the original's config in the copy
      {(top / "gone" / "prog").string(), true},  // moved: the old place is no more
      {(top / "lab a").string(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pat1);
    Config config;
    config.PAT1 = c.pat1;
    std::string said = foreign_installation(config, running);
    EXPECT_EQ(!said.empty(), c.refused) << said;
    if (c.refused) {
      EXPECT_NE(said.find("строка 2 (каталог программ)"), std::string::npos) << said;
      EXPECT_NE(said.find("lab a"), std::string::npos) << said;  // where the program lies
    }
  }
  // Where the system does not say where the program lies, nothing is refused.
  Config elsewhere;
  elsewhere.PAT1 = (top / "copy" / "prog").string();
  EXPECT_EQ(foreign_installation(elsewhere, ""), "");
  // The running program's directory holds the running program.
  const std::string here = running_program_directory();
  ASSERT_FALSE(here.empty());
  // Joining the reported directory with the executable's bare file name must lead back to the same
  // file. equivalent compares the files themselves, not how their paths are spelled.
  EXPECT_TRUE(fs::equivalent(fs::path(here) / fs::read_symlink("/proc/self/exe").filename(), "/proc/self/exe"));
  fs::remove_all(top);
}

TEST(Config, FewerThanSixLinesFail) {
  // A line end closes a line and opens no further one: five lines are five whether or not the last
  // is ended.
  for (std::string bytes : {std::string(), std::string("\r\n"), std::string("a\r\nb\r\nc\r\nd\r\ne\r\n"),
                            std::string("a\nb\nc\nd\ne")}) {
    SCOPED_TRACE(bytes);
    Config c;
    EXPECT_FALSE(parse_config(bytes, c));
  }
  Config c;
  // Here the second line feed after "e" closes an empty sixth line. Parsing accepts it; it is
  // directory_problem that refuses the empty directory.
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

class ConfigFile : public ::testing::Test {
 protected:
  fs::path dir = fs::temp_directory_path() / ("qv_config_" + std::to_string(::getpid()));
  // Built from dir, so it must stay declared after it: members are initialised in the order of
  // declaration.
  std::string path = (dir / "config.tps").string();
  void SetUp() override {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  // The temporary stream is closed at the end of the statement, so the bytes are in the file
  // before the test reads it. A second put replaces the first one's contents.
  void put(const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
};

TEST_F(ConfigFile, OpensTheFileOrFails) {
  Config c;
  // SetUp makes the directory but no file, so this is the missing file.
  EXPECT_FALSE(config_usable(c, path));
  put(six_lines("\r\n") + "20 998\r\n998\r\n");
  EXPECT_TRUE(config_usable(c, path));
  EXPECT_EQ(c.PAT5, "/q/work");
  EXPECT_EQ(read_config(c, path).outcome, ConfigOutcome::ok);
}

TEST_F(ConfigFile, ABadDirectoryLineIsRefusedWithItsReason) {
  put("QV-5\r\n/q/prog\r\n/q/models\r\n/q/tp\r\n/q/bgi\r\n\r\n20 998\r\n998\r\n");
  Config c;
  ConfigReading r = read_config(c, path);
  EXPECT_EQ(r.outcome, ConfigOutcome::bad_directory);
  EXPECT_NE(r.problem.find("строка 6 (рабочий каталог): пустая"), std::string::npos) << r.problem;
  EXPECT_FALSE(config_usable(c, path)) << "both programs refuse it";
}

// What is no text reads as a missing file: a directory aborted the program
// with an uncaught exception, and an endless device would never be read to
// its end.
TEST_F(ConfigFile, WhatIsNoRegularFileIsUnreadable) {
  // The problem text must be empty too, as it belongs to bad_directory alone.
  auto unreadable = [&] {
    Config c;
    ConfigReading r = read_config(c, path);
    return r.outcome == ConfigOutcome::unreadable && r.problem.empty();
  };
  fs::create_directories(path);
  EXPECT_TRUE(unreadable()) << "a directory";
  fs::remove(path);
  fs::create_symlink("/dev/zero", path);
  EXPECT_TRUE(unreadable()) << "a link to /dev/zero";
  // Removes the link itself, not the device it points to.
  fs::remove(path);
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  // A plain blocking open of a FIFO for reading waits for a writer, so a reader that did so would
  // hang here instead of failing.
  EXPECT_TRUE(unreadable()) << "a FIFO without a writer";
}

TEST_F(ConfigFile, AFileBeyondTheBoundIsReadUpToItsLastWholeLine) {
  std::string comment(kConfigBound, 'c');
  put(six_lines("\r\n") + "20 998\r\n998\r\n" + comment);
  Config c;
  EXPECT_EQ(read_config(c, path).outcome, ConfigOutcome::ok) << "whatever follows line 8";
  EXPECT_EQ(c.PAT5, "/q/work");

  // Lines 2 to 6 beyond the bound would be read cut, or not at all.
  put(comment + "\r\n" + six_lines("\r\n").substr(11));
  EXPECT_EQ(read_config(c, path).outcome, ConfigOutcome::unreadable);
}

// In the order in which a colour line's nine characters fill the set, so an expected array reads
// like the line itself.
std::array<int16_t, 9> fields(const COLOR_WINDOW& c) {
  return {c.BK, c.GR, c.FR, c.G1, c.G2, c.G3, c.LL, c.LP, c.TX};
}

TEST(Colors, LettersBecomeColourNumbers) {
  GraphColors c = read_colors("abcdefghi and a comment\r\npppppppppp\r\nbbbbbbbbb\nabcdefghi\r\n");
  EXPECT_EQ(fields(c.COLOR1), (std::array<int16_t, 9>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(fields(c.COLOR2), (std::array<int16_t, 9>{15, 15, 15, 15, 15, 15, 15, 15, 15}));
  EXPECT_EQ(fields(c.COLOR3), (std::array<int16_t, 9>{1, 1, 1, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(fields(c.COLOR4), (std::array<int16_t, 9>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(Colors, AShortLineTakesItsLineEndAndTheNextLine) {
  // "abc" CR LF, then four characters of the next line; the rest of that line
  // is skipped, so the third file line fills COLOR2.
  GraphColors c = read_colors("abc\r\ndefgXX\r\nppppppppp\r\nccccccccc\r\nddddddddd\r\n");
  // The line end is taken as two colours, 13 - 97 = -84 and 10 - 97 = -87: the numbers are not
  // limited to 0 to 15.
  EXPECT_EQ(fields(c.COLOR1), (std::array<int16_t, 9>{0, 1, 2, '\r' - 'a', '\n' - 'a', 3, 4, 5, 6}));
  EXPECT_EQ(c.COLOR2.BK, 15);
  EXPECT_EQ(c.COLOR3.BK, 2);
  EXPECT_EQ(c.COLOR4.BK, 3);
}

TEST(Colors, MissingOrShortFileGivesTheShippedLines) {
  // Ties the built-in defaults to the color.qv that is installed: a change to one needs the same
  // change to the other.
  GraphColors shipped = load_colors(QV_SOURCE_DIR "/install/color.qv");
  GraphColors missing = load_colors("/nonexistent\\color.qv");
  EXPECT_EQ(fields(missing.COLOR1), fields(shipped.COLOR1));
  EXPECT_EQ(fields(missing.COLOR2), fields(shipped.COLOR2));
  EXPECT_EQ(fields(missing.COLOR3), fields(shipped.COLOR3));
  EXPECT_EQ(fields(missing.COLOR4), fields(shipped.COLOR4));
  // Were the sets alike, the comparisons above could not tell one set's default from another's.
  EXPECT_NE(fields(shipped.COLOR1), fields(shipped.COLOR2));

  GraphColors two = read_colors("ppppppppp\r\nbbbbbbbbb\r\nccc");
  EXPECT_EQ(two.COLOR1.BK, 15);
  EXPECT_EQ(two.COLOR2.BK, 1);
  // The three characters read before the end are discarded: the set is the whole default line, not
  // a mixture beginning with 2, 2, 2.
  EXPECT_EQ(fields(two.COLOR3), fields(shipped.COLOR3));
  EXPECT_EQ(fields(two.COLOR4), fields(shipped.COLOR4));
}

}  // namespace
}  // namespace qv::workbench
