// QV_5: the workbench's main program, started as "cd DIR && prog/QV_5".
#include <string>

#include "platform/exec/process.h"
#include "platform/program/program.h"
#include "workbench/qv5.h"
#include "workbench/work_lock.h"

namespace {

// The session, its services given up as it ends.
int run(qv::workbench::State& st) {
  // PrtSc pictures go to the work directory.
  qv::platform::Program program("QV_5", st.cfg.PAT5);
  return qv::workbench::run_workbench(program.services(), st);
}

}  // namespace

int main() {
  using namespace qv;
  workbench::State st;
  platform::fail_writes_past_the_size_limit();
  // Without a sound configuration the program ends before it shows or
  // writes anything; a directory line it must not use is said.
  workbench::ConfigReading config = workbench::read_configuration(st);
  if (config.outcome != workbench::ConfigOutcome::ok) {
    platform::leave(1, config.problem.empty() ? std::string() : "QV_5: " + config.problem);
  }
  // A copied or moved installation's configuration names the old one's
  // directories: its start-up would erase the model in another work directory.
  std::string foreign = workbench::foreign_installation(st.cfg, workbench::running_program_directory());
  if (!foreign.empty()) platform::leave(1, "QV_5: " + foreign);
  // The start-up erases the work directory's model: never under the feet of
  // another workbench that uses it.
  workbench::WorkLock lock;
  std::string in_use = lock.take(st.cfg.PAT5);
  if (!in_use.empty()) platform::leave(1, "QV_5: " + in_use);

  platform::leave(run(st), {});
}
