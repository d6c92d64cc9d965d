// The student's own model, kept aside before the start-up erases the work
// directory's model files and puts the demo in their place.
#pragma once

#include <string>

#include "workbench/config.h"

namespace qv::workbench {

// Beside the model in the work directory, under a name that the start-up's
// erase of signal.* does not match and that nothing else writes.
inline constexpr const char* kKeptModel = "last-model.inc";

enum class Keeping {
  nothing,  // no model source of the student's own: none, no regular file, or one the installation gives again
  kept,     // the work directory's kKeptModel now holds it
  failed,   // there is one, and it could not be kept
};

// Keeps signal.inc of the work directory as kKeptModel there, when it is a
// regular file (no link) that no include of the model library matches (the
// demo's among them), nor the source the drawing editor puts for a drawing. A previous copy is replaced in one rename, so it stays
// whole until the new one is; a link in its place is replaced, not followed.
Keeping keep_last_model(const Config& c);

}  // namespace qv::workbench
