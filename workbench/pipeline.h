// The model's build-and-run pipeline: Edit (editor, compiler, error scan, run),
// the Ta items, the run again, and the in-place Ta field.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/services.h"
#include "workbench/config.h"

namespace qv::workbench {

struct State;

// True when the listing holds "Error" as the scan reads it: an "E" starts a
// comparison with "rror", and the first character that does not match is
// consumed by it (so "EError" holds none).
bool scan_for_error(std::string_view listing);

// Round(x) (halves to even) as Str writes it, right-aligned in width (0: no
// blanks). A value that no whole number of the model's argument can hold
// gives "0", which the model takes as Ta = 0.
std::string round_text(long double x, int width);

// Why the editor failed, in lines for report_child_failure, where the
// workbench can tell: ne missing from PATH (and the Debian package that
// brings it), a terminal type it cannot work with, else its exit status.
std::vector<std::string> editor_failure(int status);

// Builds the work directory's source: compiles, scans tp.dat into FLAG_E,
// runs the model with the current TA when the build is clean. True when the
// model ran to its end.
bool build_model(platform::Services& sv, State& st);
// Code 2: clears FLAG_E, edits signal.inc, compiles, scans tp.dat, runs the
// model when the build is clean; sets FLAG_EXE. A source that the editor
// changed and that then failed to build or run leaves the samples of the
// model before it (samples_of_earlier_model); a run to its end clears that.
void EDIT(platform::Services& sv, State& st);
// Code 3: runs the model again with the current TA (two-character field).
void RUN_AGAIN(platform::Services& sv, State& st);
// Codes 8 to 12: TA 1, 2, 5, 10 or 20 ms, the Ta field in place, the run,
// and the samples read back from signal.dat without a rebuild of the screen.
void TA_ITEM(platform::Services& sv, State& st, int32_t code);
// Writes TA into the Ta field of the status window in place; clears FLAG_M.
void update_ta_field(platform::Crt& crt, State& st);

// Whether the work directory's model program is the pass-through program,
// as the drawing editor copies it there (signal.exe the same as PAT1\vorn).
bool pass_through_in_place(const Config& c);
// The line after a model run that ended with this status: its run-time
// error code, or a stop by Ctrl+C or by a limit said as such (lab_limits: the
// workbench runs under a lab's limits, whose kill a SIGKILL is); the samples
// shown are the previous ones.
std::string run_failure_text(int status, bool lab_limits = false);

// Runs a model line as a console child. While it runs longer than a second
// (and is not vorn, which waits for its key) the help row says that the
// model runs and that Ctrl+C stops it. When the model ends with a non-zero
// status (a run-time error, or stopped with Ctrl+C), its message stays on the
// screen with a line saying the samples shown are the previous ones, the user
// presses a key, and the next turn rebuilds the whole screen from the file
// that the model left untouched. True when the model ran to its end.
bool run_model(platform::Services& sv, State& st, const std::string& line);

}  // namespace qv::workbench
