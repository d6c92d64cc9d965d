// Mouse_qv: the drawing editor, started by the workbench as a full-screen child
// in the installation directory (where config.tps lies).
#include <string>

#include "editor/mouse_qv.h"
#include "platform/exec/process.h"
#include "platform/program/program.h"
#include "workbench/config.h"

namespace {

// The editor's run, its services given up as it ends. PrtSc saves into the
// work directory; without a configuration the canvas never opens.
int run(const std::string& pictures) {
  qv::platform::Program program("Mouse_qv", pictures);
  qv::editor::Editor ed;
  return qv::editor::run_mouse_qv(program.services(), ed);
}

}  // namespace

int main() {
  using namespace qv;
  platform::fail_writes_past_the_size_limit();
  // A directory line it must not build paths from ends the editor before it
  // takes the terminal, so that the line saying why stays readable. A missing
  // configuration is said on the set-up screen instead.
  workbench::Config probe;
  workbench::ConfigReading config = workbench::read_config(probe);
  if (config.outcome == workbench::ConfigOutcome::bad_directory) platform::leave(1, "Mouse_qv: " + config.problem);
  // Nor may it draw into another installation's work directory.
  std::string foreign = config.outcome == workbench::ConfigOutcome::ok
                            ? workbench::foreign_installation(probe, workbench::running_program_directory())
                            : std::string();
  if (!foreign.empty()) platform::leave(1, "Mouse_qv: " + foreign);
  platform::leave(run(config.outcome == workbench::ConfigOutcome::ok ? probe.PAT5 : "."), {});
}
