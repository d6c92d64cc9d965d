// Code page 866 against UTF-8.
#include "platform/core/cp866.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qv::platform
