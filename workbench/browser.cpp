// LOOD: the catalogue in pages of ten, the copy of a model's file set, Mouse.
#include "workbench/browser.h"

#include <optional>

#include "platform/core/dos_path.h"
#include "platform/core/file_bytes.h"
#include "platform/text/menu.h"
#include "workbench/lines.h"
#include "workbench/qv5.h"

namespace qv::workbench {

namespace {

constexpr int kPageLines = 10;
constexpr int kPagesPerBlock = CatalogueBlock::kLines / kPageLines;
constexpr int32_t kPageUp = 1, kMouse = 12, kPageDown = 13;

// What is read of infor.mod at most. A catalogue is a list of names, and a
// name no longer than a file name (255 bytes): 16 MiB holds over 60 000 of the
// longest and hundreds of thousands of usual ones, yet a page turn that reads
// it all again still takes milliseconds.
constexpr size_t kCatalogueBound = 16 << 20;

// One catalogue line; false when no line begins here (a final line end does
// not start another one).
bool read_catalogue_line(TextCursor& f, std::string& line) {
  line.clear();
  if (f.at_end()) return false;
  while (!f.at_end()) {
    char c = f.bytes[f.pos++];
    if (c == '\r') {
      if (!f.at_end() && f.bytes[f.pos] == '\n') ++f.pos;
      break;
    }
    if (c == '\n') break;
    if (line.size() < kMaxString) line += c;
  }
  return true;
}

}  // namespace

platform::MenuHandle page_menu(const CatalogueBlock& block, int page) {
  using platform::MENUITEM;
  platform::MenuHandle m = platform::NEWMENU();
  platform::SUBMENU(*m, 62, 7, 25, platform::VERTICAL, platform::kDoubleFrame, platform::kMenuColors, "");
  MENUITEM(*m, "Page Up", 1, 1, kPageUp, "");
  int first = page * kPageLines - block.number * CatalogueBlock::kLines;
  for (int k = 0; k < kPageLines; ++k) {
    const std::string& name = block.lines[static_cast<size_t>(first + k)];
    MENUITEM(*m, name, k + 2, 1, k + 2, "");
  }
  MENUITEM(*m, "Mouse", 12, 1, kMouse, "");
  MENUITEM(*m, "Page Down", 13, 1, kPageDown, "");
  platform::POPSUBLEVEL(*m);
  platform::RESETMENU(*m);
  return m;
}

CatalogueBlock fill_block(const std::string& catalogue, int b) {
  CatalogueBlock block;
  block.number = b;
  // Only a regular file is a catalogue: a link to /dev/zero or a FIFO would
  // never end (or never answer), and a directory holds no lines.
  std::optional<platform::FileBytes> file = platform::read_regular_file(platform::linux_path(catalogue), kCatalogueBound);
  TextCursor f{file ? platform::whole_lines(*file) : std::string_view()};
  std::string line;
  for (int i = 0; i < b * CatalogueBlock::kLines; ++i) read_catalogue_line(f, line);
  int count = 0;
  while (count < CatalogueBlock::kLines && read_catalogue_line(f, block.lines[static_cast<size_t>(count)])) ++count;
  block.end_reached = f.at_end();
  if (block.end_reached) block.last_line = b * CatalogueBlock::kLines + count;
  return block;
}

bool safe_model_name(std::string_view name) {
  if (name.find("..") != std::string_view::npos) return false;
  for (char ch : name) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 32 || c == 127) return false;
    if (std::string_view(" /\\<>|*?;&\"'`$%^()!,=").find(ch) != std::string_view::npos) return false;
  }
  return true;
}

LoodChoice LOOD(platform::Services& sv, State& st, std::string& command) {
  const std::string catalogue = st.cfg.PAT2 + "\\infor.mod";
  int page = 0;
  CatalogueBlock block = fill_block(catalogue, 0);
  platform::MenuHandle m;
  for (;;) {
    if (m) platform::ERASEMENU(*m, sv.crt, false);
    m = page_menu(block, page);
    uint8_t ending = 0;
    int32_t code = platform::MENUCHOICE(*m, sv.crt, sv.keys, ending);
    if (ending == 27) {
      platform::ERASEMENU(*m, sv.crt, false);
      return {};
    }
    if (code == kPageDown) {
      if (block.end_reached && kPageLines * (page + 1) >= block.last_line) continue;
      ++page;
    } else if (code == kPageUp) {
      if (page == 0) continue;
      --page;
    } else if (code == kMouse) {
      command = mouse_line(st.cfg);
      st.FLAG_EXE = true;
      platform::ERASEMENU(*m, sv.crt, false);
      return {13, platform::ChildKind::full_screen};
    } else if (code >= 2 && code <= 11) {
      int line = page * kPageLines + (code - 1);  // catalogue line, from 1
      const std::string& s = block.lines[static_cast<size_t>(line - 1 - block.number * CatalogueBlock::kLines)];
      command = safe_model_name(s) ? model_copy_line(st.cfg, s) : std::string();
      platform::ERASEMENU(*m, sv.crt, false);
      return {13, platform::ChildKind::console};
    } else {
      continue;
    }
    if (page / kPagesPerBlock != block.number) block = fill_block(catalogue, page / kPagesPerBlock);
  }
}

void LOAD(platform::Services& sv, State& st) {
  LoodChoice choice = LOOD(sv, st, st.COMMAND);
  if (choice.key == 13 && !st.COMMAND.empty() && exc(sv, st, st.COMMAND + " > nul", choice.kind) == 0) {
    if (choice.kind == platform::ChildKind::full_screen) report_child_failure(sv);
    // A model's whole set, or a drawing with its samples, replaced the model;
    // a copy or a drawing that failed left it, and its samples, as they were.
    if (sv.runner.last_exit_status() == 0) st.samples_of_earlier_model = false;
  }
  exc(sv, st, frame_copy_line(st.cfg), platform::ChildKind::console);
  st.FLAG_E = false;
  st.FLAG_M = true;
}

}  // namespace qv::workbench
