// The mouse as the drawing editor reads it: positions in cells of 8 x 8 mouse
// units (column = x div 8 + 1, row = y div 8 + 1), the mouse units being the
// graphics mode's pixels.
#pragma once

#include <cstdint>

namespace qv::platform {

class Mouse {
 public:
  virtual ~Mouse() = default;
  // True when a mouse is present.
  virtual bool INITIALIZEMOUSE() = 0;
  virtual void SHOWMOUSE() = 0;
  virtual void HIDEMOUSE() = 0;
  virtual void MOUSEGOTOXY(int col, int row) = 0;
  virtual void MOUSEWHEREXY(uint8_t& col, uint8_t& row, uint8_t& buttons) = 0;
};

}  // namespace qv::platform
