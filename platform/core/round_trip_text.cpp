// The round-trip form of an extended value without printf: the text of
// "%.21Lg", digit for digit. The value M * 2^e times a 128-bit power of ten
// gives the 21 digits and the bits after them; where the power is exact the
// rounding is decided on the exact value (half to even, as printf rounds),
// and where it is truncated, a product too near half a unit to tell is left to
// printf, with every value outside the table's range or no ordinary number.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/core/number_text.h"

namespace qv::platform {

namespace {

__extension__ typedef unsigned __int128 u128;

constexpr int kDigits = 21;
// The powers 10^k held; k = 20 - X for a value of decimal exponent X, so
// values from about 1e-420 to 1e400 take the fast road.
constexpr int kLowestPower = -400, kHighestPower = 440;

constexpr u128 kTen20 = static_cast<u128>(10000000000ull) * 10000000000ull;
constexpr u128 kTen21 = kTen20 * 10;

// 10^k as T * 2^exponent with T = hi:lo of 128 bits, its top bit set, rounded
// down; exact when the dropped bits are all zero.
struct Power {
  uint64_t hi = 0, lo = 0;
  int exponent = 0;
  bool exact = false;
};

// ---- the table, made once from exact big numbers ----

// A big number, least significant 64-bit word first.
using Big = std::vector<uint64_t>;

int bit_length(const Big& b) {
  for (size_t i = b.size(); i-- > 0;) {
    if (b[i] != 0) return static_cast<int>(64 * i) + 64 - __builtin_clzll(b[i]);
  }
  return 0;
}

// The 64 bits of b from bit `at` up (below bit 0 of b: zeros).
uint64_t bits_from(const Big& b, int at) {
  if (at < 0) return at > -64 ? b[0] << -at : 0;
  const size_t word = static_cast<size_t>(at) / 64, shift = static_cast<size_t>(at) % 64;
  uint64_t v = word < b.size() ? b[word] >> shift : 0;
  if (shift != 0 && word + 1 < b.size()) v |= b[word + 1] << (64 - shift);
  return v;
}

bool zero_below(const Big& b, int at) {
  const size_t words = static_cast<size_t>(at) / 64;
  for (size_t i = 0; i < words; ++i) {
    if (b[i] != 0) return false;
  }
  const int rest = at % 64;
  return rest == 0 || (b[words] & ((uint64_t{1} << rest) - 1)) == 0;
}

// The top 128 bits of b * 2^scale as a Power.
Power top_bits(const Big& b, int scale) {
  const int drop = bit_length(b) - 128;  // negative: b has fewer than 128 bits
  Power p;
  p.hi = bits_from(b, drop + 64);
  p.lo = bits_from(b, drop);
  p.exponent = drop + scale;
  p.exact = drop <= 0 || zero_below(b, drop);
  return p;
}

void times_ten(Big& b) {
  uint64_t carry = 0;
  for (uint64_t& w : b) {
    const u128 v = static_cast<u128>(w) * 10 + carry;
    w = static_cast<uint64_t>(v);
    carry = static_cast<uint64_t>(v >> 64);
  }
  if (carry != 0) b.push_back(carry);
}

// In halves of 32 bits, so that each step divides a 64-bit number.
void divide_by_ten(Big& b) {
  uint64_t rest = 0;
  for (size_t i = b.size(); i-- > 0;) {
    const uint64_t upper = (rest << 32) | (b[i] >> 32);
    rest = upper % 10;
    const uint64_t lower = (rest << 32) | (b[i] & 0xFFFFFFFFu);
    rest = lower % 10;
    b[i] = (upper / 10) << 32 | lower / 10;
  }
}

std::vector<Power> make_powers() {
  std::vector<Power> powers(kHighestPower - kLowestPower + 1);
  Big up{1};
  for (int k = 0; k <= kHighestPower; ++k, times_ten(up)) powers[static_cast<size_t>(k - kLowestPower)] = top_bits(up, 0);
  // floor(2^S / 10^j) is floor(floor(2^S / 10^(j-1)) / 10): dividing again and
  // again stays exact. S leaves 10^-400 more than 128 bits.
  constexpr int kScale = 1536;
  Big down(kScale / 64 + 1, 0);
  down.back() = 1;
  for (int k = -1; k >= kLowestPower; --k) {
    divide_by_ten(down);
    powers[static_cast<size_t>(k - kLowestPower)] = top_bits(down, -kScale);
  }
  return powers;
}

const Power& power_of_ten(int k) {
  static const std::vector<Power> powers = make_powers();
  return powers[static_cast<size_t>(k - kLowestPower)];
}

// ---- the digits ----

// The bits of an x87 extended value.
struct Extended {
  uint64_t significand = 0;  // with its explicit integer bit
  int biased = 0;            // the 15 exponent bits
  bool negative = false;
};

Extended bits_of(long double x) {
  unsigned char bytes[10];
  std::memcpy(bytes, &x, sizeof bytes);
  Extended e;
  std::memcpy(&e.significand, bytes, 8);
  const unsigned top = bytes[8] | static_cast<unsigned>(bytes[9]) << 8;
  e.biased = static_cast<int>(top & 0x7FFF);
  e.negative = (top & 0x8000) != 0;
  return e;
}

enum class Rounded { down, up, tie, unsure };

// The 21-digit integer nearest to M * 2^e * 10^k, or false where the product
// cannot tell it or it has no 21 digits.
bool scaled(uint64_t m, int e, int k, u128& digits) {
  const Power& p = power_of_ten(k);
  // Q = m * T, 192 bits: q2:q1:q0.
  const u128 high = static_cast<u128>(m) * p.hi, low = static_cast<u128>(m) * p.lo;
  const uint64_t q0 = static_cast<uint64_t>(low);
  const u128 mid = (low >> 64) + static_cast<uint64_t>(high);
  const u128 upper = (high >> 64) + (mid >> 64);  // q2, and q1 below it
  const u128 r = (upper << 64) | static_cast<uint64_t>(mid);
  // The value is Q * 2^-s; the integer part comes from r, whose unit is 2^64.
  const int s = -(e + p.exponent);
  const int t = s - 64;
  if (t < 1 || t > 120) return false;
  const u128 whole = r >> t;
  const u128 fraction = r & ((static_cast<u128>(1) << t) - 1), half = static_cast<u128>(1) << (t - 1);
  // A truncated power leaves Q short by less than m < 2^64, one unit of r.
  Rounded how;
  if (fraction > half || (fraction == half && q0 != 0)) how = Rounded::up;
  else if (fraction == half) how = p.exact ? Rounded::tie : Rounded::unsure;
  else if (p.exact || fraction + 1 < half) how = Rounded::down;
  else how = Rounded::unsure;
  if (how == Rounded::unsure) return false;
  digits = whole + (how == Rounded::up || (how == Rounded::tie && (whole & 1) != 0) ? 1 : 0);
  return true;
}

const char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The `count` decimal digits of v (v < 10^count), into out.
void put_digits(uint64_t v, int count, char* out) {
  for (int i = count; i >= 2; i -= 2) {
    std::memcpy(out + i - 2, kPairs + 2 * (v % 100), 2);
    v /= 100;
  }
  if (count % 2 != 0) out[0] = static_cast<char>('0' + v % 10);
}

// The %g layout of 21 digits d1 d2 ... and the decimal exponent of d1.
void append_layout(std::string& out, bool negative, const char* digits, int exp10) {
  int used = kDigits;
  while (used > 1 && digits[used - 1] == '0') --used;
  if (negative) out += '-';
  if (exp10 < -4 || exp10 >= kDigits) {
    out += digits[0];
    if (used > 1) {
      out += '.';
      out.append(digits + 1, static_cast<size_t>(used - 1));
    }
    out += exp10 < 0 ? "e-" : "e+";
    const int magnitude = exp10 < 0 ? -exp10 : exp10;
    char tail[4];
    const int count = magnitude >= 1000 ? 4 : magnitude >= 100 ? 3 : 2;
    put_digits(static_cast<uint64_t>(magnitude), count, tail);
    out.append(tail, static_cast<size_t>(count));
  } else if (exp10 >= 0) {
    out.append(digits, static_cast<size_t>(exp10) + 1);
    if (used > exp10 + 1) {
      out += '.';
      out.append(digits + exp10 + 1, static_cast<size_t>(used - exp10 - 1));
    }
  } else {
    out += "0.";
    out.append(static_cast<size_t>(-exp10 - 1), '0');
    out.append(digits, static_cast<size_t>(used));
  }
}

// The fast road; false where it leaves the value to printf.
bool append_fast(std::string& out, long double x) {
  const Extended b = bits_of(x);
  if (b.biased == 0 && b.significand == 0) {
    out += b.negative ? "-0" : "0";
    return true;
  }
  // Only normal numbers: their integer bit set, the exponent neither 0 nor all ones.
  if (b.biased == 0 || b.biased == 0x7FFF || (b.significand >> 63) == 0) return false;
  const int e = b.biased - 16383 - 63;
  const int log2 = e + 63;
  // floor(log2 * log10(2)): the decimal exponent, or one less than it.
  int exp10 = static_cast<int>((static_cast<int64_t>(log2) * 78913) >> 18);
  u128 d = 0;
  for (int attempt = 0;; ++attempt) {
    const int k = kDigits - 1 - exp10;
    if (attempt == 3 || k < kLowestPower || k > kHighestPower || !scaled(b.significand, e, k, d)) return false;
    if (d >= kTen21) {
      ++exp10;  // the estimate was one low, or the rounding carried into a 22nd digit
      if (d == kTen21) {
        d = kTen20;
        break;
      }
    } else if (d < kTen20) {
      --exp10;
    } else {
      break;
    }
  }
  char digits[kDigits];
  constexpr uint64_t kTen16 = 10000000000000000ull;
  put_digits(static_cast<uint64_t>(d / kTen16), 5, digits);
  put_digits(static_cast<uint64_t>(d % kTen16), 16, digits + 5);
  append_layout(out, b.negative, digits, exp10);
  return true;
}

}  // namespace

void append_round_trip_text(std::string& out, long double x) {
  if (!append_fast(out, x)) out += round_trip_text_by_printf(x);
}

std::string round_trip_text(long double x) {
  std::string out;
  append_round_trip_text(out, x);
  return out;
}

}  // namespace qv::platform
