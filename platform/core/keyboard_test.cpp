// The key buffer: extended keys, GETKEY codes, waiting without taking.
#include "platform/core/keyboard.h"

#include <gtest/gtest.h>

#include "platform/testing/fakes.h"

namespace qv::platform {
namespace {

TEST(Getkey, GivesCharactersAndExtendedKeysAsTheProgramsReadThem) {
  testing::ScriptedKeys script;
  script.ch('a').ext(kUp).ch(13).ext(200).ext(kLeft).ch(27);  // scan 200 > 127 is skipped
  Keyboard keys;
  keys.attach(&script);
  EXPECT_EQ(GETKEY(keys), 'a');
  EXPECT_EQ(GETKEY(keys), kKeyUp);
  EXPECT_EQ(GETKEY(keys), 13);
  EXPECT_EQ(GETKEY(keys), kKeyLeft);
  EXPECT_EQ(GETKEY(keys), 27);
  EXPECT_THROW(GETKEY(keys), testing::ScriptEnded);
}

TEST(Keyboard, WaitingForAKeyLeavesItInTheBuffer) {
  testing::ScriptedKeys script;
  script.ch(' ');
  Keyboard keys;
  keys.attach(&script);
  keys.wait_for_key();
  EXPECT_TRUE(keys.KEYPRESSED());
  EXPECT_EQ(keys.READKEY(), ' ');
  EXPECT_FALSE(keys.KEYPRESSED());
}

TEST(Keyboard, ExtendedKeyArrivesAsZeroThenScanCode) {
  Keyboard keys;
  keys.push(0);
  keys.push(kDown);
  EXPECT_EQ(keys.READKEY(), 0);
  EXPECT_EQ(keys.READKEY(), kDown);
}

}  // namespace
}  // namespace qv::platform
