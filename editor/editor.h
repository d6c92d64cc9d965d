// The program-wide state of the drawing editor Mouse_qv: the settings chosen in
// text mode and the samples and pen of the drawing.
#pragma once

#include <array>
#include <cstdint>

#include "platform/graphics/scale.h"
#include "signal_processing/signal.h"
#include "workbench/config.h"

namespace qv::editor {

// The canvas in logical units of the 640 x 350 layout: one column per sample
// over Ta, the zero line in the middle, the pen kept below the top dots.
inline constexpr int16_t kLeftColumn = 58;
inline constexpr int16_t kRightColumn = 570;
inline constexpr int16_t kZeroRow = 175;
inline constexpr int16_t kTopRow = 2;
inline constexpr int16_t kBottomRow = 349;
// The pen reaching a column beyond this opens the end-of-line dialogue.
inline constexpr int16_t kEndColumn = 568;
// The mouse cell where the drawing starts (the point (58, 165)).
inline constexpr uint8_t kStartCellX = 7;
inline constexpr uint8_t kStartCellY = 13;

struct Editor {
  // Set-up: the directories (PAT1, PAT4 and PAT5 are used) and the choices.
  workbench::Config config;
  bool MOUSE_MODE = true;  // the mouse moves the pen; else the arrow keys
  bool TIME_B = true;      // the user moves along the time axis; else one column per step
  long double TA = 1;      // analysis time in ms
  long double UM = 0;      // amplitude: 175 rows above the zero line

  // Drawing: X[n - 1] holds sample n.
  std::array<long double, sp::kSamples> X{};
  int16_t X1 = kLeftColumn, Y1 = kZeroRow;  // the pen
  int16_t X2 = kLeftColumn, Y2 = kZeroRow;  // the next point
  uint8_t MOUSEX = kStartCellX, MOUSEY = kStartCellY;
  int16_t GRDR = 0, GRMOD = 0;
  platform::Scale scale;
  // The mouse was chosen but none answered: the keys draw instead.
  bool mouse_missing = false;
  // The close button was pressed while the pen drew: the drawing ended there.
  bool closed_while_drawing = false;
};

}  // namespace qv::editor
