// The key buffer: extended keys, GETKEY codes, waiting without taking, a
// surface's close requests, Ctrl+C as "leave now".
#include "platform/core/keyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

TEST(Keyboard, ACloseRequestEndsTheWaitAndComesBeforeTheKeys) {
  testing::ScriptedKeys script;
  Keyboard keys;
  keys.attach(&script);
  const auto close = [&keys](CloseRequest why) { return [&keys, why] { keys.request_close(why); }; };
  // Asked for while the screen waits: the wait ends without a key.
  script.then(close(CloseRequest::close_requested)).ext(kUp).ch('x');
  EXPECT_FALSE(keys.wait_for_key_or_close());
  KeyOrClose first = read_key_or_close(keys);
  EXPECT_EQ(first.key, 0);
  EXPECT_EQ(first.close, CloseRequest::close_requested);
  EXPECT_EQ(keys.take_close_request(), CloseRequest::none) << "taken by the read";
  KeyOrClose up = read_key_or_close(keys);
  EXPECT_EQ(up.key, kKeyUp);
  EXPECT_EQ(up.close, CloseRequest::none);
  // The keys of the text screen know nothing of it: GETKEY reads on.
  keys.request_close(CloseRequest::close_requested);
  EXPECT_EQ(GETKEY(keys), 'x');
  // A lost display is not undone by a later close, and outranks an earlier one.
  keys.request_close(CloseRequest::display_lost);
  keys.request_close(CloseRequest::close_requested);
  EXPECT_EQ(keys.take_close_request(), CloseRequest::display_lost);
  keys.request_close(CloseRequest::close_requested);
  keys.request_close(CloseRequest::display_lost);
  EXPECT_EQ(read_key_or_close(keys).close, CloseRequest::display_lost);
  EXPECT_THROW(read_key_or_close(keys), testing::ScriptEnded) << "nothing waits any more";
}

// With several inputs, each has its look before any of them waits: the
// window presents the frame the program drew before the terminal's slice of
// the wait begins.
TEST(Keyboard, EveryInputLooksBeforeAnyWaits) {
  std::vector<std::string> calls;
  class Logged : public KeyInput {
   public:
    // Gives a key at every key_every-th poll (0: never).
    Logged(std::string name, std::vector<std::string>& calls, int key_every)
        : name_(std::move(name)), calls_(calls), key_every_(key_every) {}
    void poll(std::deque<uint8_t>& out, int timeout_ms) override {
      calls_.push_back(name_ + (timeout_ms > 0 ? " waits" : " looks"));
      if (key_every_ > 0 && ++polls_ % key_every_ == 0) out.push_back('k');
    }

   private:
    std::string name_;
    std::vector<std::string>& calls_;
    int key_every_, polls_ = 0;
  };
  Logged terminal("terminal", calls, 0), window("window", calls, 3);
  Keyboard keys;
  keys.attach(&terminal);
  keys.attach(&window);
  EXPECT_EQ(keys.READKEY(), 'k');
  const std::vector<std::string> want = {"terminal looks", "window looks", "terminal waits", "window waits",
                                         "terminal looks", "window looks"};
  EXPECT_EQ(calls, want);
  // A close request that the text screen does not read still leaves it waiting, not spinning.
  keys.request_close(CloseRequest::close_requested);
  calls.clear();
  EXPECT_EQ(keys.READKEY(), 'k');
  EXPECT_EQ(calls, want);
}

struct Interrupted {};

TEST(Keyboard, CtrlCWithAHandlerLeavesAtOnceAndIsAKeyWithout) {
  // Typed between other keys: the handler runs as it arrives, the keys before
  // it that were still waiting go with it.
  testing::ScriptedKeys script;
  script.ch('a').ch('b').ch(kKeyCtrlC).ch('c');
  Keyboard keys;
  keys.attach(&script);
  int calls = 0;
  keys.on_interrupt([&] { ++calls; });
  keys.wait_for_key();
  keys.pump(0);
  keys.pump(0);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(keys.READKEY(), 'c') << "a handler that returns: reading goes on without Ctrl+C";

  // The scan code 3 of an extended key is no Ctrl+C; pushed keys count too.
  keys.on_interrupt([] { throw Interrupted{}; });
  keys.push(0);
  keys.push(kKeyCtrlC);
  EXPECT_EQ(keys.READKEY(), 0);
  EXPECT_EQ(keys.READKEY(), kKeyCtrlC);
  EXPECT_THROW(keys.push(kKeyCtrlC), Interrupted);
  EXPECT_FALSE(keys.KEYPRESSED());

  keys.on_interrupt(nullptr);
  script.ch(kKeyCtrlC);
  EXPECT_EQ(GETKEY(keys), kKeyCtrlC);
}

}  // namespace
}  // namespace qv::platform
