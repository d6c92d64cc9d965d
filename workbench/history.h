// The student's own models, kept aside before anything replaces them: a
// bounded history of whole model sets (source, program, samples) in the work
// directory, from which Load brings any of them back.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workbench/config.h"

namespace qv::workbench {

// The history's directory in the work directory: a name that the start-up's
// erase of signal.* does not match and that nothing else writes. Each entry is
// a directory of its own holding signal.inc, signal.exe and signal.dat, named
// by the time it was kept (YYYYMMDD-HHMMSS-NN), so that one rename puts a
// whole set in place.
inline constexpr const char* kHistoryDir = "history";
// How many entries it keeps; the oldest goes first. A set is some 200 KB
// (the model program), so the history stays near 10 MB.
inline constexpr size_t kHistoryEntries = 48;

// A model's files as the work directory holds them; a missing program or
// sample file is left out.
struct ModelSet {
  std::string inc;
  std::optional<std::string> exe;
  std::optional<std::string> dat;
};

// The current model of a work directory (a Linux path): its signal.inc,
// signal.exe and signal.dat, each only where it is a regular file itself (no
// link). Nullopt without such a signal.inc; `too_big` when a file is past the
// bounds the programs read, so that it cannot be kept whole.
std::optional<ModelSet> read_model_set(const std::string& dir, bool& too_big);

// Whether the set is the student's own: its source is no model source of the
// model library (the demo's among them) or of the class's models (line 9 of
// config.tps), which give it again, and it is not the drawing editor's
// source without the samples that make a drawing (a catalogue model the
// student edited is their own).
bool own_model(const Config& c, const ModelSet& set);

enum class Keeping {
  nothing,  // no model of the student's own
  kept,     // entry names the history's entry that now holds it
  failed,   // there is one, and it could not be kept (error says why)
};
struct Kept {
  Keeping keeping = Keeping::nothing;
  std::string entry;
  int error = 0;  // errno of what failed
};

// What an entry holds: a model as the work directory had it, or the text
// that the editor saved aside when it was ended (a hang-up) before the
// student saved it, a source without program or samples.
enum class EntryKind { model, unsaved_edit };

// Keeps a set as the newest entry of the history of a work directory (a
// Linux path): written into a new directory beside the entries, which is then
// renamed into place, never through a link (one planted for the history's
// directory is replaced). A set that an entry already holds is not kept
// twice: that entry becomes the newest (of the kind it was kept as). The
// oldest entries beyond kHistoryEntries are dropped. The entry `spare` (one
// about to be brought back) is neither dropped nor renamed.
Kept keep_in_history(const std::string& work, const ModelSet& set, std::time_t now, std::string_view spare = {},
                     EntryKind kind = EntryKind::model);

// Keeps the work directory's current model when it is the student's own.
Kept keep_current_model(const Config& c, std::time_t now, std::string_view spare = {});

// The name under which the editor ne, ended with the model's source
// unsaved, writes that text in the directory it runs in: the workbench's
// own, the installation's.
inline constexpr const char* kSavedAsideName = "#signal.inc";

// Keeps the text that the editor saved aside in the installation directory
// `dir` (a Linux path) as an unsaved edit in the history of the work
// directory `work`, then removes it from `dir`. Only a regular file of this
// user's, not a link, is taken, within the bound of a kept source (a longer
// one fails with EFBIG and stays). Keeping::nothing where there is none.
Kept keep_unsaved_edit(const std::string& dir, const std::string& work, std::time_t now);

// One entry, as Load lists it.
struct HistoryEntry {
  std::string name;   // its directory's name in the history
  std::string label;  // code page 866: "Моя DD.MM HH:MM " and the model's title
  EntryKind kind = EntryKind::model;
  bool has_program = true;  // its set holds a model program (a source alone must be built)
};

// The entries, newest first. An entry whose name is not one that the history
// writes, or that is no directory, is left out.
std::vector<HistoryEntry> history_entries(const Config& c);

// Removes an entry (its name as history_entries gives it); false if there is
// no such entry or it could not be removed.
bool delete_history_entry(const Config& c, const std::string& name);

// What names a model in the history: its first comment's first line, else
// the line that sets SIGNALF, in code page 866, at most `width` characters;
// a drawing (the drawing editor's source) by its kind and Ta.
std::string model_title(const Config& c, const ModelSet& set, size_t width);

// Ta as a title writes it, with its unit: "10 мс", "2.5 мс", "11.61 мс" (two
// decimals at most), and a Ta under 1 ms in мкс or нс ("2.67 мкс", "500 нс"),
// one of 1000 s and more in с, so that no Ta reads as 0. Empty for a Ta that
// is no positive time.
std::string ta_text(long double ta);

// The time an entry's name says, as "DD.MM HH:MM"; empty for a name the
// history does not write.
std::string kept_time_text(std::string_view entry);

}  // namespace qv::workbench
