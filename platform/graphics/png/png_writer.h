// Pictures of the framebuffer as PNG files (the Print Screen key), and grey
// pictures for tests that read texts back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/graphics/graph.h"

namespace qv::platform {

// A picture of grey levels, 0 black to 255 white, row by row.
struct GreyPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
};

// Writes fb in the VGA palette to path; false with the reason in why.
bool write_png(const std::string& path, const Framebuffer& fb, std::string& why);
// Writes a grey picture to path; false with the reason in why.
bool write_png(const std::string& path, const GreyPicture& pic, std::string& why);
// Writes fb as dir/qv5-NNNN.png with the first number not yet taken, never
// replacing a file; the name written, or empty with the reason in why.
std::string save_screenshot(const std::string& dir, const Framebuffer& fb, std::string& why);
// The line that says what save_screenshot did (UTF-8, at most `width`
// characters): the path written, cut at its start where it is too long, or
// why none was written.
std::string screenshot_line(const std::string& path, const std::string& why, size_t width);
// The width of that line on the terminal's help row, after its first blank.
inline constexpr size_t kPictureLineWidth = 79;

}  // namespace qv::platform
