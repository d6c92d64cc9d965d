// from-csv's reader: the spreadsheet forms read right, and every ambiguous or
// broken text refused at its line with a short, clean reason.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "qvdat/csv_values.h"
#include "qvdat/shown.h"

namespace qv::qvdat {
namespace {

// At Ta = 10 ms the grid step is 10 / 512 = 0.01953125 ms, which decimal text holds exactly. Some
// texts and messages below spell this step out, so another Ta would need other expectations there.
constexpr long double kTa = 10;

// Sample i (from 0) of the fixtures: values that decimal text holds exactly,
// whole parts that come and go (0 ... 6 and back), every fourth one negative.
long double value(int i) { return (i % 4 == 3 ? -1 : 1) * ((i % 7) + (i % 16) / 16.0L); }

// %Lg drops trailing zeros and a bare point, so with ',' value(1) gives "1,0625" but value(0)
// gives "0", with no mark at all. A column of such lines mixes rows of one and two fields when it
// is split at commas.
std::string decimal(long double v, char mark) {
  char text[48];
  std::snprintf(text, sizeof text, "%.10Lg", v);
  std::string s = text;
  for (char& c : s) {
    if (c == '.') c = mark;
  }
  return s;
}

// A text of 512 lines, line i from line(i), after the given head.
std::string text_of(const std::function<std::string(int)>& line, const std::string& head = "") {
  // The head is not counted among the 512 lines: without one, sample i stands on line i + 1, and a
  // one-line head moves it to i + 2.
  std::string text = head;
  for (int i = 0; i < 512; ++i) text += line(i);
  return text;
}

// The ten digits of decimal are enough for the whole grid: the last time, 511 * 10 / 512, is
// 9.98046875.
std::string t_of(int i, char mark) { return decimal(i * kTa / 512, mark); }

TEST(CsvValues, SpreadsheetFormsReadAsTheirValues) {
  struct Case {
    const char* what;
    std::string text;
  };
  // The unquoted comma column is joined into decimals because its first line, "0", has no second
  // field, so not every row is a pair. Quoted fields are never joined and read as columns. In the
  // mixed line ends a lone CR is followed by a digit or a sign, so it cannot pass for half of a CR
  // LF.
  const Case cases[] = {
      {"one value a line with decimal commas",
       text_of([](int i) { return decimal(value(i), ',') + "\n"; })},
      {"t;value with decimal commas and a Russian header",
       text_of([](int i) { return t_of(i, ',') + ";" + decimal(value(i), ',') + "\r\n"; },
               "\xEF\xBB\xBF\xD0\x92\xD1\x80\xD0\xB5\xD0\xBC\xD1\x8F, \xD0\xBC\xD1\x81;U, \xD0\x92\r\n")},
      {"t and value between TABs with decimal commas",
       text_of([](int i) { return t_of(i, ',') + "\t" + decimal(value(i), ',') + "\n"; })},
      {"t;value with decimal points", text_of([](int i) { return t_of(i, '.') + ";" + decimal(value(i), '.') + "\n"; })},
      {"quoted fields with decimal commas between commas",
       text_of([](int i) { return "\"" + t_of(i, ',') + "\",\"" + decimal(value(i), ',') + "\"\n"; })},
      {"t,value with decimal points and a header",
       text_of([](int i) { return t_of(i, '.') + "," + decimal(value(i), '.') + "\n"; }, "t_ms,value\n")},
      {"t;value with decimal commas and CR line ends, as old Mac spreadsheets save them",
       text_of([](int i) { return t_of(i, ',') + ";" + decimal(value(i), ',') + "\r"; }, "t;U\r")},
      {"LF, CR LF and CR alone in one text",
       text_of([](int i) { return decimal(value(i), '.') + (i % 3 == 0 ? "\n" : i % 3 == 1 ? "\r\n" : "\r"); })},
      {"one value a line with points, blank lines between",
       text_of([](int i) { return decimal(value(i), '.') + (i % 100 == 0 ? "\n\n  \n" : "\n"); })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<long double> values;
    auto error = csv_values(c.text, kTa, values);
    // The streamed part is evaluated only when the assertion fails, so error is not dereferenced
    // while it is empty.
    ASSERT_FALSE(error) << "line " << error->line << ": " << error->what;
    ASSERT_EQ(values.size(), 512u);
    for (int i = 0; i < 512; ++i) ASSERT_EQ(values[i], value(i)) << "sample " << i + 1;
  }
}

TEST(CsvValues, ColumnOfDecimalCommasAsARussianSpreadsheetSavesItIsOneValueALine) {
  // The text that was once read as t = 3, value = 1313 on every line.
  std::string text;
  // Every row is the joinable pair 3 and 1313. As columns, t = 3 misses sample 1 at 0 ms, and the
  // first column does not grow (3 > 3 is false), so only the decimal comma reading is left.
  for (int i = 0; i < 512; ++i) text += "3,1313\n";
  std::vector<long double> values;
  auto error = csv_values(text, kTa, values);
  ASSERT_FALSE(error) << "line " << error->line << ": " << error->what;
  ASSERT_EQ(values.size(), 512u);
  for (int i = 0; i < 512; ++i) ASSERT_EQ(values[i], 3.1313L) << "sample " << i + 1;
}

TEST(CsvValues, AmbiguousAndBrokenTextsAreRefusedAtTheirLine) {
  // 512 lines of two bytes each: one line more is a value too many, and substr(2) drops one line
  // to leave 511.
  const std::string ones = text_of([](int) { return "1\n"; });
  // The explicit length keeps the NUL bytes; without it the string would end after "1".
  const std::string nul_line = std::string("1\0\0\x1B[2J\0", 8);
  struct Case {
    const char* what;
    std::string text;
    // Counted from 1 with blank lines included; 0 where the reason concerns the whole text.
    int line;
    const char* says;
  };
  const Case cases[] = {
      {"t,value on the grid of 5 ms read with Ta = 10 ms",
       text_of([](int i) { return decimal(i * 5.0L / 512, '.') + "," + decimal(value(i), '.') + "\n"; }, "t_ms,value\n"),
       3, "sample 2 is at 0.01953125 ms"},
      {"a t column in seconds", text_of([](int i) { return decimal(i * kTa / 512000, '.') + ";" + decimal(value(i), ',') + "\n"; }),
       2, "the t column must follow the grid"},
      {"sample numbers and whole values with a comma between",
       text_of([](int i) { return std::to_string(i + 1) + "," + std::to_string(i % 10) + "\n"; }), 1,
       "read as t,value and as values with a decimal comma"},
      {"a decimal point after decimal commas",
       text_of([](int i) { return t_of(i, ',') + ";" + decimal(value(i), i == 40 ? '.' : ',') + "\n"; }), 41,
       "where line 2 has a decimal comma"},
      {"thousands separated by a blank", "0;1\n0,01953125;1 234,5\n", 2, "is not a number"},
      {"a hex number", "1\n0x10\n" + ones, 2, "is not a number"},
      {"a word among CR line ends", "1\r2\r\rx\r" + ones, 4, "\"x\" is not a number"},
      {"three columns", text_of([](int i) { return t_of(i, ',') + ";1;2\n"; }), 1, "has 3 fields"},
      {"a line without its t", "0;1\n0,01953125;2\n3\n", 3, "has 1 field(s) where line 1 has 2"},
      {"a quote that is not closed", "1\n2\n\"3,5\n" + ones, 3, "double quote is not closed"},
      {"an infinity", "1\n-inf\n" + ones, 2, "\"-inf\" is not a finite number"},
      {"beyond the extended range", "1\n1e5000\n" + ones, 2, "is out of range"},
      {"513 values", ones + "1\n", 513, "more than 512 values"},
      {"511 values", ones.substr(2), 0, "511 values; a signal has exactly 512"},
      {"nothing but a header", "t;value\n", 0, "no values"},
      {"NUL bytes and an escape sequence", "1\n" + nul_line + "\n" + ones, 2, "\"1\\x00\\x00\\x1B[2J\\x00\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Filled beforehand, so that the last check shows that a refusal also removes what the
    // caller's vector held.
    std::vector<long double> values{1, 2, 3};
    auto error = csv_values(c.text, kTa, values);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->line, c.line) << error->what;
    EXPECT_NE(error->what.find(c.says), std::string::npos) << error->what;
    EXPECT_TRUE(values.empty());
  }
}

TEST(CsvValues, ErrorsShowAShortExcerptOfAHugeLine) {
  const std::string huge = "1;" + std::string(3 << 20, '7') + "x";
  std::vector<long double> values;
  auto error = csv_values("0;1\n" + huge + "\n", kTa, values);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->line, 2);
  // Should the bound break, the test's own output is still cut to 300 bytes.
  EXPECT_LT(error->what.size(), 200u) << error->what.substr(0, 300);
}

TEST(Shown, EscapesControlsAndBrokenUtf8AndCutsAtACharacter) {
  struct Case {
    std::string text;
    size_t limit;
    std::string shown;
  };
  // The limit counts bytes of the input, not of the escaped result. "\xC2\x9B" and "31m" are
  // separate literals because a hex escape would otherwise take the 3 and the 1 as further digits.
  const Case cases[] = {
      {"plain 1,5", 40, "plain 1,5"},
      {std::string("a\0b\n\x1B", 5), 40, "a\\x00b\\x0A\\x1B"},
      {"\xD0\x92\xD1\x80\xD0\xB5\xD0\xBC\xD1\x8F", 40, "\xD0\x92\xD1\x80\xD0\xB5\xD0\xBC\xD1\x8F"},  // Cyrillic stays
      {"\xC2\x9B" "31m", 40, "\\xC2\\x9B31m"},                                                       // a C1 CSI
      {"\xFF\xC3", 40, "\\xFF\\xC3"},                                                                 // no UTF-8
      {"\xED\xA0\x80", 40, "\\xED\\xA0\\x80"},                                                        // a surrogate
      {"abcdef", 3, "abc..."},
      {"ab\xD0\x92\xD0\x92", 3, "ab\xD0\x92..."},  // the character that crosses the limit is whole
  };
  for (const Case& c : cases) EXPECT_EQ(shown(c.text, c.limit), c.shown);
}

}  // namespace
}  // namespace qv::qvdat
