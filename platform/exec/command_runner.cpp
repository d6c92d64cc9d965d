// EXC and its messages.
#include "platform/exec/command_runner.h"

namespace qv::platform {

std::string exc_message(int result) {
  switch (result) {
    case -1: return "Insufficient memory to store free list";
    case -2: return "DOS setblock error before EXEC call";
    case -3: return "DOS setblock error after EXEC call";
    case -4: return "Insufficient memory to run DOS command";
    // Takes every other number, so -5 would read "DOS reports error code of -5"; EXC returns
    // before asking about 0.
    default: return "DOS reports error code of " + std::to_string(result);
  }
}

int EXC(CommandRunner& runner, Crt& crt, std::string_view line, ChildKind kind,
        const std::function<void()>& on_failure) {
  int result = runner.EXECDOS(line, kind);
  if (result == 0) return 0;
  // Written before on_failure runs, so the message is already out when the callback acts; an empty
  // callback is skipped.
  crt.writeln(exc_message(result));
  if (on_failure) on_failure();
  return result;
}

}  // namespace qv::platform
