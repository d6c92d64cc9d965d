// The colour reader COLORQV on any bytes of color.qv, line by line and whole.
#include "tests/fuzz/fuzz_support.h"
#include "workbench/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::workbench::TextCursor file{qv::fuzz::text_of(data, size)};
  qv::workbench::COLOR_WINDOW colours{};
  size_t before = file.pos;
  while (qv::workbench::COLORQV(file, colours)) {
    qv::fuzz::require(file.pos > before && file.pos <= size, "each colour line moves the cursor forward");
    before = file.pos;
  }
  (void)qv::workbench::read_colors(file.bytes);
  return 0;
}
