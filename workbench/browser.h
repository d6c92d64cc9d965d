// The model library browser LOOD and the Load command around it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/services.h"
#include "platform/text/menu.h"
#include "workbench/catalogue.h"
#include "workbench/history.h"

namespace qv::workbench {

struct State;

// Where a name that Load offers comes from.
enum class Offer {
  library,  // a line of the model library's catalogue infor.mod
  classes,  // a line of the class's catalogue (line 9 of config.tps)
  own,      // an entry of the history of the student's own models
};

// One catalogue that Load reads, with its kept line offsets.
struct CatalogueSource {
  CatalogueIndex* index;
  std::string path;  // a DOS path
  Offer offer;
};

// Lines 40 b + 1 ... 40 b + 40 of what Load offers (the catalogue's lines,
// the class's, then the student's own models), read again from the
// catalogues whenever paging leaves the block in memory.
struct CatalogueBlock {
  static constexpr int kLines = 40;
  int number = 0;  // b
  std::array<std::string, kLines> lines;  // empty where there is none
  std::array<Offer, kLines> offers{};
  std::array<std::string, kLines> entries;  // the history's entry of an own model
  std::array<EntryKind, kLines> kinds{};     // and what it holds
  bool end_reached = false;  // the last line lies in this block
  int last_line = 0;         // its number, when end_reached
};

// Fills block b from the catalogue (a DOS path) through its line offsets in
// index (catalogue_lines). Lines end at CR LF, CR or LF and keep 255
// characters; a missing file gives an empty block with the end reached at
// line 0. The end is reached in the block that holds the last line (or, for
// a catalogue of whole blocks, in the last one).
CatalogueBlock fill_block(CatalogueIndex& index, const std::string& catalogue, int b);
// The same with offsets read afresh.
CatalogueBlock fill_block(const std::string& catalogue, int b);
// The same with the student's own models after the catalogue's lines.
CatalogueBlock fill_block(CatalogueIndex& index, const std::string& catalogue, const std::vector<HistoryEntry>& own,
                          int b);
// The same over catalogues one after the other, then the own models.
CatalogueBlock fill_block(const std::vector<CatalogueSource>& catalogues, const std::vector<HistoryEntry>& own, int b);

// The browser's menu for a page (whose lines lie in the block): "Page Up",
// the page's ten lines, "Mouse", "Page Down", every item's first character
// its select letter, "Page Up" highlighted. An own model's item opens a box
// of two: bring it back, or delete it from the history.
platform::MenuHandle page_menu(const CatalogueBlock& block, int page);

// Whether a catalogue line may become part of a copy command line: one that
// could reach outside the model library or be taken by the interpreter as
// more than a name (separators, "..", blanks, redirections, wildcards,
// command separators, quotes, control characters) is not.
bool safe_model_name(std::string_view name);

// The browser's answer: the key that ended it and what kind of child the
// command line starts.
struct LoodChoice {
  uint8_t key = 27;
  platform::ChildKind kind = platform::ChildKind::console;
  std::string restoring;  // the history's entry that the command brings back
  // That entry's source comes back without a program (an unsaved edit): once
  // copied it is built, as after the editor.
  bool build = false;
};

// Lets the user page through the catalogue ten models at a time and pick a
// model, a model of their own or "Mouse". On a pick sets command (for a name
// that is not safe, to the empty line: nothing is run) and returns Enter; on
// Esc returns Esc and leaves command and FLAG_EXE alone. A model of one's own
// deleted from the history leaves the browser open, on the same page where
// it still has lines.
LoodChoice LOOD(platform::Services& sv, State& st, std::string& command);

// Code 4: LOOD; the student's own model kept in the history; the chosen line
// with " > nul"; the frame copied again, FLAG_E cleared, FLAG_M set; a source
// brought back alone is then built and run (build_model), its samples marked
// as an earlier model's until it runs.
void LOAD(platform::Services& sv, State& st);

}  // namespace qv::workbench
