// The main program: start-up, the main screen, the turn loop and its dispatch.
#include "workbench/qv5.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "platform/core/number_text.h"
#include "workbench/listing_rows.h"
#include "workbench/test_bench.h"

namespace qv::workbench {
namespace {

using platform::kDown;
using platform::kUp;
using testing::Bench;
namespace fs = std::filesystem;

// The last line also gets its line end. The row sums further down count on this, since a closing
// line end can scroll a window by one more row.
std::string numbered_lines(int n, std::string_view eol) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += "line " + std::to_string(i) + std::string(eol);
  return s;
}

// ---- start-up ---------------------------------------------------------------------

TEST(StartUp, WithoutAUsableConfigurationEndsWithCodeOneShowingNothing) {
  for (std::string config : {std::string("<missing>"), std::string("<directory>"),
                             std::string("a\r\nb\r\nc\r\nd\r\ne\r\n"),
                             std::string("a\r\n/b\r\n/c\r\n/d\r\n/e\r\n\r\n20 998\r\n998\r\n")}) {
    SCOPED_TRACE(config);
    Bench b;
    if (config == "<directory>") fs::create_directories(b.config_path());
    else if (config != "<missing>") b.config_file(config);
    platform::TextScreen before = b.screen;
    EXPECT_EQ(QV_5(b.services, b.st, b.config_path()), 1);
    EXPECT_TRUE(b.runner.calls.empty());
    EXPECT_TRUE(b.screen.cells == before.cells);
  }
}

TEST(StartUp, PreparesTheWorkDirectoryShowsTheTitleAndQuits) {
  Bench b;
  b.config_file(b.full_config());
  b.put("prog/color.qv", "ppppppppp\r\nbbbbbbbbb\r\nccccccccc\r\nddddddddd\r\n");
  bool title_checked = false;
  // The colour file reaches tp.dat through the copy, which the recorder does not
  // make: the test makes it.
  b.runner.handler = [&](const std::string& line, platform::ChildKind) {
    if (line.find("color.qv") != std::string::npos) b.put("work/tp.dat", "ppppppppp\r\nbbbbbbbbb\r\nccccccccc\r\nddddddddd\r\n");
    return 0;
  };
  b.keys.then([&] {
    // The title screen waits for its key.
    EXPECT_EQ(b.cols(5, 10, 10), "╒");
    EXPECT_EQ(b.cols(20, 70, 70), "╛");
    EXPECT_NE(b.row(5).find("QV-5"), std::string::npos);
    EXPECT_EQ(b.cols(6, 11, 22), "    Ферулан ");
    EXPECT_EQ(b.attr(11, 6), 0x1E);
    EXPECT_EQ(b.cols(9, 11, 34), "    Ver. 1.0        1991");
    EXPECT_EQ(b.attr(15, 9), 0x14);
    EXPECT_EQ(b.cols(19, 11, 54), "              Для подолжения нажмите Пробел ");
    EXPECT_EQ(b.attr(25, 19), 0x94);  // blinking red on blue
    title_checked = true;
  });
  b.then_quit();  // the blank leaves the title screen
  EXPECT_EQ(QV_5(b.services, b.st, b.config_path()), 0);
  EXPECT_TRUE(title_checked);
  EXPECT_EQ(b.lines(), b.start_lines());
  EXPECT_EQ(b.st.colors.COLOR1.BK, 15);
  EXPECT_EQ(b.st.colors.COLOR4.BK, 3);
  // Quit leaves an empty yellow-on-blue screen.
  for (const platform::Cell& c : b.screen.cells) EXPECT_EQ(c, (platform::Cell{' ', 0x1E}));
}

// What the start could not do is said before the main screen, where a key
// lets the user read it: model runs would fail one by one with nothing to
// tell why, and in a shared work directory with the sticky bit another
// user's model files cannot be replaced (the old model would pass for the demo).
TEST(StartUp, WhatTheStartCouldNotDoIsSaidBeforeTheMainScreen) {
  struct Case {
    const char* what;
    std::function<void(Bench&)> set_up;
    std::string said;  // after the work directory's path
  };
  const Case cases[] = {
      {"a work directory that cannot be written",
       [](Bench& b) { std::filesystem::remove_all(b.root / "work"); }, "Рабочий каталог %s недоступен для записи"},
      {"another user's model in the work directory",
       [](Bench& b) {
         b.put("models/demo.inc", "demo source");
         b.put("models/demo.dat", "demo samples");
         b.put("work/signal.inc", "another user's source");
         b.put("work/signal.dat", "demo samples");
       },
       "Модель-пример не скопирована в рабочий каталог %s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bench b;
    b.config_file(b.full_config());
    c.set_up(b);
    std::string said = c.said;
    said.replace(said.find("%s"), 2, b.st.cfg.PAT5);
    const std::string shown = b.start_said();
    EXPECT_NE(shown.find(said), std::string::npos) << shown;
    EXPECT_NE(shown.find("Нажмите клавишу"), std::string::npos) << shown;
  }
}

TEST(StartUp, TheDemoIsInPlaceOnlyWhenEveryFileOfItsSetWasCopied) {
  struct Case {
    const char* name;
    std::function<void(Bench&)> work;
    bool in_place;
  };
  // Each case starts from a complete, equal set and changes it through its function. A work file
  // that differs, is missing or is no regular file makes the answer false. A file missing from the
  // library's own set is passed over, so in the last case the absent signal.dat does not count.
  const Case cases[] = {
      {"copied", [](Bench&) {}, true},
      {"samples of another model", [](Bench& b) { b.put("work/signal.dat", "other samples"); }, false},
      {"program missing", [](Bench& b) { fs::remove(b.root / "work/signal.exe"); }, false},
      {"source a directory",
       [](Bench& b) {
         // The file has to go first, since a directory cannot be created under a name that a file
         // already holds.
         fs::remove(b.root / "work/signal.inc");
         fs::create_directories(b.root / "work/signal.inc");
       },
       false},
      {"a set without samples", [](Bench& b) { fs::remove(b.root / "models/demo.dat"); fs::remove(b.root / "work/signal.dat"); },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    for (const char* ext : {"inc", "exe", "dat"}) {
      b.put(std::string("models/demo.") + ext, std::string("demo ") + ext);
      b.put(std::string("work/signal.") + ext, std::string("demo ") + ext);
    }
    c.work(b);
    EXPECT_EQ(demo_in_place(b.st.cfg), c.in_place);
  }
}

TEST(StartUp, MissingInterpreterIsReportedAndTheTurnGoesOn) {
  Bench b;
  b.config_file(b.full_config());
  b.runner.handler = [](const std::string&, platform::ChildKind) { return 2; };
  bool seen = false;
  b.keys.text("\r");  // leaves the title and reaches the menu: Help
  b.keys.then([&] {
    std::string menu_area;  // EXC writes in the current window, the menu area
    for (int r = 2; r <= 24; ++r) menu_area += b.cols(r, 61, 80);
    EXPECT_NE(menu_area.find("DOS reports error code of 2"), std::string::npos)
        << "EXC's line stays readable until a key is pressed";
    seen = true;
  });
  b.keys.text(" Q");
  EXPECT_EQ(QV_5(b.services, b.st, b.config_path()), 0);
  EXPECT_TRUE(seen);
  EXPECT_EQ(b.lines_after_start().front(), b.st.cfg.PAT1 + "\\look " + b.st.cfg.PAT1 + "\\help.ctx");
}

// ---- the main screen --------------------------------------------------------------

TEST(MainScreen, HeaderFrameStatusAndMenu) {
  Bench b;
  b.samples(10);
  b.put("work/signal.inc", "function SIGNALF(t: extended): extended;\r\nbegin\r\n  SIGNALF := 1\r\nend;\r\n");
  rebuild_main_screen(b.services, b.st);
  EXPECT_EQ(b.cols(1, 20, 28), " Ферулан ");
  EXPECT_EQ(b.attr(20, 1), 0x24);
  EXPECT_EQ(b.attr(1, 1) >> 4, 2);
  EXPECT_EQ(b.attr(80, 25) >> 4, 2) << "the rest of the screen is green";
  std::string top = b.cols(2, 2, 60);
  EXPECT_EQ(top.substr(0, 3), "╒");
  EXPECT_NE(top.find(" function  signal.inc "), std::string::npos);
  EXPECT_EQ(b.attr(2, 2), 0x04);
  EXPECT_EQ(b.attr(31, 2), 0x0E);
  EXPECT_EQ(b.cols(21, 60, 60), "╛");
  // Sixteen lines or fewer start on the window's second row.
  EXPECT_EQ(b.cols(3, 3, 59), std::string(57, ' '));
  EXPECT_EQ(b.text_at(4, 3, "function SIGNALF(t: extended): extended;"), "function SIGNALF(t: extended): extended;");
  EXPECT_EQ(b.attr(3, 4), 0x1E);
  EXPECT_EQ(b.cols(22, 2, 59), "--------- время анализа ----------*-----Параметры Unit----");
  EXPECT_EQ(b.attr(2, 22), 0x70);
  EXPECT_EQ(b.cols(23, 2, 27), "           Ta = 10.00 [ms]");
  EXPECT_EQ(b.cols(24, 39, 54), "Fc = 6.000 [kHz]");
  EXPECT_EQ(b.attr(18, 23), 0x74);
  EXPECT_EQ(b.st.FLAG_EXE, false);
}

TEST(MainScreen, EighteenLineRuleWhateverTheLineEnds) {
  struct Case {
    int lines;
    int first_row, first_line, last_row, last_line;
  } cases[] = {
      {30, 3, 1, 20, 18}, {18, 3, 1, 20, 18}, {17, 3, 1, 19, 17}, {16, 4, 1, 19, 16},
  };
  for (const Case& k : cases) {
    for (std::string_view eol : {"\r\n", "\n"}) {
      SCOPED_TRACE(std::to_string(k.lines) + (eol.size() == 1 ? " LF" : " CR LF"));
      Bench b;
      b.samples(1);
      b.put("work/signal.inc", numbered_lines(k.lines, eol));
      rebuild_main_screen(b.services, b.st);
      for (int row = 3; row <= 20; ++row) {
        int line = row - k.first_row + k.first_line;
        std::string want = row >= k.first_row && row <= k.last_row ? "line " + std::to_string(line) : "";
        want.resize(57, ' ');
        EXPECT_EQ(b.cols(row, 3, 59), want) << "row " << row;
      }
      // What the error window says of each line: the window row it is on.
      std::vector<int> rows;
      for (int line = 1; line <= std::min(k.lines, 18); ++line) rows.push_back(line - k.first_line + k.first_row - 2);
      EXPECT_EQ(b.st.source_rows, rows);
    }
  }
}

// A line longer than the window's 57 columns takes the next row as well, and
// the lines after it move down; a line the scrolling took away has no row.
TEST(MainScreen, SourceRowsFollowLongLinesAndScrolling) {
  const std::string wide(60, 'w');
  struct Case {
    const char* what;
    std::string source;
    std::vector<int> rows;
  } cases[] = {
      {"a wide first line", wide + "\nb\nc\n", {2, 4, 5}},
      {"blank lines", "\n\r\nc", {2, 3, 4}},
      {"seventeen lines, the first wide", wide + "\n" + numbered_lines(16, "\n"),
       {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Bench b;
    b.samples(1);
    b.put("work/signal.inc", k.source);
    rebuild_main_screen(b.services, b.st);
    EXPECT_EQ(b.st.source_rows, k.rows);
  }
}

TEST(MainScreen, Utf8AndTabsInTheSource) {
  Bench b;
  b.samples(1);
  b.put("work/signal.inc", "{ модель }\n\tx := 1;\n");
  rebuild_main_screen(b.services, b.st);
  EXPECT_EQ(b.cols(4, 3, 12), "{ модель }");
  EXPECT_EQ(b.cols(5, 3, 18), "        x := 1; ");

  Bench dos;
  dos.samples(1);
  dos.put("work/signal.inc", platform::to_cp866("{ Справка }") + "\r\n");
  rebuild_main_screen(dos.services, dos.st);
  EXPECT_EQ(dos.cols(4, 3, 13), "{ Справка }") << "a code page 866 source shows as it is";
}

TEST(MainScreen, ErrorWindowListsTheLastLinesOfTheListing) {
  Bench b;
  b.samples(1);
  b.st.FLAG_E = true;
  b.put("work/signal.inc", numbered_lines(5, "\n"));
  b.put("work/tp.dat", numbered_lines(6, "\n") + "signal.inc(3,12) Error: Identifier not found \"x\"\n");
  rebuild_main_screen(b.services, b.st);
  // Four rows: the listing has scrolled the headings away and its last line,
  // which says where line 3 of the short model stands in the window, takes
  // two rows above the empty row its line end opened.
  const std::string last = "signal.inc(3,12) [в окне строка 4] Error: Identifier not found \"x\"";
  EXPECT_EQ(b.cols(18, 2, 7), "line 6");
  EXPECT_EQ(b.cols(19, 2, 60) + b.cols(20, 2, 8), last);
  EXPECT_EQ(b.attr(2, 21), 0x40);
  EXPECT_EQ(b.cols(2 + 4, 3, 8), "line 3") << "window row 4, the row the listing names";

  Bench s;
  s.samples(1);
  s.st.FLAG_E = true;
  s.put("work/tp.dat", "Error: x");
  rebuild_main_screen(s.services, s.st);
  EXPECT_EQ(s.cols(18, 2, 34), "----------- error ---------------");
  EXPECT_EQ(s.cols(19, 2, 16), " Error Error: x");
  EXPECT_EQ(s.attr(2, 18), 0x40);
}

// A directory in place of a text file aborted the program with an uncaught
// exception; it reads as a missing file.
TEST(ErrorWindow, PlacesInTheModelAreAlsoSaidAsRowsOfTheSourceWindow) {
  const std::vector<int> rows = {2, 3, 5, 0};  // line 3 wrapped; line 4 scrolled away
  struct Case {
    std::string listing, shown;
  } cases[] = {
      {"signal.inc(3,12) Error: Identifier not found \"x\"\n",
       "signal.inc(3,12) [в окне строка 5] Error: Identifier not found \"x\"\n"},
      {"signal.inc(1) Fatal: x\r\nsignal.inc(2,1) Error: y",
       "signal.inc(1) [в окне строка 2] Fatal: x\r\nsignal.inc(2,1) [в окне строка 3] Error: y"},
      {"signal.inc(4,1) Error: z\nsignal.inc(9,1) Error: z\n",
       "signal.inc(4,1) [в окне не видна] Error: z\nsignal.inc(9,1) [в окне не видна] Error: z\n"},
      // Only a place that begins a line, and only a whole one.
      {"Error: cannot open signal.inc(1,1)\n", "Error: cannot open signal.inc(1,1)\n"},
      {"signal.inc() Error\nsignal.inc(1, Error\nsignal.inc(x,1) Error\nsignal.pas(1,1) Error\n",
       "signal.inc() Error\nsignal.inc(1, Error\nsignal.inc(x,1) Error\nsignal.pas(1,1) Error\n"},
      {"", ""},
  };
  for (const Case& k : cases) EXPECT_EQ(with_shown_rows(k.listing, rows), k.shown) << k.listing;
  // A listing that is no UTF-8 is shown as code page 866, and so is its note.
  EXPECT_EQ(with_shown_rows("signal.inc(1,1) \xC8\n", rows),
            "signal.inc(1,1)" + platform::to_cp866(" [в окне строка 2]") + " \xC8\n");
}

TEST(MainScreen, DirectoriesWhereFilesBelongReadAsMissing) {
  Bench b;
  for (const char* name : {"work/signal.inc", "work/tp.dat", "work/signal.dat"}) fs::create_directories(b.root / name);
  b.st.signal.TA = 2;
  b.st.FLAG_E = true;
  rebuild_main_screen(b.services, b.st);
  for (int row = 3; row <= 17; ++row) EXPECT_EQ(b.cols(row, 3, 59), std::string(57, ' ')) << "row " << row;
  EXPECT_EQ(b.cols(18, 2, 34), "----------- error ---------------");
  EXPECT_EQ(b.cols(19, 2, 8), " Error ");
  EXPECT_EQ(b.cols(23, 2, 26), "           Ta = 2.00 [ms]") << "the samples keep their values";
  EXPECT_EQ(read_text_file(b.work("signal.inc")), std::nullopt);
  graph::GraphColors colors = load_colors(b.work("tp.dat"));
  graph::GraphColors shipped = load_colors(b.work("missing"));
  EXPECT_EQ(colors.COLOR1.BK, shipped.COLOR1.BK);
  EXPECT_EQ(colors.COLOR4.TX, shipped.COLOR4.TX);
}

// The records of a file as the loader must take them: whole 10-byte records
// from the start, at most 515.
std::vector<long double> whole_records(const std::string& file) {
  // Record 0 is Ta, records 1 to 512 are the samples, 513 is MAX and 514 is MIN, which makes the
  // 515. The comparisons below use these indexes directly.
  std::vector<long double> r;
  for (size_t at = 0; at + 10 <= file.size() && r.size() < 515; at += 10)
    r.push_back(sp::decode_extended(reinterpret_cast<const unsigned char*>(file.data() + at)));
  return r;
}

// A NaN is unequal even to itself, so a plain comparison would reject one that was loaded
// correctly.
bool same_value(long double a, long double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

TEST(MainScreen, AnySampleFileLoadsWithoutHarm) {
  auto records = [](std::initializer_list<long double> values) {
    std::string s;
    for (long double v : values) {
      auto r = sp::encode_extended(v);
      s.append(reinterpret_cast<const char*>(r.data()), r.size());
    }
    return s;
  };
  std::vector<std::string> files = {"", std::string(100, 'x'), std::string(10000, '\x7f'),
                                    records({10, 1.5L, -0.25L}) + "cut",  // a short file and a cut record
                                    records({-3, 7}) + std::string(9, '\0')};
  {
    std::string nan_inf;
    for (long double v : {std::numeric_limits<long double>::quiet_NaN(), std::numeric_limits<long double>::infinity()}) {
      auto r = sp::encode_extended(v);
      for (int i = 0; i < 200; ++i) nan_inf.append(reinterpret_cast<const char*>(r.data()), r.size());
    }
    files.push_back(nan_inf);
    files.push_back(nan_inf.substr(0, 5150));  // 515 records
  }
  {
    // A whole file of distinct records, one more than is read at its end.
    std::string whole = records({5});
    for (int n = 1; n <= 512; ++n) whole += records({n / 8.0L});
    files.push_back(whole + records({600, -600, 7}));
  }
  for (size_t i = 0; i <= files.size(); ++i) {
    SCOPED_TRACE(i);
    Bench b;
    if (i < files.size()) b.put("work/signal.dat", files[i]);
    const std::vector<long double> r = i < files.size() ? whole_records(files[i]) : std::vector<long double>{};
    b.st.signal.TA = 2;
    for (auto& x : b.st.signal.X) x = {0.5L, 0.75L};
    b.st.signal.MAX = 4;
    b.st.signal.MIN = -4;
    rebuild_main_screen(b.services, b.st);
    // Every record read lands in its variable, the others keep theirs, and
    // every imaginary part is cleared.
    const long double ta = r.empty() ? 2 : r[0];
    EXPECT_TRUE(same_value(b.st.signal.TA, ta));
    for (size_t n = 1; n <= 512; ++n) {
      ASSERT_TRUE(same_value(b.st.signal.X[n - 1][0], n < r.size() ? r[n] : 0.5L)) << "sample " << n;
      ASSERT_EQ(b.st.signal.X[n - 1][1], 0) << "sample " << n;
    }
    EXPECT_TRUE(same_value(b.st.signal.MAX, r.size() > 513 ? r[513] : 4));
    EXPECT_TRUE(same_value(b.st.signal.MIN, r.size() > 514 ? r[514] : -4));
    // The status window says what was loaded, in its place.
    EXPECT_EQ(b.cols(23, 2, 60), "           Ta = " + platform::fixed_text(ta, 4, 2) + " [ms]" +
                                     std::string(59 - 16 - platform::fixed_text(ta, 4, 2).size() - 5, ' '));
    EXPECT_EQ(b.cols(24, 2, 60).substr(37), "Fc = " + platform::fixed_text(b.st.FN, 5, 3) + " [kHz]" +
                                                std::string(59 - 37 - 5 - platform::fixed_text(b.st.FN, 5, 3).size() - 6, ' '));
    EXPECT_EQ(b.cols(24, 2, 38), std::string(37, ' '));
  }
}

// ---- the turn loop ----------------------------------------------------------------

struct Session : Bench {
  // Starts QV_5 with the demo model in place; the keys of the test follow
  // the one that leaves the title screen.
  int start() {
    config_file(full_config());
    samples(ta);
    put("work/signal.inc", "demo\r\n");
    return QV_5(services, st, config_path());
  }
  long double ta = 5;
};

TEST(Loop, EscAtTheTopCarriesOutTheHighlightedItem) {
  struct Case {
    int downs;
    std::vector<std::string> lines;  // @ the work directory, # the compiler directory
  } cases[] = {
      {1, {"ne @\\signal.inc", "#\\tpc  @\\signal.pas > @\\tp.dat", "@\\signal 5 @"}},
      {2, {"@\\signal  5 @"}},
      {4, {}},  // Unit
      {6, {}},  // Fc
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.downs);
    Session r;
    r.keys.text(" ");
    for (int i = 0; i < k.downs; ++i) r.keys.ext(kDown);
    r.keys.ch(27).text("Q");
    EXPECT_EQ(r.start(), 0);
    std::vector<std::string> want;
    for (std::string line : k.lines) {
      for (size_t p; (p = line.find('@')) != std::string::npos;) line.replace(p, 1, r.st.cfg.PAT5);
      for (size_t p; (p = line.find('#')) != std::string::npos;) line.replace(p, 1, r.st.cfg.PAT3);
      want.push_back(line);
    }
    EXPECT_EQ(r.lines_after_start(), want);
  }
}

TEST(Loop, TheTitleKeyReachesTheMenu) {
  Session space;
  space.keys.text(" ");
  space.keys.then([&] {
    EXPECT_NE(space.row(7).find("Help"), std::string::npos);
    EXPECT_EQ(space.row(25), "Справка по программе .");
  });
  space.keys.text("Q");
  EXPECT_EQ(space.start(), 0);
  EXPECT_TRUE(space.lines_after_start().empty());

  Session enter;
  enter.keys.text("\rQ");
  EXPECT_EQ(enter.start(), 0);
  ASSERT_EQ(enter.lines_after_start().size(), 1u);
  EXPECT_EQ(enter.runner.calls[4].line, enter.st.cfg.PAT1 + "\\look " + enter.st.cfg.PAT1 + "\\help.ctx");
  EXPECT_EQ(enter.runner.calls[4].kind, platform::ChildKind::full_screen);
}

TEST(Loop, UnitAndFcThemselvesRebuildTheScreen) {
  Session r;
  r.keys.text(" ");
  for (int i = 0; i < 4; ++i) r.keys.ext(kDown);
  r.keys.then([&] { r.put("work/signal.inc", "changed\r\n"); });
  r.keys.ch(27);
  r.keys.then([&] { EXPECT_EQ(r.cols(4, 3, 9), "changed"); });
  r.keys.text("Q");
  EXPECT_EQ(r.start(), 0);
}

TEST(Loop, FcItemsUpdateTheFieldInPlace) {
  Session r;
  r.ta = 1;
  r.keys.text(" ");
  r.keys.then([&] { r.put("work/signal.inc", "not shown\r\n"); });
  r.keys.text("F").ext(kDown).ext(kDown).text("\r");  // 50/Ta
  r.keys.then([&] {
    EXPECT_EQ(r.cols(24, 39, 54), "Fc = 50.000[kHz]") << "the value covers the blank before [kHz]";
    EXPECT_EQ(r.attr(44, 24), 0x74);
    EXPECT_EQ(r.cols(4, 3, 6), "demo") << "no rebuild after an Fc item";
  });
  r.keys.text("F").ext(kUp).ext(kUp).text("\r");  // 12/Ta
  r.keys.then([&] { EXPECT_EQ(r.cols(24, 39, 55), "Fc = 12.000 [kHz]"); });
  r.keys.text("Q");
  EXPECT_EQ(r.start(), 0);
  EXPECT_EQ(r.st.FN, 12.0L);
  EXPECT_TRUE(r.lines_after_start().empty());
}

TEST(Loop, TaItemRunsTheModelAndShowsTheValueInPlace) {
  Session r;
  r.ta = 1;
  // The model writes its samples for the Ta of its line, as a model program does.
  r.runner.handler = [&](const std::string& line, platform::ChildKind) {
    if (line.find("\\signal 10 ") != std::string::npos) r.samples(10);
    return 0;
  };
  r.keys.text(" T").ext(kDown).ext(kDown).ext(kDown).text("\r");  // "10 [ms]"
  r.keys.then([&] {
    EXPECT_EQ(r.cols(23, 13, 26), "Ta = 10.00[ms]");
    EXPECT_EQ(r.attr(18, 23), 0x74);
  });
  r.keys.text("Q");
  EXPECT_EQ(r.start(), 0);
  EXPECT_EQ(r.lines_after_start(), std::vector<std::string>(1, r.st.cfg.PAT5 + "\\signal 10 " + r.st.cfg.PAT5));
  EXPECT_EQ(r.runner.calls.back().kind, platform::ChildKind::console);
}

TEST(Loop, ABuildErrorGuardsGraphTaAndUnitButNotFc) {
  Session r;
  r.runner.handler = [&](const std::string& line, platform::ChildKind) {
    if (line.find("tpc") != std::string::npos) r.put("work/tp.dat", "signal.inc(1,1) Error: Illegal expression\r\n");
    return 0;
  };
  r.keys.text(" E");  // the build fails
  r.keys.then([&] { EXPECT_EQ(r.cols(18, 2, 34), "----------- error ---------------"); });
  r.keys.text("G");                                    // Graph
  r.keys.text("T\r");                                  // Ta 1 ms
  r.keys.text("U\r");                                  // Integr
  r.keys.text("T").ch(27).ch(27);                      // Esc on Ta: run again
  r.keys.text("F\r");                                  // 12/Ta still works
  r.keys.then([&] { EXPECT_EQ(r.cols(24, 44, 54), "2.400 [kHz]"); });
  r.keys.text("Q");
  EXPECT_EQ(r.start(), 0);
  EXPECT_EQ(r.lines_after_start().size(), 2u) << "editor and compiler only";
  EXPECT_TRUE(r.st.FLAG_E);
}

// Without a display Graph and the Unit items say why and wait for a key; the
// workbench then stands exactly where a window closed at once would leave it:
// the same screen, flags and samples, and the work directory untouched.
TEST(Loop, GraphAndUnitWithoutASurfaceSayWhyAndLoseNothing) {
  struct After {
    decltype(platform::TextScreen::cells) screen;
    bool FLAG_E, FLAG_M, FLAG_EXE;
    sp::Signal signal;
    std::string dat, inc;
  };
  for (const char* item : {"G", "U\r"}) {  // Graph; Unit, Integr
    SCOPED_TRACE(item);
    auto road = [&](bool display, std::string& line) {
      Session r;
      if (!display) r.backend.fail_with = "нет графического дисплея (DISPLAY)";
      After a{};
      r.keys.text(" ").text(item);
      r.keys.then([&] { line = r.row(25); });
      r.keys.ch(display ? 'N' : 'x');  // N: no spectrum, the window closes
      r.keys.then([&] {
        a = After{r.screen.cells, r.st.FLAG_E, r.st.FLAG_M, r.st.FLAG_EXE, r.st.signal,
                  read_text_file(r.work("signal.dat")).value_or("(no file)"),
                  read_text_file(r.work("signal.inc")).value_or("(no file)")};
      });
      r.keys.text("Q");
      EXPECT_EQ(r.start(), 0);
      EXPECT_TRUE(r.lines_after_start().empty());
      EXPECT_EQ(r.backend.opened, display ? 1 : 0);
      return a;
    };
    std::string shown, failed;
    After with_window = road(true, shown);
    After without = road(false, failed);
    EXPECT_EQ(failed, " нет графического дисплея (DISPLAY) - нажмите клавишу");
    EXPECT_EQ(shown.find("DISPLAY"), std::string::npos);
    EXPECT_TRUE(without.screen == with_window.screen) << "the main screen comes back as after a window";
    EXPECT_EQ(without.FLAG_E, with_window.FLAG_E);
    EXPECT_EQ(without.FLAG_M, with_window.FLAG_M);
    EXPECT_EQ(without.FLAG_EXE, with_window.FLAG_EXE);
    EXPECT_TRUE(without.signal.X == with_window.signal.X);
    EXPECT_EQ(without.signal.TA, with_window.signal.TA);
    EXPECT_EQ(without.signal.MIN, with_window.signal.MIN);
    EXPECT_EQ(without.signal.MAX, with_window.signal.MAX);
    EXPECT_EQ(without.dat, with_window.dat);
    EXPECT_EQ(without.inc, "demo\r\n");
  }
}

TEST(Loop, EditClearsTheErrorStateBeforeTheEditorOpens) {
  Session r;
  int builds = 0;
  r.runner.handler = [&](const std::string& line, platform::ChildKind) {
    if (line.rfind("ne ", 0) == 0) {
      EXPECT_FALSE(r.st.FLAG_E);
    }
    if (line.find("tpc") != std::string::npos) r.put("work/tp.dat", ++builds == 1 ? "Error" : "ok");
    return 0;
  };
  r.keys.text(" E");
  r.keys.then([&] { EXPECT_TRUE(r.st.FLAG_E); });
  r.keys.text("E");
  r.keys.then([&] { EXPECT_FALSE(r.st.FLAG_E); });
  r.keys.text("Q");
  EXPECT_EQ(r.start(), 0);
  EXPECT_EQ(r.lines_after_start().back(), r.st.cfg.PAT5 + "\\signal 5 " + r.st.cfg.PAT5);
}

}  // namespace
}  // namespace qv::workbench
