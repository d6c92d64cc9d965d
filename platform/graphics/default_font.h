// The 8 x 8 default font of the graphics surface, in code page 866 order: row
// 0 at the top, the leftmost pixel in the highest bit. Generated at build time.
#pragma once

#include <cstdint>

namespace qv::platform {

extern const uint8_t kDefaultFont[256][8];

}  // namespace qv::platform
