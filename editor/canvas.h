// The graphics phase of the drawing editor: the canvas, the drawing steps in
// their four modes, the end-of-line dialogue with its undo, and the redraw.
#pragma once

#include <string_view>

#include "editor/editor.h"
#include "platform/graphics/graph.h"
#include "platform/services.h"

namespace qv::editor {

// Starts the graphics surface and takes the scale from its size; false when
// no surface could be opened (Graph::failure_reason says why).
bool start_graphics(platform::Graph& graph, Editor& ed);

// The canvas: frame, the dotted grids of tenths of Um and eighths of Ta, the
// time axis with its arrow head, labels and ticks. The unit is written with a
// Latin m on the first drawing and a Cyrillic one on every redraw.
void draw_canvas(platform::Graph& graph, const platform::Scale& scale, long double TA, bool first);

// The value of a row: zero on row 175, Um on row 0, -(y - 175) * Um / 175.
long double row_value(int y, long double um);
// The row that shows a sample (the inverse of row_value, rounded halves to
// even), kept within the pen's rows 2 ... 349; the zero line when Um is 0.
int16_t sample_row(long double x, long double um);
// An axis label: the value passed through a 48-bit real, two decimals.
std::string axis_label(long double value);

// Sets up the pen, the mouse and the samples for a fresh drawing.
void start_drawing(platform::Services& svc, Editor& ed);
// Steps 4 ... 7 of a step on the point (X2, Y2): clamp, line, samples, pen.
void draw_to_next_point(platform::Graph& graph, Editor& ed);

enum class LineEnd { finished, undone };
// The dialogue at the right end: Esc undoes an eighth (any number of times),
// the blank either ends the drawing or, after an undo, redraws the canvas and
// the line up to the pen.
LineEnd end_of_line(platform::Services& svc, Editor& ed);

// The whole drawing: canvas, start, steps and dialogues until it has ended,
// at the right end or by the window's close button (the pen stays put and the
// samples are kept as drawn). At the dialogue the close button is the blank.
void run_drawing(platform::Services& svc, Editor& ed);

}  // namespace qv::editor
