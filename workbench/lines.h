// The command lines QV_5 runs, built as the programs have always built them:
// a path that holds a blank (or a quote or ">") is quoted so that it stays one
// word for the interpreter; any other line is exactly the historic one.
// Nothing is cut: a cut path would name another file.
#pragma once

#include <string>
#include <string_view>

#include "workbench/config.h"

namespace qv::workbench {

// Start-up: "erase W\signal.*  > nul", the frame, the colours into tp.dat, the demo set.
std::string erase_model_line(const Config& c);
std::string frame_copy_line(const Config& c);
std::string colours_copy_line(const Config& c);
std::string demo_copy_line(const Config& c);
// Help: "P\look P\help.ctx".
std::string help_line(const Config& c);
// Edit: "ne W\signal.inc"; "T\tpc  W\signal.pas > W\tp.dat".
std::string edit_line(const Config& c);
std::string compile_line(const Config& c);
// "W\signal" + arguments + "W", the arguments with their blanks (" 10 ", "  1 ").
std::string model_run_line(const Config& c, std::string_view arguments);
// Load: "copy M\name.*  W\signal.* " for a catalogue name; "P\Mouse_qv".
std::string model_copy_line(const Config& c, std::string_view name);
std::string mouse_line(const Config& c);
// Load of a class's model: "copy C\name.*  W\signal.* ", C the directory of line 9.
std::string class_copy_line(const Config& c, std::string_view name);
// Load of a model of the student's own: "copy W\history\entry\signal.*  W\signal.* ".
std::string history_copy_line(const Config& c, std::string_view entry);

}  // namespace qv::workbench
