// LOOD: the catalogue and the student's own models in pages of ten, the copy
// of a model's file set, Mouse.
#include "workbench/browser.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "platform/core/cp866.h"
#include "platform/core/dos_path.h"
#include "platform/text/menu.h"
#include "workbench/lines.h"
#include "workbench/own_models.h"
#include "workbench/pipeline.h"
#include "workbench/qv5.h"

namespace qv::workbench {

namespace {

constexpr int kPageLines = 10;
constexpr int kPagesPerBlock = CatalogueBlock::kLines / kPageLines;
constexpr int32_t kPageUp = 1, kMouse = 12, kPageDown = 13;
// The two items of an own model's box, for the model on page position k.
constexpr int32_t kRestore = 100, kDelete = 200;

// Whether the class's models may be offered: their directory and catalogue
// are root's or the user's own and no one else may write them, since Load
// copies their programs, which the model's runs then start.
bool trusted_for_load(const std::string& dos_dir) {
  const uid_t me = ::getuid();
  auto trusted = [me](const std::string& path, bool directory) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && (directory ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)) &&
           (st.st_uid == 0 || st.st_uid == me) && (st.st_mode & 022) == 0;
  };
  const std::string dir = platform::linux_path(dos_dir);
  return trusted(dir, true) && trusted(dir + "/infor.mod", false);
}

// The help row of an own model's line.
std::string own_help(EntryKind kind) {
  return platform::to_cp866(kind == EntryKind::unsaved_edit
                                ? "Несохранённая правка (сеанс оборвался в редакторе): Enter - вернуть или удалить"
                                : "Своя модель из истории: Enter - вернуть её или удалить");
}

}  // namespace

platform::MenuHandle page_menu(const CatalogueBlock& block, int page) {
  using platform::MENUITEM;
  using platform::to_cp866;
  platform::MenuHandle m = platform::NEWMENU();
  platform::SUBMENU(*m, 62, 7, 25, platform::VERTICAL, platform::kDoubleFrame, platform::kMenuColors, "");
  MENUITEM(*m, "Page Up", 1, 1, kPageUp, "");
  int first = page * kPageLines - block.number * CatalogueBlock::kLines;
  for (int k = 0; k < kPageLines; ++k) {
    const size_t at = static_cast<size_t>(first + k);
    MENUITEM(*m, block.lines[at], k + 2, 1, k + 2, block.offers[at] == Offer::own ? own_help(block.kinds[at]) : "");
    if (block.offers[at] != Offer::own) continue;
    platform::SUBMENU(*m, 64, 10 + k, 25, platform::VERTICAL, platform::kDoubleFrame, platform::kMenuColors, "");
    MENUITEM(*m, to_cp866("Вернуть"), 1, 1, kRestore + k,
             to_cp866("Сделать её текущей моделью (текущая своя останется в истории)"));
    MENUITEM(*m, to_cp866("Удалить"), 2, 1, kDelete + k, to_cp866("Стереть её из истории своих моделей"));
    platform::POPSUBLEVEL(*m);
  }
  MENUITEM(*m, "Mouse", 12, 1, kMouse, "");
  MENUITEM(*m, "Page Down", 13, 1, kPageDown, "");
  platform::POPSUBLEVEL(*m);
  platform::RESETMENU(*m);
  return m;
}

CatalogueBlock fill_block(const std::vector<CatalogueSource>& catalogues, const std::vector<HistoryEntry>& own, int b) {
  CatalogueBlock block;
  block.number = b;
  const int first = b * CatalogueBlock::kLines;
  int total = 0;  // the lines of the catalogues before the one at hand
  size_t at = 0;
  for (const CatalogueSource& source : catalogues) {
    const int wanted = static_cast<int>(block.lines.size() - at);
    int lines_here = 0;
    std::vector<std::string> lines =
        catalogue_lines(*source.index, source.path, std::max(0, first - total), wanted, lines_here);
    for (std::string& line : lines) {
      block.offers[at] = source.offer;
      block.lines[at++] = std::move(line);
    }
    total += lines_here;
  }
  for (int k = std::max(0, first - total); at < block.lines.size() && k < static_cast<int>(own.size()); ++k, ++at) {
    block.lines[at] = own[static_cast<size_t>(k)].label;
    block.offers[at] = Offer::own;
    block.entries[at] = own[static_cast<size_t>(k)].name;
    block.kinds[at] = own[static_cast<size_t>(k)].kind;
  }
  total += static_cast<int>(own.size());
  block.end_reached = total <= first + CatalogueBlock::kLines;
  if (block.end_reached) block.last_line = total;
  return block;
}

