// The fixed and exponent text forms of numbers, rounded half up on the exact
// decimal expansion of the binary value.
#include "platform/core/number_text.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <vector>

namespace qv::platform {

namespace {

// The most mantissa digits the exponent form shows, as Pascal's extended does.
constexpr int kMaxSignificant = 18;

std::string right_aligned(std::string text, int width) {
  if (static_cast<int>(text.size()) < width) text.insert(0, static_cast<size_t>(width) - text.size(), ' ');
  return text;
}

// "Nan", "+Inf", "-Inf" in the field, for values no form can show.
std::string non_finite_text(long double x, int width) {
  return right_aligned(std::isnan(x) ? "Nan" : (x < 0 ? "-Inf" : "+Inf"), width);
}

// The exact significant digits of |x| (x finite, not zero) and the decimal
// exponent of the first: |x| = 0.d1 d2 d3 ... * 10^(exp10 + 1). A value
// M * 2^k with a 64-bit M has an expansion that ends -k places after the
// point (for k < 0); asking printf for that many digits leaves it nothing to
// round, so the string is exact.
struct Decimal {
  std::string digits;
  int exp10 = 0;
};

Decimal exact_decimal(long double x) {
  int e2 = 0;
  frexpl(x, &e2);  // |x| = f * 2^e2, f in [0.5, 1)
  const int k = e2 - 64;
  // Digits before the point at most e2 * log10(2) + 1; after it at most -k.
  int precision = static_cast<int>(std::ceil(e2 * 0.30103)) + 1 + (k < 0 ? -k : 0);
  if (precision < 20) precision = 20;
  std::vector<char> buffer(static_cast<size_t>(precision) + 32);
  std::snprintf(buffer.data(), buffer.size(), "%.*Le", precision, fabsl(x));
  std::string text(buffer.data());
  const size_t e = text.find('e');
  Decimal d;
  d.digits = text.substr(0, 1) + text.substr(2, e - 2);
  d.exp10 = std::stoi(text.substr(e + 1));
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

// Keeps the first `keep` digits of an exact digit string, rounding the last
// half up: up exactly when the first digit dropped is 5 or more. Returns true
// when a carry ran out of the front (then the digits are 1 followed by zeros).
bool round_half_up(std::string& digits, int keep) {
  assert(keep >= 0 && "a number of digits to keep cannot be negative");
  if (static_cast<int>(digits.size()) <= keep) {
    digits.append(static_cast<size_t>(keep) - digits.size(), '0');
    return false;
  }
  const bool up = digits[static_cast<size_t>(keep)] >= '5';
  digits.resize(static_cast<size_t>(keep));
  if (!up) return false;
  for (int i = keep - 1; i >= 0; --i) {
    if (digits[static_cast<size_t>(i)] != '9') {
      ++digits[static_cast<size_t>(i)];
      return false;
    }
    digits[static_cast<size_t>(i)] = '0';
  }
  digits.insert(digits.begin(), '1');
  digits.pop_back();
  return true;
}

std::string exponent_digits(int exp10) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%c%04d", exp10 < 0 ? '-' : '+', exp10 < 0 ? -exp10 : exp10);
  return buffer;
}

}  // namespace

std::string fixed_text(long double x, int width, int decimals) {
  assert(decimals >= 0 && "the fixed form needs zero or more decimals");
  if (decimals < 0) decimals = 0;
  if (!std::isfinite(x)) return non_finite_text(x, width);

  // The digits of the whole part and of `decimals` places, as one string
  // whose last `decimals` digits follow the point.
  std::string digits = "0";
  if (x != 0) {
    Decimal d = exact_decimal(x);
    // Place the string so that it starts at the units digit or before.
    int leading = d.exp10 + 1;  // digits before the point
    if (leading <= 0) {
      d.digits.insert(0, static_cast<size_t>(1 - leading), '0');
      leading = 1;
    }
    std::string all = d.digits;
    if (round_half_up(all, leading + decimals)) ++leading, all.push_back('0');
    digits = all;
  } else {
    digits.append(static_cast<size_t>(decimals), '0');
  }
  const size_t whole = digits.size() - static_cast<size_t>(decimals);
  std::string text = digits.substr(0, whole);
  while (text.size() > 1 && text[0] == '0') text.erase(0, 1);
  if (decimals > 0) text += "." + digits.substr(whole);
  // A negative value that rounds to zero shows as zero, not as "-0.0".
  if (x < 0 && digits.find_first_not_of('0') != std::string::npos) text.insert(0, "-");
  return right_aligned(text, width);
}

std::string exponent_text(long double x, int width) {
  if (!std::isfinite(x)) return non_finite_text(x, width);
  // Sign place, digit, point, mantissa digits, "E", sign, four digits.
  int decimals = width - 9;
  if (decimals < 1) decimals = 1;
  if (decimals > kMaxSignificant - 1) decimals = kMaxSignificant - 1;

  std::string digits = "0";
  int exp10 = 0;
  if (x != 0) {
    Decimal d = exact_decimal(x);
    digits = d.digits;
    exp10 = d.exp10;
  }
  if (round_half_up(digits, decimals + 1)) ++exp10;
  std::string text = x < 0 ? "-" : " ";
  text += digits.substr(0, 1) + "." + digits.substr(1) + "E" + exponent_digits(exp10);
  return right_aligned(text, width);
}

std::string readout_text(long double x) { return exponent_text(x, 10); }

std::string round_trip_text_by_printf(long double x) {
  char text[64];
  std::snprintf(text, sizeof text, "%.21Lg", x);
  return text;
}

std::string int_text(long long n, int width) { return right_aligned(std::to_string(n), width); }

}  // namespace qv::platform
