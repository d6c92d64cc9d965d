// qv5-models: the teacher's command for the class's models, beside the
// workbench's programs in the installation it belongs to.
#include <cstdio>
#include <string>
#include <vector>

#include "workbench/class_models.h"

int main(int argc, char** argv) {
  using namespace qv::workbench;
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string out, err;
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(class_models_usage().c_str(), stdout);
    return 0;
  }
  Config c;
  if (auto why = class_installation(running_program_directory(), QV_CLASS_MODELS, c)) {
    std::fprintf(stderr, "qv5-models: %s\n", why->c_str());
    return 1;
  }
  int status = run_class_models(args, c, invoking_user(), out, err);
  std::fputs(out.c_str(), stdout);
  std::fputs(err.c_str(), stderr);
  return status;
}
