// The command interpreter's line parser on any command line.
#include "platform/exec/interpreter.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto command = qv::platform::parse_line(qv::fuzz::text_of(data, size));
  if (!command) return 0;
  auto plain_word = [](const std::string& w) {
    return !w.empty() && w.find('\\') == std::string::npos && w.find(' ') == std::string::npos;
  };
  for (const std::string& arg : command->args) qv::fuzz::require(plain_word(arg), "a word is non-empty, blank-free, slashed");
  if (command->kind == qv::platform::Command::Kind::program) {
    qv::fuzz::require(plain_word(command->program), "the program word is a plain word");
  }
  if (command->output) qv::fuzz::require(!command->output->path.empty(), "a redirection names a file");
  return 0;
}
