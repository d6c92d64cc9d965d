// The round-trip form of an extended value without printf: the text of
// "%.21Lg", digit for digit. The value M * 2^e times a 128-bit power of ten
// gives the 21 digits and the bits after them; where the power is exact the
// rounding is decided on the exact value (half to even, as printf rounds),
// and where it is truncated, a product too near half a unit to tell is left to
// printf, with every value outside the table's range or no ordinary number.
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/core/number_text.h"

namespace qv::platform {

namespace {

__extension__ typedef unsigned __int128 u128;

constexpr int kDigits = 21;
// The powers 10^k held: k = 20 - X for a value of decimal exponent X, and
// 10^X itself, for X from -400 to 400, the values of the fast road.
constexpr int kLowestExponent = -400, kHighestExponent = 400;
constexpr int kLowestPower = kLowestExponent, kHighestPower = 20 - kLowestExponent;

constexpr u128 kTen20 = static_cast<u128>(10000000000ull) * 10000000000ull;
constexpr u128 kTen21 = kTen20 * 10;

// 10^k as T * 2^exponent with T = hi:lo of 128 bits, its top bit set, rounded
// down; exact when the dropped bits are all zero.
struct Power {
  uint64_t hi = 0, lo = 0;
  int exponent = 0;
  bool exact = false;
};

// ---- the table, made at compile time from exact big numbers ----

// A big number of 25 words (10^420 and 2^1536 fit), least significant first.
constexpr int kWords = 25;
using Big = std::array<uint64_t, kWords>;

constexpr int bit_length(const Big& b) {
  for (int i = kWords - 1; i >= 0; --i) {
    if (b[static_cast<size_t>(i)] != 0) return 64 * i + 64 - std::countl_zero(b[static_cast<size_t>(i)]);
  }
  return 0;
}

// The 64 bits of b from bit `at` up (below bit 0 of b: zeros).
constexpr uint64_t bits_from(const Big& b, int at) {
  if (at < 0) return at > -64 ? b[0] << -at : 0;
  const auto word = static_cast<size_t>(at / 64);
  const int shift = at % 64;
  uint64_t v = word < b.size() ? b[word] >> shift : 0;
  if (shift != 0 && word + 1 < b.size()) v |= b[word + 1] << (64 - shift);
  return v;
}

constexpr bool zero_below(const Big& b, int at) {
  const auto words = static_cast<size_t>(at / 64);
  for (size_t i = 0; i < words; ++i) {
    if (b[i] != 0) return false;
  }
  const int rest = at % 64;
  return rest == 0 || (b[words] & ((uint64_t{1} << rest) - 1)) == 0;
}

// The top 128 bits of b * 2^scale as a Power.
constexpr Power top_bits(const Big& b, int scale) {
  const int drop = bit_length(b) - 128;  // negative: b has fewer than 128 bits
  Power p;
  p.hi = bits_from(b, drop + 64);
  p.lo = bits_from(b, drop);
  p.exponent = drop + scale;
  p.exact = drop <= 0 || zero_below(b, drop);
  return p;
}

constexpr void times_ten(Big& b) {
  uint64_t carry = 0;
  for (uint64_t& w : b) {
    const u128 v = static_cast<u128>(w) * 10 + carry;
    w = static_cast<uint64_t>(v);
    carry = static_cast<uint64_t>(v >> 64);
  }
}

// In halves of 32 bits, so that each step divides a 64-bit number.
constexpr void divide_by_ten(Big& b) {
  uint64_t rest = 0;
  for (size_t i = b.size(); i-- > 0;) {
    const uint64_t upper = (rest << 32) | (b[i] >> 32);
    rest = upper % 10;
    const uint64_t lower = (rest << 32) | (b[i] & 0xFFFFFFFFu);
    rest = lower % 10;
    b[i] = (upper / 10) << 32 | lower / 10;
  }
}

constexpr int kPowers = kHighestPower - kLowestPower + 1;

constexpr std::array<Power, kPowers> make_powers() {
  std::array<Power, kPowers> powers{};
  Big up{1};
  for (int k = 0; k <= kHighestPower; ++k, times_ten(up)) powers[static_cast<size_t>(k - kLowestPower)] = top_bits(up, 0);
  // floor(2^S / 10^j) is floor(floor(2^S / 10^(j-1)) / 10): dividing again and
  // again stays exact. S leaves 10^-400 more than 128 bits.
  constexpr int kScale = 1536;
  Big down{};
  down[kScale / 64] = uint64_t{1} << (kScale % 64);
  for (int k = -1; k >= kLowestPower; --k) {
    divide_by_ten(down);
    powers[static_cast<size_t>(k - kLowestPower)] = top_bits(down, -kScale);
  }
  return powers;
}

constexpr std::array<Power, kPowers> kPowerTable = make_powers();
static_assert(kPowerTable[-kLowestPower + 1].hi == 0xA000000000000000u && kPowerTable[-kLowestPower + 1].exact,
              "10^1 is 0xA * 2^124, exactly");
static_assert(kPowerTable[-kLowestPower + 55].exact && !kPowerTable[-kLowestPower + 56].exact,
              "10^k is exact in 128 bits as long as 5^k fits them");

constexpr const Power& power_of_ten(int k) { return kPowerTable[static_cast<size_t>(k - kLowestPower)]; }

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

// The four digits of v < 10^4, and the eight of v < 10^8: halves apart,
// rather than one digit pair after another, so that the divisions do not
// wait for one another.
void put_4_digits(uint32_t v, char* out) {
  std::memcpy(out, kPairs + 2 * (v / 100), 2);
  std::memcpy(out + 2, kPairs + 2 * (v % 100), 2);
}

void put_8_digits(uint32_t v, char* out) {
  put_4_digits(v / 10000, out);
  put_4_digits(v % 10000, out + 4);
}

// The 21 digits of d (10^20 <= d < 10^21). 10^16 is 2^16 * 5^16, so the
// quotient comes from 64-bit numbers: floor(floor(d / 2^16) / 5^16).
void put_21_digits(u128 d, char* out) {
  constexpr uint64_t kTen8 = 100000000, kTen16 = kTen8 * kTen8, kFive16 = 152587890625ull;
  const uint64_t high = static_cast<uint64_t>(d >> 16) / kFive16;  // 5 digits
  const auto low = static_cast<uint64_t>(d - static_cast<u128>(high) * kTen16);
  put_digits(high, 5, out);
  put_8_digits(static_cast<uint32_t>(low / kTen8), out + 5);
  put_8_digits(static_cast<uint32_t>(low % kTen8), out + 13);
}

// The %g layout of 21 digits d1 d2 ... and the decimal exponent of d1, into
// text (at most 32 bytes); returns its length.
size_t layout(char* text, bool negative, const char* digits, int exp10) {
  int used = kDigits;
  while (used > 1 && digits[used - 1] == '0') --used;
  char* at = text;
  if (negative) *at++ = '-';
  const auto put = [&at](const char* from, int count) {
    std::memcpy(at, from, static_cast<size_t>(count));
    at += count;
  };
  if (exp10 < -4 || exp10 >= kDigits) {
    *at++ = digits[0];
    if (used > 1) {
      *at++ = '.';
      put(digits + 1, used - 1);
    }
    *at++ = 'e';
    *at++ = exp10 < 0 ? '-' : '+';
    const int magnitude = exp10 < 0 ? -exp10 : exp10;
    const int count = magnitude >= 100 ? 3 : 2;
    put_digits(static_cast<uint64_t>(magnitude), count, at);
    at += count;
  } else if (exp10 >= 0) {
    put(digits, exp10 + 1);
    if (used > exp10 + 1) {
      *at++ = '.';
      put(digits + exp10 + 1, used - exp10 - 1);
    }
  } else {
    *at++ = '0';
    *at++ = '.';
    for (int i = -exp10 - 1; i > 0; --i) *at++ = '0';
    put(digits, used);
  }
  return static_cast<size_t>(at - text);
}

// Whether M * 2^e (M with its top bit set) is surely at least 10^n. Never
// wrongly so: an exponent one too high could round 9.99...96 up to the 21
// digits of 10^(n-1) and pass. A "no" that is wrong only costs a second product.
bool surely_at_least_power(uint64_t m, int e, int n) {
  const Power& p = power_of_ten(n);
  const int top = e + 63, power_top = p.exponent + 127;
  if (top != power_top) return top > power_top;
  return m > p.hi;  // 10^n lies below (p.hi + 1) * 2^(64 + exponent)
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
  // floor(log2 * log10(2)) is the decimal exponent or one less than it: the
  // power above it tells which, nearly always.
  int exp10 = static_cast<int>((static_cast<int64_t>(log2) * 78913) >> 18);
  if (exp10 < kLowestExponent || exp10 >= kHighestExponent) return false;
  if (surely_at_least_power(b.significand, e, exp10 + 1)) ++exp10;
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
  char digits[kDigits], text[32];
  put_21_digits(d, digits);
  out.append(text, layout(text, b.negative, digits, exp10));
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
