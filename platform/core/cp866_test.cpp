// Code page 866 against UTF-8.
#include "platform/core/cp866.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <array>
#include <optional>

namespace qv::platform {
namespace {

TEST(Cp866, RussianAndBoxDrawingRoundTrip) {
  std::string text = "Справка ╔═╗ Ёё №";
  std::string pc = to_cp866(text);
  EXPECT_EQ(pc.substr(0, 2), "\x91\xAF");
  EXPECT_EQ(static_cast<unsigned char>(to_cp866("╔")[0]), 0xC9);
  EXPECT_EQ(static_cast<unsigned char>(to_cp866("█")[0]), 219);
  EXPECT_EQ(cp866_to_utf8(pc), text);
}

TEST(Cp866, BytesThatAreNoUtf8StayAsPcBytes) {
  std::string raw = "\x8F\xE0";  // "Пр" as cp866, not valid UTF-8
  EXPECT_EQ(to_cp866(raw), raw);
  EXPECT_EQ(to_cp866("\xE2\x82"), "\xE2\x82");  // a cut sequence
  EXPECT_EQ(to_cp866("€"), "?");                 // valid, but not in the code page
}

TEST(Cp866, ControlCodesShowAsPcPictures) {
  EXPECT_EQ(glyph_utf8(24), "↑");
  EXPECT_EQ(glyph_utf8(27), "←");
  EXPECT_EQ(glyph_utf8(1), "☺");
  EXPECT_EQ(cp866_glyph(0xE3), U'у');
}

// The system's own code page 866 (glibc's iconv): the character of one byte,
// nullopt where the system has no such conversion.
std::optional<char32_t> system_cp866(uint8_t byte) {
  iconv_t cd = iconv_open("UTF-32LE", "CP866");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  char in[1] = {static_cast<char>(byte)};
  unsigned char out[4] = {};
  char* pin = in;
  char* pout = reinterpret_cast<char*>(out);
  size_t in_left = 1, out_left = 4;
  const size_t n = iconv(cd, &pin, &in_left, &pout, &out_left);
  iconv_close(cd);
  if (n == static_cast<size_t>(-1) || out_left != 0) return std::nullopt;
  return static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | static_cast<uint32_t>(out[3]) << 24);
}

// The pictures the PC shows for the control codes 1-31 and 127, which iconv
// takes as controls.
constexpr std::array<char32_t, 32> kControlPictures = {
    0,      U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    U'►', U'◄', U'↕', U'‼', U'¶',  U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼'};

TEST(Cp866, EveryGlyphIsTheSystemsCharacterOrThePcPictureOfAControl) {
  if (!system_cp866('A')) GTEST_SKIP() << "this system's iconv has no CP866";
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<uint8_t>(b);
    char32_t want = 0;
    if (b >= 1 && b < 32) {
      want = kControlPictures[b];
    } else if (b == 127) {
      want = U'⌂';
    } else {
      ASSERT_TRUE(system_cp866(byte).has_value()) << b;
      want = *system_cp866(byte);
    }
    EXPECT_EQ(static_cast<uint32_t>(cp866_glyph(byte)), static_cast<uint32_t>(want)) << "byte " << b;
    if (b == 0) continue;  // NUL shows as a blank and is no character to type
    std::optional<uint8_t> back = cp866_byte(cp866_glyph(byte));
    ASSERT_TRUE(back.has_value()) << "byte " << b;
    EXPECT_EQ(*back, byte) << "the glyph of byte " << b << " leads back to it";
    EXPECT_EQ(to_cp866(glyph_utf8(byte)), std::string(1, static_cast<char>(byte))) << "byte " << b;
  }
}

}  // namespace
}  // namespace qv::platform
