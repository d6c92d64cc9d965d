// The graph window's layout arithmetic: label forms, scales, upper-frequency
// choices and the readout texts.
#include "graph/layout.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace qv::graph {
namespace {

TEST(TimeLabels, FormFollowsRoundedAnalysisTime) {
  struct Case {
    long double ta;
    const char* labels[4];
  };
  const Case cases[] = {
      {1, {"0.2", "0.4", "0.6", "0.8"}},     {2, {"0.4", "0.8", "1.2", "1.6"}},
      {5, {" 1", " 2", " 3", " 4"}},         {10, {"2.0", "4.0", "6.0", "8.0"}},
      {20, {" 4", " 8", "12", "16"}},        {3, {"0.60", "1.20", "1.80", "2.40"}},
      // No menu value, and far from any: within seven characters, told apart.
      {512000, {"102400", "204800", "307200", "409600"}},
      {20000, {"4000.0", "8000.0", "12000.0", "16000.0"}},
      {1e9L, {"2.0e8", "4.0e8", "6.0e8", "8.0e8"}},
      {0.00267L, {"0.00053", "0.00107", "0.00160", "0.00214"}},
      {1e-4L, {"2.0e-5", "4.0e-5", "6.0e-5", "8.0e-5"}},
  };
  for (const Case& c : cases) {
    for (int k = 1; k <= 4; ++k) {
      EXPECT_EQ(time_label(c.ta, k), c.labels[k - 1]) << "TA " << static_cast<double>(c.ta) << " k " << k;
    }
  }
  // A time that rounds to 5 takes the 5 ms form even though it is not 5.
  EXPECT_EQ(time_label_form(4.6L).width, 2);
  EXPECT_EQ(time_label_form(4.6L).decimals, 0);
  EXPECT_EQ(time_label_form(std::numeric_limits<long double>::quiet_NaN()).width, 4);
}

TEST(TimeScale, TakesTheLargerMagnitude) {
  EXPECT_EQ(time_scale(-2, 1), 4.0L / 295);
  EXPECT_EQ(time_scale(-1, 3), 6.0L / 295);
  EXPECT_EQ(time_scale(0, 0), 0);
}

TEST(TimeScale, TraceRows) {
  const long double K = time_scale(-1, 1);
  // The largest magnitude lies 147.5 units from the axis; the half goes to the even 148.
  EXPECT_EQ(trace_row(1, K), 175 - 148);
  EXPECT_EQ(trace_row(-1, K), 175 + 148);
  EXPECT_EQ(trace_row(0, K), 175);
  // MIN -2, MAX 1: a sample of 1 lands Round(73.75) = 74 units above the axis.
  EXPECT_EQ(trace_row(1, time_scale(-2, 1)), 101);
  // An all-zero signal lies on the axis.
  EXPECT_EQ(trace_row(0, 0), 175);
  // Samples with no row are left out; far ones stay far but within 16 bits.
  EXPECT_FALSE(trace_row(std::numeric_limits<long double>::quiet_NaN(), K));
  EXPECT_FALSE(trace_row(std::numeric_limits<long double>::infinity(), K));
  EXPECT_FALSE(trace_row(1, std::numeric_limits<long double>::quiet_NaN()));
  EXPECT_EQ(trace_row(1e30L, K), -16000);
  EXPECT_EQ(trace_row(-1e30L, K), 16000);
}

TEST(TimeCursor, SampleAndTimeUnderTheCursor) {
  const int W = 314;
  EXPECT_EQ(cursor_sample(3, W), 1);  // the formula's 0 would lie outside the buffer
  EXPECT_EQ(cursor_sample(4, W), 2);  // Round(512 / 314) = Round(1.63)
  EXPECT_EQ(cursor_sample(317, W), 512);
  // The time is that of the sample whose value the readout shows.
  EXPECT_EQ(cursor_time(317, W, 5), 511 * 5.0L / 512);
  EXPECT_EQ(cursor_time(3, W, 5), 0);
  EXPECT_EQ(cursor_time(4, W, 5), 5.0L / 512);
  // Column 103 reads sample Round(100 * 512 / 314) = 163, at 162 Ta / 512,
  // where the pixel's own time would be 100 Ta / 314 (about 163 Ta / 512).
  EXPECT_EQ(cursor_sample(103, W), 163);
  EXPECT_EQ(cursor_time(103, W, 10), 162 * 10.0L / 512);
}

TEST(TimeCursor, TraceColumnsSpanTheWidth) {
  EXPECT_EQ(trace_column(1, 314), 3);
  EXPECT_EQ(trace_column(2, 314), 4);  // Round(1.23 + 3)
  EXPECT_EQ(trace_column(512, 314), 317);
}

TEST(UpperFrequency, ChoicesCutAtHalfTheSamplingRate) {
  struct Case {
    long double ta;
    int item;
    long double Fv;
    int NL;
    long double xs;
    const char* labels[3];
  };
  const Case cases[] = {
      {1, 1, 5.12L, 5, 50, {"0", "2", "4"}},        // 5 lines, 50 units apart
      {20, 6, 12.8L, 255, 1, {"0", "5", "10"}},     // Fn = 12.8; 256 lines cut to 255
      {2, 6, 128, 255, 1, {"0", "50", "100"}},      // Fn = 128
      {10, 2, 12.8L, 128, 2, {"0", "5", "10"}},
      {1, 6, 256, 255, 1, {"0", "100", "200"}},
      {3, 6, 256.0L / 3, 255, 1, {"0", "171", "341"}},  // Round(85.3) not in the table: step Fn
  };
  for (const Case& c : cases) {
    UpperFrequency u = upper_frequency(c.item, c.ta);
    SCOPED_TRACE(testing::Message() << "TA " << static_cast<double>(c.ta) << " item " << c.item);
    EXPECT_NEAR(static_cast<double>(u.Fv), static_cast<double>(c.Fv), 1e-12);
    EXPECT_EQ(u.NL, c.NL);
    EXPECT_NEAR(static_cast<double>(u.xs), static_cast<double>(c.xs), 1e-12);
    for (int B = 0; B <= 2; ++B) EXPECT_EQ(frequency_label(B, u.step), c.labels[B]);
  }
}

TEST(UpperFrequency, LineColumns) {
  const long double xs = upper_frequency(1, 1).xs;
  const int expected[] = {350, 400, 450, 500, 550};
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(line_column(k, xs), expected[k - 1]);
  EXPECT_EQ(line_column(255, upper_frequency(6, 20).xs), 604);
}

TEST(UpperFrequency, AbsurdAnalysisTimesGiveNoLinesAndNoFault) {
  for (long double ta : {0.0L, -1.0L, std::numeric_limits<long double>::quiet_NaN(),
                         std::numeric_limits<long double>::infinity()}) {
    UpperFrequency u = upper_frequency(6, ta);
    EXPECT_GE(u.NL, 0);
    EXPECT_LE(u.NL, 255);
    for (int B = 0; B <= 2; ++B) EXPECT_FALSE(frequency_label(B, u.step).empty());
  }
}

TEST(SpectrumReadout, TextByRow) {
  const long double scale = 0.01L;  // volts per unit: Amax 1 over 100 units
  struct Case {
    int row;
    const char* text;
  };
  const Case cases[] = {
      {40, "A= 1.4E+0000[V]"},   {79, "A= 1.0E+0000[V]"},    {178, "A= 1.0E-0002[V]"},
      {179, "***********"},       {214, "***********"},        {215, "Phi= 3.1E+0000"},
      {265, "Phi= 0.0E+0000"},    {290, "Phi=-1.6E+0000"},     {315, "Phi=-3.1E+0000"},
      {316, "***********"},       {340, "***********"},
  };
  for (const Case& c : cases) EXPECT_EQ(spectrum_readout(c.row, scale), c.text) << "row " << c.row;
}

// On 480 rows a row drawn at GY(L) must read back as L: a stretch by 479 / 349
// instead reads L - 1 on about half the rows (the top of a phase line of pi,
// GY(215) = 294, read as row 214 and showed asterisks).
TEST(SpectrumCursorRows, ScreenRowsAreLogicalOn350RowsAndReadWhatGyDrawsOnTaller) {
  platform::Scale ega, vga;
  ega.from_screen(639, 349);
  vga.from_screen(639, 479);
  for (int L = 40; L <= 340; ++L) {
    EXPECT_EQ(spectrum_cursor_row(L, ega, 349), L);
    EXPECT_EQ(logical_cursor_row(L, ega, 349), L);
    const int drawn = vga.GY(static_cast<int16_t>(L));
    EXPECT_EQ(spectrum_cursor_row(L, vga, 479), drawn) << "row " << L;
    EXPECT_EQ(logical_cursor_row(drawn, vga, 479), L) << "row " << L;
  }
  EXPECT_EQ(spectrum_cursor_row(340, vga, 479), 465);
  EXPECT_EQ(logical_cursor_row(294, vga, 479), 215);
  EXPECT_EQ(logical_cursor_row(245, vga, 479), 179);
}

}  // namespace
}  // namespace qv::graph
