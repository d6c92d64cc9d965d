// The cursor line with its save block.
#include "graph/cursor_line.h"

#include <cassert>

namespace qv::graph {

// Shows and hides a cursor line in pairs; a hide must repeat the coordinates of its show, since
// the block restores only that rectangle.
void LIN_QV(platform::Graph& g, const COLOR_WINDOW& cursor_colours, int x1, int y1, int x2, int y2,
            bool allocate, bool show, CursorBlock& buffer) {
  if (show) {
    if (allocate) buffer.emplace();
    assert(buffer && "LIN_QV: a cursor is shown again without a save block; show it first with allocate");
    // Saved before drawing, or the block would hold the cursor itself.
    g.GETIMAGE(x1, y1, x2, y2, *buffer);
    g.SETCOLOR(cursor_colours.LL);
    g.LINE(x1, y1, x2, y2);
    return;
  }
  assert(buffer && "LIN_QV: a cursor is hidden that was never shown");
  g.SETCOLOR(cursor_colours.GR);
  g.LINE(x1, y1, x2, y2);
  g.PUTIMAGE(x1, y1, *buffer, platform::NORMALPUT);
  if (allocate) buffer.reset();
}

}  // namespace qv::graph
