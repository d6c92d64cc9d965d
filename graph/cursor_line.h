// LIN_QV: a measuring cursor line drawn over the picture and taken away
// again, with the pixels beneath it kept in a save block.
#pragma once

#include <optional>

#include "graph/graf.h"
#include "platform/graphics/graph.h"

namespace qv::graph {

// A save block: empty while not obtained.
using CursorBlock = std::optional<platform::Image>;

// show: with allocate a block is obtained for the rectangle (x1,y1)-(x2,y2);
// the pixels there are saved into it and the line is drawn in COLOR3.LL.
// hide (show false): the line is drawn in COLOR3.GR, the saved pixels are put
// back at (x1, y1); with allocate the block is given back. The drawing colour
// is left at the cursor colour. Positions are relative to the viewport.
void LIN_QV(platform::Graph& g, const COLOR_WINDOW& cursor_colours, int x1, int y1, int x2, int y2,
            bool allocate, bool show, CursorBlock& buffer);

}  // namespace qv::graph
