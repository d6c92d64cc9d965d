// Services of the tests' own: scripted keys, a recording command runner, a
// recording speaker and a scripted mouse.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/keyboard.h"
#include "platform/core/sound.h"
#include "platform/exec/command_runner.h"
#include "platform/graphics/mouse.h"

namespace qv::platform::testing {

// Thrown when a program waits for a key after its script has run out: the test
// then knows where the program stood instead of hanging.
struct ScriptEnded : std::runtime_error {
  ScriptEnded() : std::runtime_error("the key script ran out while the program waited for a key") {}
};

// PC keys typed by a script. Text is typed as characters; key(kUp) etc. as
// extended keys (0 and the scan code).
class ScriptedKeys : public KeyInput {
 public:
  ScriptedKeys& text(std::string_view cp866);
  ScriptedKeys& ch(uint8_t c);
  ScriptedKeys& ext(uint8_t scan);
  // Runs fn when the script reaches this point (to change a file, move the mouse...).
  ScriptedKeys& then(std::function<void()> fn);
  bool empty() const { return script_.empty(); }
  void poll(std::deque<uint8_t>& out, int timeout_ms) override;

 private:
  struct Step {
    int byte;  // -1: run fn
    std::function<void()> fn;
  };
  std::deque<Step> script_;
};

// Remembers every line and its kind; runs a handler of the test's own for each
// (by default nothing), whose result EXECDOS returns.
class RecordingRunner : public CommandRunner {
 public:
  struct Call {
    std::string line;
    ChildKind kind;
  };
  std::vector<Call> calls;
  std::function<int(const std::string&, ChildKind)> handler;
  int EXECDOS(std::string_view line, ChildKind kind) override;
};

// Remembers the tones as (Hz, 0 for NOSOUND).
class RecordingSound : public Sound {
 public:
  std::vector<unsigned> tones;
  void SOUND(unsigned hz) override { tones.push_back(hz); }
  void NOSOUND() override { tones.push_back(0); }
};

// A mouse whose position the test sets (in mouse units).
class ScriptedMouse : public Mouse {
 public:
  bool present = true;
  int x = 0, y = 0;
  bool shown = false;
  std::vector<std::pair<int, int>> gotos;  // cells passed to MOUSEGOTOXY
  bool INITIALIZEMOUSE() override { return present; }
  void SHOWMOUSE() override { shown = true; }
  void HIDEMOUSE() override { shown = false; }
  void MOUSEGOTOXY(int col, int row) override;
  void MOUSEWHEREXY(uint8_t& col, uint8_t& row, uint8_t& buttons) override;
};

}  // namespace qv::platform::testing
