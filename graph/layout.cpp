// The graph window's layout arithmetic.
#include "graph/layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/core/number_text.h"
#include "signal_processing/transforms.h"

namespace qv::graph {

namespace {


// A rounded value as an int, held within +-limit (NaN gives 0): file data may
// hold anything, and a conversion out of range would be undefined.
long long clamp_to_int(long double x, long double limit) {
  // NaN has to go first: it compares false with both limits, so the clamp would pass it on to the
  // cast.
  if (std::isnan(x)) return 0;
  return static_cast<long long>(std::clamp(Round(x), -limit, limit));
}

// "2.4e-5", "1.3e8": one decimal and the exponent without its '+' and
// leading zeros, short enough for a label's room.
std::string exponent_label(long double t) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1Le", t);
  std::string s = text;
  const size_t e = s.find('e');
  if (e == std::string::npos) return s;
  std::string exponent = s.substr(e + 2);
  exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
  return s.substr(0, e) + "e" + (s[e + 1] == '-' ? "-" : "") + exponent;
}

}  // namespace


// NaN fails every comparison and takes the last form. The width is a minimum, so "0.2" still
// prints in full at width 2.
LabelForm time_label_form(long double ta) {
  long double r = Round(ta);
  if (r == 1 || r == 2 || r == 10) return {2, 1};
  if (r == 5 || r == 20) return {2, 0};
  return {4, 2};
}

std::string time_label(long double ta, int k) {
  const LabelForm form = time_label_form(ta);
  const long double t = ta * k / 5;
  if (form.width != 4 || !(ta > 0) || !std::isfinite(ta)) return platform::fixed_text(t, form.width, form.decimals);
  // A Ta of no menu value (a recording's 512 samples at its rate, a scope's
  // record over any time): two decimals where the widest label fits its room
  // with them and shows two digits of Ta / 5; more for a short Ta, fewer for
  // a long one, and the exponent form where no fixed one fits.
  int decimals = std::max(2, 1 - static_cast<int>(std::floor(std::log10(ta / 5))));
  const long double widest = ta * 4 / 5;
  while (decimals > 0 && decimals <= 2 && platform::fixed_text(widest, 4, decimals).size() > kTimeLabelRoom) --decimals;
  if (platform::fixed_text(widest, 4, decimals).size() > kTimeLabelRoom) return exponent_label(t);
  return platform::fixed_text(t, 4, decimals);
}

// Two zero extremes give 0, which trace_row tests for before it divides.
long double time_scale(long double min, long double max) {
  long double m = std::fabs(max);
  if (std::fabs(min) > m) m = std::fabs(min);
  return 2 * m / 295;
}

std::optional<int16_t> trace_row(long double x, long double K) {
  if (!std::isfinite(x)) return std::nullopt;
  if (K == 0) return int16_t{175};
  long double q = x / K;
  if (std::isnan(q)) return std::nullopt;
  // The inner limit lies beyond the outer one, so far rows end at exactly -16000 or 16000 on
  // either side of the axis.
  return static_cast<int16_t>(std::clamp(175 - clamp_to_int(q, 20000), -16000LL, 16000LL));
}

int16_t trace_column(int i, int W) {
  // At W = 314 the formula would give Round(3.61) = 4 and start the trace one column late.
  if (i == 1) return 3;
  return static_cast<int16_t>(Round(static_cast<long double>(i) * W / 512 + 3));
}

int cursor_sample(int p, int W) {
  long long n = clamp_to_int(static_cast<long double>(p - 3) * 512 / W, 1000);
  return static_cast<int>(std::clamp(n, 1LL, 512LL));
}

long double cursor_time(int p, int W, long double ta) {
  return static_cast<long double>(cursor_sample(p, W) - 1) * ta / sp::kSamples;
}

UpperFrequency upper_frequency(int item, long double ta) {
  static constexpr long double kChoice[6] = {512.0L / 100, 512.0L / 40, 512.0L / 20,
                                             512.0L / 10,  512.0L / 4,  512.0L / 2};
  item = std::clamp(item, 1, 6);
  UpperFrequency u{};
  long double fn = 256 / ta;
  // With fn as the second argument, a NaN analysis time leaves the menu's choice in Fv; the
  // product with ta is then NaN and NL becomes 0.
  u.Fv = std::min(kChoice[item - 1], fn);
  // The step follows the effective frequency, not the menu item: item 6 at TA = 20 is cut to 12.8,
  // rounds to 13 and gets 2.5.
  switch (clamp_to_int(u.Fv, 1000000)) {
    case 5: u.step = 1.0L; break;
    case 13: u.step = 2.5L; break;
    case 26: u.step = 5.0L; break;
    case 51: u.step = 10.0L; break;
    case 128: u.step = 25.0L; break;
    case 256: u.step = 50.0L; break;
    default: u.step = fn; break;
  }
  u.NL = static_cast<int>(std::clamp(clamp_to_int(u.Fv * ta, 1000), 0LL, 255LL));
  // The spacing uses the product before NL's cut to 255, so 256 lines still lie 1 column apart.
  u.xs = 256 / (u.Fv * ta);
  return u;
}

int16_t line_column(int k, long double xs) {
  return static_cast<int16_t>(clamp_to_int((k - 1) * xs + 350, 16000));
}

std::string frequency_label(int B, long double step) {
  // Labels stand 100 columns apart, which is two steps: B = 1 at step 2.5 reads 5.
  return platform::int_text(clamp_to_int(2 * B * step, 1e15L));
}

std::string spectrum_readout(int L, long double amp_scale) {
  if (L < 179) return "A=" + platform::readout_text((179 - L) * amp_scale) + "[V]";
  if (std::abs(L - 265) < 51) return "Phi=" + platform::readout_text((265 - L) * sp::kPi / 50);
  return "***********";
}

namespace {
constexpr int kLayoutMaxRow = 349;
}  // namespace

int16_t spectrum_cursor_row(int logical, const platform::Scale& scale, int max_y) {
  if (max_y == kLayoutMaxRow) return static_cast<int16_t>(logical);
  return scale.GY(static_cast<int16_t>(logical));
}

int logical_cursor_row(int screen_row, const platform::Scale& scale, int max_y) {
  // The negated test also catches a NaN factor, and a zero one never reaches the division.
  if (max_y == kLayoutMaxRow || !(scale.KKY > 0)) return screen_row;
  return static_cast<int>(clamp_to_int(screen_row / scale.KKY, 16000));
}

}  // namespace qv::graph
