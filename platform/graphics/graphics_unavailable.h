// What a program says when no surface can show its graphics: one line at the
// bottom of the text screen, held until the user has pressed a key.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/keyboard.h"
#include "platform/text/text_screen.h"

namespace qv::platform {

// The line as shown (code page 866, at most 78 characters): the reason that
// the surface gave (UTF-8, naming what is missing) and the key to press.
std::string graphics_unavailable_line(std::string_view reason_utf8);

// Writes that line in white on red across row 25, waits for a key, and puts
// the window, the attribute and the cursor back as they were.
void say_graphics_unavailable(Crt& crt, Keyboard& keys, std::string_view reason_utf8);

}  // namespace qv::platform
