// The services a program takes from the platform, passed to its modules by
// reference so that a test can hand in services of its own.
#pragma once

#include <string_view>

#include "platform/core/clock.h"
#include "platform/core/keyboard.h"
#include "platform/core/sound.h"
#include "platform/exec/command_runner.h"
#include "platform/graphics/graph.h"
#include "platform/graphics/mouse.h"
#include "platform/text/text_screen.h"

namespace qv::platform {

// How a program ends on its ordinary ways out (drawing before a good
// graphics start, Ctrl+C in the drawing editor): its terminal given back, the
// line (unless empty) on standard error, the process ended with the code.
// The programs' own never returns; a test's may, and the module then
// returns at once.
class Leave {
 public:
  virtual ~Leave() = default;
  virtual void operator()(int code, std::string_view line) = 0;
};

struct Services {
  Crt& crt;
  Keyboard& keys;
  Clock& clock;
  Sound& sound;
  CommandRunner& runner;
  Graph& graph;
  Mouse& mouse;
  Leave& leave;
};

}  // namespace qv::platform
