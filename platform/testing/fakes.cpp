// The test services.
#include "platform/testing/fakes.h"
#include "platform/testing/test_services.h"

namespace qv::platform::testing {

ScriptedKeys& ScriptedKeys::text(std::string_view cp866) {
  // The cast keeps code page 866 letters positive where char is signed: 0xA6 would otherwise be
  // stored as -90, and poll would take it for a callback step.
  for (char c : cp866) script_.push_back({static_cast<unsigned char>(c), {}});
  return *this;
}

ScriptedKeys& ScriptedKeys::ch(uint8_t c) {
  script_.push_back({c, {}});
  return *this;
}

ScriptedKeys& ScriptedKeys::ext(uint8_t scan) {
  script_.push_back({0, {}});
  script_.push_back({scan, {}});
  return *this;
}

ScriptedKeys& ScriptedKeys::then(std::function<void()> fn) {
  script_.push_back({-1, std::move(fn)});
  return *this;
}

// Hands out one key (both bytes of an extended key) per poll, so that a
// program reading keys one at a time sees them arrive as typed.
void ScriptedKeys::poll(std::deque<uint8_t>& out, int timeout_ms) {
  bool ran = false;  // a step may have given what the program waits for (a close request, a click)
  while (!script_.empty() && script_.front().byte < 0) {
    auto fn = std::move(script_.front().fn);
    script_.pop_front();
    fn();
    ran = true;
  }
  if (script_.empty()) {
    if (timeout_ms > 0 && out.empty() && !ran) throw ScriptEnded();
    return;
  }
  uint8_t b = static_cast<uint8_t>(script_.front().byte);
  script_.pop_front();
  out.push_back(b);
  if (b == 0 && !script_.empty() && script_.front().byte >= 0) {
    out.push_back(static_cast<uint8_t>(script_.front().byte));
    script_.pop_front();
  }
}

void ScriptedMouse::stay(int col, int row, int times) {
  for (int i = 0; i < times; ++i) route.emplace_back(col, row);
}

void TestLeave::operator()(int exit_code, std::string_view said) {
  ++calls;
  code = exit_code;
  line = std::string(said);
  if (instead) {
    instead(exit_code, said);
    return;
  }
  throw ProgramLeft{exit_code, line};
}

int RecordingRunner::EXECDOS(std::string_view line, ChildKind kind) {
  calls.push_back({std::string(line), kind});
  return handler ? handler(calls.back().line, kind) : 0;
}

void ScriptedMouse::MOUSEGOTOXY(int col, int row) {
  gotos.emplace_back(col, row);
  // Cells count from 1 and are 8 units wide: column 3 gives x = 16, and MOUSEWHEREXY maps 16 to 23
  // back to 3.
  x = (col - 1) * 8;
  y = (row - 1) * 8;
}

void ScriptedMouse::MOUSEWHEREXY(uint8_t& col, uint8_t& row, uint8_t& buttons) {
  if (!route.empty()) {
    x = (route.front().first - 1) * 8;
    y = (route.front().second - 1) * 8;
    route.pop_front();
  } else if (strict) {
    throw RouteEnded();
  }
  ++readings;
  col = static_cast<uint8_t>(x / 8 + 1);
  row = static_cast<uint8_t>(y / 8 + 1);
  buttons = 0;
}

}  // namespace qv::platform::testing
