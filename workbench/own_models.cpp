// Keeping the student's model before a command replaces it.
#include "workbench/own_models.h"

#include <cerrno>
#include <ctime>
#include <vector>

#include "platform/core/cp866.h"
#include "workbench/qv5.h"

namespace qv::workbench {

using platform::to_cp866;

namespace {

// Y, or the key that stands on Y in the Russian layout.
bool yes(int key) { return key == 'Y' || key == 'y' || key == 0x8D || key == 0xAD; }

// Asks on the bottom row, white on red, and puts the row back after the key.
bool ask_on_bottom_row(platform::Services& sv, const std::string& question) {
  platform::TextScreen& screen = sv.crt.screen();
  constexpr int kRow = platform::TextScreen::kRows;
  std::vector<platform::Cell> held;
  // Copies of whole cells, character and colours, so that the row comes back exactly as it was.
  for (int col = 1; col <= platform::TextScreen::kCols; ++col) held.push_back(screen.at(col, kRow));
  const std::string text = to_cp866(question);
  for (int col = 1; col <= platform::TextScreen::kCols; ++col) {
    // Columns count from 1, bytes from 0. In cp866 one byte fills one cell: the question with the
    // quota reason takes 76, and blanks fill the last 4; anything past column 80 would be dropped.
    size_t i = static_cast<size_t>(col - 1);
    screen.at(col, kRow) = {static_cast<uint8_t>(i < text.size() ? text[i] : ' '), 0x4F};
  }
  // One key decides: whatever yes() does not accept refuses the replacement.
  bool answer = yes(platform::GETKEY(sv.keys));
  for (int col = 1; col <= platform::TextScreen::kCols; ++col) screen.at(col, kRow) = held[static_cast<size_t>(col - 1)];
  return answer;
}

}  // namespace

std::string keep_failure_text(int error) {
  switch (error) {
    case ENOSPC: return "нет места на диске";
    case EDQUOT: return "исчерпана квота диска";
    case EACCES: case EPERM: case EROFS: return "нет права записи";
    case EFBIG: return "файл слишком велик";
    default: return "ошибка записи " + std::to_string(error);
  }
}

bool keep_before_replacing(platform::Services& sv, State& st, std::string_view restoring) {
  Kept kept = keep_current_model(st.cfg, std::time(nullptr), restoring);
  // Only a failed keep asks; any other outcome lets the command go on without a question.
  if (kept.keeping != Keeping::failed) return true;
  return ask_on_bottom_row(sv, "Своя модель не сохранена в истории (" + keep_failure_text(kept.error) +
                                   "). Заменить? Y - да");
}

std::string kept_at_start_text(const Config& c, const Kept& kept) {
  std::string label;
  EntryKind kind = EntryKind::model;
  for (const HistoryEntry& e : history_entries(c)) {
    // An entry that is not in the list leaves the label empty and the kind a model.
    if (e.name == kept.entry) label = e.label, kind = e.kind;
  }
  // Only the opening words are converted; the label is appended as it is, so it must already be
  // cp866.
  std::string text =
      to_cp866(kind == EntryKind::unsaved_edit ? "Несохранённая правка цела: Load, " : "Своя модель сохранена: Load, ") +
      label;
  // The cut at 78 bytes comes after the conversion, when a byte is a whole character; in UTF-8 it
  // could split a Cyrillic letter.
  if (text.size() > static_cast<size_t>(platform::TextScreen::kCols - 2)) text.resize(platform::TextScreen::kCols - 2);
  return text;
}

}  // namespace qv::workbench
