// The catalogue reader of the library browser on any bytes of infor.mod, and
// the copy line that a name taken as safe becomes in an installation of a
// real or an extreme length with blanks, read back by the interpreter.
#include "platform/exec/interpreter.h"
#include "tests/fuzz/fuzz_installation.h"
#include "workbench/browser.h"
#include "workbench/lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int b = data[0] % 4;  // a block number: the file's first byte,
  // the installation's shape the second (a blank in it when the byte is odd), the rest its text
  const std::string dir = qv::fuzz::installation_dir(data[1] >> 1, data[1] & 1 ? "home/s/my lab" : "home/s/lab");
  const qv::workbench::Config c = qv::fuzz::installation(dir);
  const std::string path = qv::fuzz::as_file(data + 2, size - 2, "infor.mod");
  const qv::workbench::CatalogueBlock block = qv::workbench::fill_block(path, b);
  qv::fuzz::require(block.number == b, "the block is the one asked for");
  for (const std::string& line : block.lines) {
    qv::fuzz::require(line.size() <= 255, "a catalogue line is a Pascal string");
    if (line.empty() || !qv::workbench::safe_model_name(line)) continue;
    // A safe name gives a copy of exactly that model set, nothing else.
    const auto command = qv::platform::parse_line(qv::workbench::model_copy_line(c, line) + " > nul");
    qv::fuzz::require(command.has_value(), "a safe name makes a line the interpreter reads");
    qv::fuzz::require(command->kind == qv::platform::Command::Kind::copy && command->args.size() == 2,
                      "a safe name makes one copy");
    qv::fuzz::require_file(command->args[0], dir, "models/" + line + ".*", "the copy takes that model's set");
    qv::fuzz::require_file(command->args[1], dir, "work/signal.*", "the copy goes to the current model");
    qv::fuzz::require(command->output && command->output->path == "nul", "its messages go to nul");
  }
  return 0;
}
