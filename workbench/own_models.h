// The workbench's side of the history of the student's own models: keeping
// the current one before a command replaces it, and what the user is told.
#pragma once

#include <string>

#include "platform/services.h"
#include "workbench/history.h"

namespace qv::workbench {

struct State;

// Keeps the current model in the history when it is the student's own,
// before Load, the drawing editor or Edit replaces it. When it cannot be kept
// the bottom row asks whether to replace it all the same; true when the
// command may go on. `restoring` names the history's entry the command
// brings back, which the keep leaves where it is.
bool keep_before_replacing(platform::Services& sv, State& st, std::string_view restoring = {});

// Why a keep failed, in a few Russian words (UTF-8), from its errno.
std::string keep_failure_text(int error);

// The line the title screen shows when the start kept a model, in code page
// 866: the entry's label as Load lists it, within the screen's 80 columns.
std::string kept_at_start_text(const Config& c, const Kept& kept);

}  // namespace qv::workbench
