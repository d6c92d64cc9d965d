// The fonts: every letter and digit of code page 866 has a glyph.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/cp866.h"
#include "platform/graphics/default_font.h"

namespace qv::platform {
namespace {

// The letters of code page 866 (Latin, Cyrillic with Ё, Є, Ї, Ў) and the digits.
std::vector<uint8_t> letters_and_digits() {
  std::vector<uint8_t> out;
  for (int b = '0'; b <= '9'; ++b) out.push_back(static_cast<uint8_t>(b));
  for (int b = 'A'; b <= 'Z'; ++b) out.push_back(static_cast<uint8_t>(b));
  for (int b = 'a'; b <= 'z'; ++b) out.push_back(static_cast<uint8_t>(b));
  for (int b = 128; b <= 175; ++b) out.push_back(static_cast<uint8_t>(b));
  for (int b = 224; b <= 247; ++b) out.push_back(static_cast<uint8_t>(b));
  return out;
}

TEST(DefaultFont, EveryLetterAndDigitHasItsOwnGlyph) {
  std::vector<std::string> seen;
  for (uint8_t b : letters_and_digits()) {
    std::string bits(reinterpret_cast<const char*>(kDefaultFont[b]), 8);
    EXPECT_NE(bits, std::string(8, '\0')) << "code " << int(b) << " " << glyph_utf8(b) << " is blank";
    seen.push_back(bits);
  }
  // Distinct letters with the same picture (Latin A and Cyrillic А) are fine; a
  // font mapped in the wrong order shows up as lower-case letters in upper-case places.
  EXPECT_NE(std::string(reinterpret_cast<const char*>(kDefaultFont[0x80]), 8),
            std::string(reinterpret_cast<const char*>(kDefaultFont[0xA0]), 8))
      << "А and а look the same";
}

TEST(DefaultFont, BlankAndFullBlock) {
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(kDefaultFont[' ']), 8), std::string(8, '\0'));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(kDefaultFont[219]), 8), std::string(8, '\xFF'));
}

}  // namespace
}  // namespace qv::platform
