// Reading a text back from a framebuffer: the same text drawn on a surface of
// the test's own must set the same pixels.
#pragma once

#include <string>
#include <string_view>

#include "platform/graphics/graph.h"

namespace qv::platform::testing {

// Where fb differs from `text` (code page 866) drawn in `colour` at (x, y) on
// `scratch`, a surface started in the same mode with the same font and
// nothing drawn yet: the first pixel of the text's box that has that colour
// in one and not in the other, said in a sentence. Empty when they agree; a
// text that sets no pixel at all is a difference too.
std::string text_difference(const Framebuffer& fb, Graph& scratch, int x, int y, std::string_view text, int colour);

}  // namespace qv::platform::testing
