// What the drawing editor leaves in the work directory: the sample file of the
// drawn signal, and vorn installed as the current model program.
#pragma once

#include <array>
#include <string>

#include "editor/editor.h"
#include "platform/services.h"

namespace qv::editor {

// PAT5 + "\signal.dat" with TA, the samples, MAX = Um and MIN = -Um (twice).
// Its failures are not looked at: the old file, if any, stays.
void write_samples(const Editor& ed);

// The three copy lines: vorn as signal.exe, vorn.pas as signal.inc and signal.pas.
std::array<std::string, 3> vorn_copy_lines(const std::string& PAT1, const std::string& PAT5);
// Runs them, each through EXC as a console child.
void install_vorn(platform::Services& svc, const Editor& ed);

// The closing message and the wait for the blank (or the close button).
void say_goodbye(platform::Services& svc, const Editor& ed);

}  // namespace qv::editor
