// The drawing editor Mouse_qv as a whole: set-up in text mode, drawing in
// graphics mode, the sample file and vorn left in the work directory.
#pragma once

#include "editor/editor.h"
#include "platform/services.h"

namespace qv::editor {

// The exit code after Ctrl+C, as a shell gives it for a program stopped by it.
inline constexpr int kLeftByCtrlC = 130;
// The exit code when the drawing could not be written (the editor said why):
// the model in the work directory is the one from before.
inline constexpr int kNotWritten = 1;

// Runs the editor on the given services; returns the exit code (0, or 1 when
// config.tps cannot be read, no surface can show the canvas or the drawing
// could not be written). Ctrl+C ends it at once through svc.leave, except in
// the writing of a finished drawing. The state is the caller's, so tests can
// look.
int run_mouse_qv(platform::Services& svc, Editor& ed);

}  // namespace qv::editor
