// The arithmetic of the graph window's layout, apart from any drawing: the
// time labels' form, the vertical scales, the upper-frequency choices and the
// texts of the readouts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/pascal_real.h"
#include "platform/graphics/scale.h"

namespace qv::graph {

using platform::Round;

// ---- time panel ----

// Field width and decimals of the four time labels, chosen by Round(TA).
struct LabelForm {
  int width;
  int decimals;
};
LabelForm time_label_form(long double ta);
// The characters a time label may take: its column's 64 units less a blank.
inline constexpr size_t kTimeLabelRoom = 7;
// The label for TA * k / 5 ms (k = 1 ... 4), in that form. The form of
// four places and two decimals, for a TA that rounds to no menu value, takes
// as many decimals as the labels need to differ and as few as keep the
// widest within kTimeLabelRoom, else the exponent form ("2.4e-5").
std::string time_label(long double ta, int k);

// Volts per logical unit of the time plot: 2 * max(|MAX|, |MIN|) / 295, so
// that the larger magnitude lands 147.5 units from the axis.
long double time_scale(long double min, long double max);
// The panel row of a sample: 175 - Round(x / K). K = 0 (an all-zero signal)
// puts every sample on the axis. A sample with no finite row (NaN, infinite)
// gives nothing; a row far beyond the panel is held at +-16000 units, which
// draws the same clipped segment and keeps GY within 16 bits.
std::optional<int16_t> trace_row(long double x, long double K);
// The panel column of sample i (1 ... 512): 3, then Round(i * W / 512 + 3).
int16_t trace_column(int i, int W);

// The sample under the time cursor at column p: Round((p - 3) * 512 / W),
// kept within 1 ... 512 (at p = 3 the formula gives 0: sample 1 is plotted
// there, so sample 1 is read).
int cursor_sample(int p, int W);
// The time that the readout pairs with the value under the cursor: the
// instant of that sample, (n - 1) * TA / 512 ms for n = cursor_sample(p, W),
// not the pixel's own (p - 3) * TA / W, which lies up to half a sample away
// from the value shown beside it.
long double cursor_time(int p, int W, long double ta);

// ---- spectrum panel ----

// What one choice of the upper-frequency menu gives for an analysis time.
struct UpperFrequency {
  long double Fv;    // effective upper frequency, kHz: min(choice, 256 / TA)
  int NL;            // lines drawn: Round(Fv * TA), at most 255
  long double xs;    // logical columns between lines: 256 / (Fv * TA)
  long double step;  // kHz per 50 logical columns
};
// item 1 ... 6 of the menu (5.12, 12.8, 25.6, 51.2, 128, 256 kHz).
UpperFrequency upper_frequency(int item, long double ta);
// Logical column of line k (1 ... NL): Round((k - 1) * xs + 350).
int16_t line_column(int k, long double xs);
// The frequency label under column 350 + 100 * B (B = 0, 1, 2).
std::string frequency_label(int B, long double step);

// The readout of the spectrum cursor at logical row L with the amplitude scale
// (volts per logical unit): "A=" above the amplitude axis (L < 179), "Phi="
// within 50 units of the phase axis (radians, 50 units for pi), eleven
// asterisks elsewhere.
std::string spectrum_readout(int L, long double amp_scale);

// The spectrum cursor moves over screen rows; the layout counts in logical
// rows of a 350-row screen. On that screen (largest row 349) a screen row is
// its logical row. On a taller one a logical row is where GY draws it, and a
// screen row reads back as the logical row that GY puts there (GY grows by at
// least one pixel a row, so each drawn row has exactly one), so that the
// readout reads what the cursor stands on in the picture: the top of a
// phase line of pi reads pi, the amplitude axis reads no amplitude.
int16_t spectrum_cursor_row(int logical, const platform::Scale& scale, int max_y);
int logical_cursor_row(int screen_row, const platform::Scale& scale, int max_y);

}  // namespace qv::graph
