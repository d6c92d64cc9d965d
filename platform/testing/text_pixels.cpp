// Texts compared pixel by pixel in their box.
#include "platform/testing/text_pixels.h"

#include "platform/core/cp866.h"

namespace qv::platform::testing {

std::string text_difference(const Framebuffer& fb, Graph& scratch, int x, int y, std::string_view text, int colour) {
  scratch.SETCOLOR(colour);
  scratch.OUTTEXTXY(x, y, text);
  const Framebuffer& want = scratch.framebuffer();
  const int w = scratch.TEXTWIDTH(text), h = scratch.TEXTHEIGHT(text);
  // Counts the pixels the text sets on scratch, since a text of spaces would otherwise agree with
  // any fb that lacks the colour there.
  int lit = 0;
  // The box is cut at the right and bottom edges of fb, so a text running past them is compared as
  // far as fb reaches.
  for (int yy = y; yy < y + h && yy < fb.height; ++yy) {
    for (int xx = x; xx < x + w && xx < fb.width; ++xx) {
      const bool expected = want.at(xx, yy) == colour;
      lit += expected;
      if (expected != (fb.at(xx, yy) == colour)) {
        return "\"" + cp866_to_utf8(text) + "\" differs at (" + std::to_string(xx) + ", " + std::to_string(yy) + ")";
      }
    }
  }
  return lit == 0 ? "\"" + cp866_to_utf8(text) + "\" sets no pixel" : std::string();
}

}  // namespace qv::platform::testing
