// The catalogue reader of the library browser on any bytes of infor.mod, and
// the copy line that a name taken as safe becomes, read by the interpreter.
#include "platform/exec/interpreter.h"
#include "tests/fuzz/fuzz_support.h"
#include "workbench/browser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int b = data[0] % 4;  // a block number: the file's first byte, the rest its text
  const std::string path = qv::fuzz::as_file(data + 1, size - 1, "infor.mod");
  const qv::workbench::CatalogueBlock block = qv::workbench::fill_block(path, b);
  qv::fuzz::require(block.number == b, "the block is the one asked for");
  for (const std::string& line : block.lines) {
    qv::fuzz::require(line.size() <= 255, "a catalogue line is a Pascal string");
    if (line.empty() || !qv::workbench::safe_model_name(line)) continue;
    // A safe name gives a copy of exactly that model set, nothing else.
    const auto command = qv::platform::parse_line("copy m\\" + line + ".*  w\\signal.* ");
    qv::fuzz::require(command.has_value(), "a safe name makes a line the interpreter reads");
    qv::fuzz::require(command->kind == qv::platform::Command::Kind::copy && command->args.size() == 2 &&
                          command->args[0] == "m/" + line + ".*" && !command->output,
                      "a safe name makes one copy of its own files");
  }
  return 0;
}
