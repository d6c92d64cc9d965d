// The model library browser LOOD and the Load command around it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/services.h"
#include "platform/text/menu.h"
#include "workbench/catalogue.h"

namespace qv::workbench {

struct State;

// Catalogue lines 40 b + 1 ... 40 b + 40 of infor.mod, read again from the
// file whenever paging leaves the block in memory.
struct CatalogueBlock {
  static constexpr int kLines = 40;
  int number = 0;  // b
  std::array<std::string, kLines> lines;  // empty where the catalogue has none
  bool end_reached = false;  // the catalogue's last line lies in this block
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

// The browser's menu for a page (whose lines lie in the block): "Page Up",
// the page's ten catalogue lines, "Mouse", "Page Down", every item's first
// character its select letter, "Page Up" highlighted.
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
};

// Lets the user page through the catalogue ten models at a time and pick a
// model or "Mouse". On a pick sets command (for a name that is not safe, to
// the empty line: nothing is run) and returns Enter; on Esc returns Esc and
// leaves command and FLAG_EXE alone.
LoodChoice LOOD(platform::Services& sv, State& st, std::string& command);

// Code 4: LOOD, the chosen line with " > nul", the frame copied again, FLAG_E
// cleared, FLAG_M set.
void LOAD(platform::Services& sv, State& st);

}  // namespace qv::workbench
