// What a program is handed, as the tests hand it: the text screen, scripted
// keys, a virtual clock, a recording speaker and runner, a framebuffer with
// no window, a scripted mouse, and a way out that tells the test.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/core/clock.h"
#include "platform/core/keyboard.h"
#include "platform/graphics/graph.h"
#include "platform/graphics/null_backend.h"
#include "platform/services.h"
#include "platform/testing/fakes.h"
#include "platform/text/text_screen.h"

namespace qv::platform::testing {

// What the module under test would have ended the program with.
struct ProgramLeft {
  int code = 0;
  std::string line;
};

// Remembers the last way out taken; then throws ProgramLeft, or calls
// `instead` when the test has set it (and the module returns at once).
class TestLeave : public Leave {
 public:
  std::function<void(int code, std::string_view line)> instead;
  int calls = 0;
  int code = -1;
  std::string line;
  void operator()(int exit_code, std::string_view said) override;
};

struct TestServices {
  TestServices() { keyboard.attach(&keys); }
  TestServices(const TestServices&) = delete;
  TestServices& operator=(const TestServices&) = delete;

  // At this point of the key script the surface asks to close (its close
  // button, or its display gone: then the backend has lost it too).
  void close_here(CloseRequest why = CloseRequest::close_requested) {
    keys.then([this, why] {
      if (why == CloseRequest::display_lost) backend.lost = "графический дисплей потерян";
      keyboard.request_close(why);
    });
  }

  TextScreen screen;
  Crt crt{screen};
  Keyboard keyboard;
  ScriptedKeys keys;
  VirtualClock clock;
  RecordingSound sound;
  RecordingRunner runner;
  NullBackend backend;
  TestLeave leave;
  // Drawing before a good start takes the way out with the code alone.
  Graph graph{backend, crt, [this](int code) { leave(code, {}); }};
  ScriptedMouse mouse;
  Services services{crt, keyboard, clock, sound, runner, graph, mouse, leave};
};

}  // namespace qv::platform::testing
