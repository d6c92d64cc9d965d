// Pictures of the framebuffer as PNG files (the Print Screen key).
#pragma once

#include <string>

#include "platform/graphics/graph.h"

namespace qv::platform {

// Writes fb in the VGA palette to path; false with the reason in why.
bool write_png(const std::string& path, const Framebuffer& fb, std::string& why);
// Writes fb as dir/qv5-NNNN.png with the first number not yet taken, never
// replacing a file; the name written, or empty with the reason in why.
std::string save_screenshot(const std::string& dir, const Framebuffer& fb, std::string& why);

}  // namespace qv::platform
