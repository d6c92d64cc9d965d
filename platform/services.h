// The services a program takes from the platform, passed to its modules by
// reference so that a test can hand in services of its own.
#pragma once

#include "platform/core/clock.h"
#include "platform/core/keyboard.h"
#include "platform/core/sound.h"
#include "platform/exec/command_runner.h"
#include "platform/graphics/graph.h"
#include "platform/graphics/mouse.h"
#include "platform/text/text_screen.h"

namespace qv::platform {

struct Services {
  Crt& crt;
  Keyboard& keys;
  Clock& clock;
  Sound& sound;
  CommandRunner& runner;
  Graph& graph;
  Mouse& mouse;
};

}  // namespace qv::platform
