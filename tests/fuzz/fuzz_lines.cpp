// Every command line that QV_5 and Mouse_qv build, for an installation
// directory made of any bytes and of real and extreme lengths, read back by
// the interpreter: each names only the files of the installation it means,
// whole, and runs what it means to run.
#include <vector>

#include "editor/output.h"
#include "platform/exec/interpreter.h"
#include "tests/fuzz/fuzz_installation.h"
#include "workbench/lines.h"

namespace {

using qv::platform::Command;
using Kind = Command::Kind;

struct Expected {
  Kind kind;
  const char* program;                    // relative to the installation, "ne", or "" for a built-in
  std::vector<const char*> files;         // the arguments that are files of the installation
  std::vector<const char*> plain;         // the other arguments, after the files
  const char* output;                     // "nul", a file of the installation, or nullptr
};

void check(const std::string& line, const std::string& dir, const Expected& e) {
  using qv::fuzz::require;
  const auto command = qv::platform::parse_line(line);
  require(command.has_value(), "a built line parses");
  require(command->kind == e.kind, "a built line is the command it was built as");
  if (e.kind == Kind::program) {
    if (std::string_view(e.program) == "ne") {
      require(command->program == "ne", "the editor is found through PATH");
    } else {
      qv::fuzz::require_file(command->program, dir, e.program, "the program is the installation's own");
    }
  }
  require(command->args.size() == e.files.size() + e.plain.size(), "a built line has exactly its arguments");
  for (size_t i = 0; i < e.files.size(); ++i) {
    qv::fuzz::require_file(command->args[i], dir, e.files[i], "an argument is a file of the installation");
  }
  for (size_t i = 0; i < e.plain.size(); ++i) require(command->args[e.files.size() + i] == e.plain[i], "a plain argument");
  if (e.output == nullptr) {
    require(!command->output, "a line without a redirection has none");
  } else if (std::string_view(e.output) == "nul") {
    require(command->output && command->output->path == "nul" && !command->output->append, "> nul");
  } else {
    require(command->output && !command->output->append, "a redirection");
    qv::fuzz::require_file(command->output->path, dir, e.output, "the redirection's file is the installation's");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string dir = qv::fuzz::installation_dir(data[0], qv::fuzz::text_of(data + 1, size - 1));
  const qv::workbench::Config c = qv::fuzz::installation(dir);
  using namespace qv::workbench;
  check(erase_model_line(c), dir, {Kind::erase, "", {"work/signal.*"}, {}, "nul"});
  check(frame_copy_line(c), dir, {Kind::copy, "", {"models/signal.pas", "work/signal.pas"}, {}, "nul"});
  check(colours_copy_line(c), dir, {Kind::copy, "", {"prog/color.qv", "work/tp.dat"}, {}, "nul"});
  check(demo_copy_line(c), dir, {Kind::copy, "", {"models/demo.*", "work/signal.*"}, {}, "nul"});
  check(help_line(c), dir, {Kind::program, "prog/look", {"prog/help.ctx"}, {}, nullptr});
  check(edit_line(c), dir, {Kind::program, "ne", {"work/signal.inc"}, {}, nullptr});
  check(compile_line(c), dir, {Kind::program, "tp/tpc", {"work/signal.pas"}, {}, "work/tp.dat"});
  check(model_copy_line(c, "am_tone") + " > nul", dir, {Kind::copy, "", {"models/am_tone.*", "work/signal.*"}, {}, "nul"});
  check(mouse_line(c) + " > nul", dir, {Kind::program, "prog/Mouse_qv", {}, {}, "nul"});
  const auto vorn = qv::editor::vorn_copy_lines(c.PAT1, c.PAT5);
  check(vorn[0], dir, {Kind::copy, "", {"prog/vorn", "work/signal.exe"}, {}, "nul"});
  check(vorn[1], dir, {Kind::copy, "", {"prog/vorn.pas", "work/signal.inc"}, {}, "nul"});
  check(vorn[2], dir, {Kind::copy, "", {"prog/vorn.pas", "work/signal.pas"}, {}, "nul"});
  // The model program, told Ta and the work directory itself.
  for (const char* ta : {"  1 ", " 20 "}) {
    const auto run = qv::platform::parse_line(model_run_line(c, ta));
    qv::fuzz::require(run && run->kind == Kind::program && !run->output, "a model run is a program");
    qv::fuzz::require_file(run->program, dir, "work/signal", "the model program is the work directory's");
    qv::fuzz::require(run->args.size() == 2 && " " + run->args[0] + " " == std::string(ta).substr(ta[1] == ' ' ? 1 : 0) &&
                          run->args[1] == qv::fuzz::slashed(c.PAT5),
                      "the model is told Ta and the work directory whole");
  }
  return 0;
}