CatalogueBlock fill_block(CatalogueIndex& index, const std::string& catalogue, const std::vector<HistoryEntry>& own,
                          int b) {
  return fill_block({{&index, catalogue, Offer::library}}, own, b);
}

CatalogueBlock fill_block(CatalogueIndex& index, const std::string& catalogue, int b) {
  return fill_block(index, catalogue, {}, b);
}

CatalogueBlock fill_block(const std::string& catalogue, int b) {
  CatalogueIndex fresh;
  return fill_block(fresh, catalogue, b);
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
  std::vector<CatalogueSource> catalogues = {{&st.catalogue_index, st.cfg.PAT2 + "\\infor.mod", Offer::library}};
  if (!st.cfg.CLASSES.empty() && trusted_for_load(st.cfg.CLASSES))
    catalogues.push_back({&st.class_index, st.cfg.CLASSES + "\\infor.mod", Offer::classes});
  std::vector<HistoryEntry> own = history_entries(st.cfg);
  int page = 0;
  CatalogueBlock block = fill_block(catalogues, own, 0);
  platform::MenuHandle m;
  // The block's entry of catalogue line 10 p + k (k from 1).
  auto entry = [&](int k) { return static_cast<size_t>(page * kPageLines + k - 1 - block.number * CatalogueBlock::kLines); };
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
      return {13, platform::ChildKind::full_screen, {}};
    } else if (code >= 2 && code <= 11) {
      const size_t at = entry(code - 1);
      const std::string& s = block.lines[at];
      if (!safe_model_name(s)) command.clear();
      else command = block.offers[at] == Offer::classes ? class_copy_line(st.cfg, s) : model_copy_line(st.cfg, s);
      platform::ERASEMENU(*m, sv.crt, false);
      return {13, platform::ChildKind::console, {}};
    } else if (code >= kRestore && code < kRestore + kPageLines) {
      const std::string& chosen = block.entries[entry(code - kRestore + 1)];
      command = history_copy_line(st.cfg, chosen);
      const auto held = std::find_if(own.begin(), own.end(), [&](const HistoryEntry& e) { return e.name == chosen; });
      platform::ERASEMENU(*m, sv.crt, false);
      return {13, platform::ChildKind::console, chosen, held != own.end() && !held->has_program};
    } else if (code >= kDelete && code < kDelete + kPageLines) {
      delete_history_entry(st.cfg, block.entries[entry(code - kDelete + 1)]);
      own = history_entries(st.cfg);
      block = fill_block(catalogues, own, block.number);
      // The page that held the last line may now hold none.
      while (page > 0 && block.end_reached && kPageLines * page >= block.last_line) --page;
      block = fill_block(catalogues, own, page / kPagesPerBlock);
      continue;
    } else {
      continue;
    }
    if (page / kPagesPerBlock != block.number) block = fill_block(catalogues, own, page / kPagesPerBlock);
  }
}

void LOAD(platform::Services& sv, State& st) {
  LoodChoice choice = LOOD(sv, st, st.COMMAND);
  // Either command replaces the current model: a copy over signal.*, or a drawing.
  bool copied = false;
  if (choice.key == 13 && !st.COMMAND.empty() && keep_before_replacing(sv, st, choice.restoring) &&
      exc(sv, st, st.COMMAND + " > nul", choice.kind) == 0) {
    if (choice.kind == platform::ChildKind::full_screen) report_child_failure(sv);
    else report_child_failure(sv, {platform::to_cp866("Модель не загружена: её файлы не скопированы в рабочий каталог, модель осталась прежней.")});
    // A model's whole set, or a drawing with its samples, replaced the model;
    // a copy or a drawing that failed left it, and its samples, as they were.
    copied = sv.runner.last_exit_status() == 0;
    if (copied) st.samples_of_earlier_model = false;
  }
  exc(sv, st, frame_copy_line(st.cfg), platform::ChildKind::console);
  st.FLAG_E = false;
  st.FLAG_M = true;
  // A source alone beside the program and samples of the model before it
  // would pass for theirs: it is built, and until it runs the samples shown
  // are marked as the earlier model's.
  if (copied && choice.build) {
    st.samples_of_earlier_model = !build_model(sv, st);
    st.FLAG_EXE = true;
  }
}

}  // namespace qv::workbench
