// What the drawing editor leaves in the work directory: the sample file of the
// drawn signal, and vorn installed as the current model program.
#pragma once

#include <array>
#include <string>

#include "editor/editor.h"
#include "platform/services.h"

namespace qv::editor {

// PAT5 + "\signal.dat" with TA, the samples, MAX = Um and MIN = -Um (twice).
// 0 once it is written whole; else the errno of the failure, and the old
// file, if any, stays as it was.
int write_samples(const Editor& ed);

// Why the samples could not be written, in a few Russian words (errno).
std::string write_failure_reason(int error);
// A sample file that could not be written, said on the canvas above the
// closing message: the drawing is lost and the model in the work directory
// stays as it was, since vorn is not installed without the drawn samples.
void say_not_written(platform::Services& svc, const Editor& ed, int error);

// The three copy lines: vorn as signal.exe, vorn.pas as signal.inc and signal.pas.
std::array<std::string, 3> vorn_copy_lines(const std::string& PAT1, const std::string& PAT5);
// Runs them, each through EXC as a console child.
void install_vorn(platform::Services& svc, const Editor& ed);

// The closing message and the wait for the blank (or the close button).
void say_goodbye(platform::Services& svc, const Editor& ed);

}  // namespace qv::editor
