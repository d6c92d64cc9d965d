// Reading a line of text the way Pascal's ReadLn reads it from the CRT: echo at
// the cursor, Backspace rubs out, Enter ends the line.
#pragma once

#include <string>

#include "platform/core/keyboard.h"
#include "platform/text/text_screen.h"

namespace qv::platform {

// Returns the line typed (code page 866, without the Enter), at most 255 characters.
std::string READLN(Crt& crt, Keyboard& keys);

}  // namespace qv::platform
