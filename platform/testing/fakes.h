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
  // What the last line's program is said to have ended with, and written to
  // standard error.
  int status = 0;
  std::string errors;
  int EXECDOS(std::string_view line, ChildKind kind) override;
  int last_exit_status() const override { return status; }
  std::string last_error_output() const override { return errors; }
};

// Remembers the tones as (Hz, 0 for NOSOUND).
class RecordingSound : public Sound {
 public:
  std::vector<unsigned> tones;
  void SOUND(unsigned hz) override { tones.push_back(hz); }
  void NOSOUND() override { tones.push_back(0); }
};

// Thrown when the mouse has been read more often than its route foresaw.
struct RouteEnded : std::runtime_error {
  RouteEnded() : std::runtime_error("the mouse route ran out while the program still read the mouse") {}
};

// A mouse whose position the test sets (in mouse units), or whose every
// reading takes the next cell of a route; with the route used up it stays
// where it is, or stops the test when `strict`.
class ScriptedMouse : public Mouse {
 public:
  bool present = true;
  int x = 0, y = 0;
  bool shown = false;
  std::vector<std::pair<int, int>> gotos;  // cells passed to MOUSEGOTOXY
  std::deque<std::pair<int, int>> route;   // cells (column, row) from 1
  bool strict = false;
  int readings = 0;
  bool INITIALIZEMOUSE() override { return present; }
  void SHOWMOUSE() override { shown = true; }
  void HIDEMOUSE() override { shown = false; }
  void MOUSEGOTOXY(int col, int row) override;
  void MOUSEWHEREXY(uint8_t& col, uint8_t& row, uint8_t& buttons) override;
  // A route of the same cell, `times` readings long.
  void stay(int col, int row, int times);
};

}  // namespace qv::platform::testing
