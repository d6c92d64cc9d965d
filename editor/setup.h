// The text-mode set-up of the drawing editor: the configuration, the menu of
// cursor mode, time mode and Ta, the amplitude prompt and the wait for a blank.
#pragma once

#include <string_view>

#include "editor/editor.h"
#include "platform/services.h"
#include "platform/text/menu.h"

namespace qv::editor {

// Menu codes of the set-up menu.
enum SetupCode : int32_t {
  kCodeCursorBox = 1, kCodeKeyboard = 2, kCodeMouse = 3,
  kCodeTimeBox = 4, kCodeTimeAuto = 5, kCodeTimeUser = 6,
  kCodeTaBox = 7, kCodeTa1 = 8, kCodeTa2 = 9, kCodeTa5 = 10, kCodeTa10 = 11, kCodeTa20 = 12,
  kCodeStart = 13,
};

// Builds the set-up menu (four boxes) and highlights the first item of each.
platform::MenuHandle INITMENU();

// Applies one menu code to the settings; true when the drawing is to start.
bool apply_setup_code(int32_t code, Editor& ed);

// Pascal's Val for the Um text: leading blanks, an optional sign, digits with an
// optional point (a digit or the point at least), an optional exponent (E or e,
// an optional sign, digits), and nothing after. Returns 0 and sets um, or the
// position (from 1) of the first character that does not fit, past the end
// when the text stops too early; um is then left alone.
int convert_um(std::string_view S, long double& um);

// The whole set-up: configuration, menu loop, amplitude, blank. Returns the
// result of reading config.tps; the settings and UM are left in ed.
bool run_setup(platform::Services& svc, Editor& ed);

}  // namespace qv::editor
