// The command interpreter's line parser on any command line, and its quoting:
// any text made a word by dos_word is read back as exactly that one word.
#include <algorithm>

#include "platform/exec/interpreter.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = qv::fuzz::text_of(data, size);
  const auto command = qv::platform::parse_line(text);
  if (command) {
    auto slashed = [](const std::string& w) { return w.find('\\') == std::string::npos; };
    for (const std::string& arg : command->args) qv::fuzz::require(slashed(arg), "a word has no backslash");
    if (command->kind == qv::platform::Command::Kind::program) {
      qv::fuzz::require(slashed(command->program), "the program word has no backslash");
    }
  }
  std::string word(text);
  std::replace(word.begin(), word.end(), '\\', '/');
  const auto quoted = qv::platform::parse_line("prog " + qv::platform::dos_word(text) + " next");
  qv::fuzz::require(quoted && quoted->kind == qv::platform::Command::Kind::program && !quoted->output &&
                        quoted->args == std::vector<std::string>{word, "next"},
                    "dos_word makes any text one word that reads back as itself");
  return 0;
}
